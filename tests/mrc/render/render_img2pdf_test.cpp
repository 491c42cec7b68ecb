// Pages made by img2pdf from JPEG, G4, PNG, palette, ICC-tagged and JPEG 2000
// images, rendered through the document handle and compared with pdftoppm
// and mutool at the same resolution.
#include <gtest/gtest.h>

#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "render/render_fixtures.h"

namespace {

using render_test::Bytes;
using render_test::Distance;

struct Fixture {
    const char* name;
    const char* command;  // makes NAME.pdf from the inputs in the folder
    bool colour;          // the decompressor should choose sRGB
};

// Inputs: page.png (RGB scan crop), text.png (grey text page).
const Fixture kFixtures[] = {
    {"jpeg", "convert page.png -quality 85 in.jpg && img2pdf in.jpg -o jpeg.pdf", true},
    {"g4",
     "convert text.png -threshold 50% -type bilevel -compress group4 in.tif && "
     "img2pdf in.tif -o g4.pdf",
     false},
    {"grey", "convert page.png -colorspace gray grey.png && img2pdf grey.png -o grey.pdf", false},
    {"palette", "convert page.png -colors 16 PNG8:pal.png && img2pdf pal.png -o palette.pdf", true},
    {"jp2",
     "convert page.png -depth 8 in.ppm && opj_compress -i in.ppm -o in.jp2 >/dev/null && "
     "img2pdf in.jp2 -o jp2.pdf",
     true},
    {"icc",
     "convert page.png -profile /usr/share/color/icc/compatibleWithAdobeRGB1998.icc icc.png && "
     "img2pdf icc.png -o icc.pdf",
     true},
};

class RenderImg2pdf : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<paperon::test::ScopedTempDir>();
        cv::Mat scan = pdfdoc_test::Scan("dev01_linnsequencer_brochure.jpg");
        ASSERT_FALSE(scan.empty());
        cv::Mat crop = scan(cv::Rect(100, 150, 640, 480)).clone();
        cv::Mat bgr;
        cv::cvtColor(crop, bgr, cv::COLOR_RGB2BGR);
        ASSERT_TRUE(cv::imwrite(dir_->file("page.png"), bgr));
        cv::Mat text = cv::imread(
            paperon::test::testdata("scans/dev03_kant_aufklaerung_1784_0017.tif").string(),
            cv::IMREAD_GRAYSCALE);
        ASSERT_FALSE(text.empty());
        ASSERT_TRUE(cv::imwrite(dir_->file("text.png"), text(cv::Rect(200, 300, 700, 500))));
        for (const Fixture& f : kFixtures)
            pdfdoc_test::RunTool("cd '" + dir_->path().string() + "' && " + f.command);
    }
    static void TearDownTestSuite() { dir_.reset(); }
    static std::unique_ptr<paperon::test::ScopedTempDir> dir_;
};

std::unique_ptr<paperon::test::ScopedTempDir> RenderImg2pdf::dir_;

// Every fixture renders at the resolution of its image (one image pixel per
// output pixel), in the colour space its image needs, and matches both
// peers: mutool samples a 1:1 image as we do (near exact), pdftoppm within
// the resampling tolerance of render_fixtures.h.
TEST_F(RenderImg2pdf, EveryImageKindMatchesThePeers) {
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.name);
        const std::string pdf = dir_->file(std::string(f.name) + ".pdf");
        const Bytes bytes = paperon::test::readFile(pdf);
        const render_test::Rendering ours = render_test::RenderOurs(bytes, 0);
        ASSERT_EQ(0, ours.init);
        ASSERT_EQ(0, ours.status);
        EXPECT_EQ(1u, ours.drawn);
        EXPECT_EQ(f.colour ? 3 : 1, ours.image.channels());
        const double dpi = static_cast<double>(ours.resolution) / 1000.0;
        const cv::Mat poppler = render_test::RenderPeer(
            "pdftoppm", pdf, 1, dpi, dir_->file(std::string(f.name) + "-poppler"), ours.image);
        const cv::Mat mupdf = render_test::RenderPeer(
            "mutool", pdf, 1, dpi, dir_->file(std::string(f.name) + "-mupdf"), ours.image);
        const Distance p = render_test::Measure(ours.image, poppler);
        const Distance m = render_test::Measure(ours.image, mupdf);
        // pdftoppm: the coarse bound of render_fixtures.h (an inversion, a
        // flip or a wrong colour gives below 15 dB and differences near 255);
        // mutool: the fine one, which also sees a one-pixel misplacement.
        EXPECT_GE(p.psnr, 26.0) << "pdftoppm worst " << p.worst;
        EXPECT_LE(p.worst, 128) << "pdftoppm psnr " << p.psnr;
        EXPECT_GE(m.exact, 35.0) << "mutool psnr " << m.psnr << " worst " << m.worst;
        std::cout << f.name << ": " << ours.image.cols << "x" << ours.image.rows << " at " << dpi
                  << " dpi; pdftoppm " << p.psnr << " dB, worst " << p.worst << "; mutool "
                  << m.exact << " dB\n";
    }
}

}  // namespace
