// Our own MRC pages (mask, foreground and background layers from
// JPM_PDF_Compress_Page), turned by each page rotation, masked by a soft mask
// or (PDF/A-1) a stencil, with plain or ICC-based colour, rendered through
// the document handle and compared with pdftoppm and mutool; pdftoppm,
// mutool and gs draw each page alike.
#include <gtest/gtest.h>

#include <memory>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "render/render_fixtures.h"

namespace {

using render_test::Bytes;

// Red words over a real scan: the segmentation splits it into all three layers.
cv::Mat MrcPage() {
    cv::Mat page = pdfdoc_test::Scan("dev07_huckfinn_c02-22.jpg", 600, 450);
    for (int line = 0; line < 2; ++line)
        cv::putText(page, "MRC text", cv::Point(40, 120 + line * 170), cv::FONT_HERSHEY_SIMPLEX,
                    2.4, cv::Scalar(220, 0, 0), 9);
    return page;
}

struct Case {
    const char* name;
    long conformance;
    long maskCoder;
    long backgroundCoder;
    const char* profile;  // under /usr/share/color/icc, or empty
    uint64_t quarterTurns;
    const char* listed;  // what pdfimages -list must show (" mask " is a stencil /Mask)
};

const Case kCases[] = {
    {"soft mask, T.6, JPEG 2000", 0, 3, 9, "", 0, "smask"},
    {"rotate 90, JBIG2", 0, 8, 9, "", 1, "jbig2"},
    {"rotate 180, JPEG", 0, 3, 6, "", 2, "jpeg"},
    {"rotate 270", 0, 3, 9, "", 3, "smask"},
    {"PDF/A-1b stencil", 2, 3, 9, "", 0, " mask "},
    {"sRGB profile", 0, 3, 9, "sRGB.icc", 0, "icc"},
    {"AdobeRGB profile, rotate 90", 0, 3, 6, "compatibleWithAdobeRGB1998.icc", 1, "icc"},
};

// Plain PSNR between two peers' renderings of one of our pages at its own
// resolution: they differ only in how they enlarge the colour layers.
constexpr double kPeersAlike = 30.0;

Bytes CompressPage(const cv::Mat& image, const Case& c) {
    JPM_Handle_Compress_S* comp = nullptr;
    EXPECT_EQ(0, JPM_Compress_Start(&comp, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    auto set = [&](long id, uint64_t value) {
        EXPECT_EQ(0, JPM_Compress_Set_Property(comp, id, value)) << id;
    };
    set(JPM_COMPRESS_PROP_WIDTH, static_cast<uint64_t>(image.cols));
    set(JPM_COMPRESS_PROP_HEIGHT, static_cast<uint64_t>(image.rows));
    if (*c.profile != 0) {
        const Bytes profile =
            paperon::test::readFile(std::string("/usr/share/color/icc/") + c.profile);
        EXPECT_EQ(0, JPM_Compress_Set_ICC(comp, profile.data(), profile.size()));
    } else {
        set(JPM_COMPRESS_PROP_COLOURSPACE, JPM_COLOURSPACE_SRGB);
    }
    set(JPM_COMPRESS_PROP_MASK_CODER, static_cast<uint64_t>(c.maskCoder));
    set(JPM_COMPRESS_PROP_BACKGROUND_CODER, static_cast<uint64_t>(c.backgroundCoder));
    const JPM_DPM_Resolution resolution = {15000, 127, 2, 15000, 127, 2};  // 300 dpi
    EXPECT_EQ(0, JPM_Compress_Set_Resolution(comp, &resolution, JPM_RESOLUTION_CAPTURE));
    if (c.conformance != 0)
        EXPECT_EQ(0, JPM_PDF_Compress_Set_PDF_A_Conform_Ex(comp, c.conformance));
    pdfdoc_test::ImageRows rows{&image};
    JPM_Handle_PDF_Document_S* document = nullptr;
    EXPECT_EQ(0, JPM_PDF_Compress_Page(comp, pdfdoc_test::ImageRows::Line, &rows, nullptr, nullptr,
                                       &document));
    Bytes bytes;
    if (document != nullptr) {
        EXPECT_EQ(0, JPM_PDF_Document_Rotate_Page(document, c.quarterTurns));
        pdfdoc_test::ByteWriter writer;
        EXPECT_EQ(
            0, JPM_PDF_Document_Export_Document(document, pdfdoc_test::ByteWriter::Write, &writer));
        bytes = writer.bytes;
        EXPECT_EQ(0, JPM_PDF_Document_End(&document));
    }
    EXPECT_EQ(0, JPM_Compress_End(&comp));
    return bytes;
}

// Each page renders at its capture resolution in colour, turned as the page
// says, and matches pdftoppm within the resampling bound (40 dB blurred;
// 33-38 dB while pdftoppm drew the mask a pixel larger) and mutool (which
// enlarges the one-third background layer with another filter: 30 dB).
TEST(RenderMrc, OwnPagesMatchThePeers) {
    const cv::Mat image = MrcPage();
    ASSERT_FALSE(image.empty());
    paperon::test::ScopedTempDir dir;
    int index = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = CompressPage(image, c);
        ASSERT_FALSE(bytes.empty());
        const std::string pdf = dir.file("page" + std::to_string(index++) + ".pdf");
        paperon::test::writeFile(pdf, bytes);
        const std::string list = pdfdoc_test::RunTool("pdfimages -list '" + pdf + "'");
        EXPECT_NE(std::string::npos, list.find(c.listed)) << list;

        if (*c.profile != 0) {
            // Both colour layers use the one restricted (matrix) profile: flags 1,
            // and the profile handed out is the one coded.
            pdfdoc_test::ByteReader reader{bytes};
            JPM_Handle_PDF_Document_S* handle = nullptr;
            ASSERT_EQ(0, JPM_PDF_Document_Start_Ext(&handle, nullptr, nullptr, nullptr, nullptr,
                                                    pdfdoc_test::ByteReader::Read, &reader, 20));
            long space = 0;
            uint64_t resolution = 0, w = 0, h = 0, flags = 0;
            ASSERT_EQ(0,
                      JPM_PDF_Document_Decompress_Page_Init(handle, &space, &resolution, &w, &h));
            EXPECT_EQ(0, JPM_PDF_Document_Decompress_Get_Property(
                             handle, JPM_PDF_DECOMPRESS_ICC_FLAGS, &flags));
            EXPECT_EQ(1u, flags);
            const unsigned char* data = nullptr;
            uint64_t length = 0;
            EXPECT_EQ(0, JPM_PDF_Document_Decompress_Get_ICC_Data(handle, &data, &length));
            const Bytes profile =
                paperon::test::readFile(std::string("/usr/share/color/icc/") + c.profile);
            EXPECT_EQ(profile, Bytes(data, data + length));
            EXPECT_EQ(0, JPM_PDF_Document_End(&handle));
        }
        const render_test::Rendering ours = render_test::RenderOurs(bytes, 0);
        ASSERT_EQ(0, ours.init);
        ASSERT_EQ(0, ours.status);
        EXPECT_EQ(300000u, ours.resolution);
        ASSERT_EQ(3, ours.image.channels());
        const bool turned = c.quarterTurns % 2 == 1;
        EXPECT_EQ(turned ? image.rows : image.cols, ours.image.cols);
        EXPECT_EQ(turned ? image.cols : image.rows, ours.image.rows);
        const cv::Mat poppler =
            render_test::RenderPeer("pdftoppm", pdf, 1, 300, pdf + "-poppler", ours.image);
        const cv::Mat mupdf =
            render_test::RenderPeer("mutool", pdf, 1, 300, pdf + "-mupdf", ours.image);
        const cv::Mat ghostscript =
            render_test::RenderPeer("gs", pdf, 1, 300, pdf + "-gs", ours.image);
        // The three peers draw the text mask at its own pixels: pdftoppm once
        // enlarged a layer ending on the page's last pixel by one pixel and
        // drew the text soft and shifted (21-28 dB against the others).
        const double popplerMupdf = render_test::Measure(poppler, mupdf).exact;
        const double popplerGs = render_test::Measure(poppler, ghostscript).exact;
        const double mupdfGs = render_test::Measure(mupdf, ghostscript).exact;
        EXPECT_GE(popplerMupdf, kPeersAlike) << "pdftoppm against mutool";
        EXPECT_GE(popplerGs, kPeersAlike) << "pdftoppm against gs";
        EXPECT_GE(mupdfGs, kPeersAlike) << "mutool against gs";
        const render_test::Distance p = render_test::Measure(ours.image, poppler);
        const render_test::Distance m = render_test::Measure(ours.image, mupdf);
        EXPECT_GE(p.psnr, 40.0) << "pdftoppm worst " << p.worst;
        EXPECT_LE(p.worst, 40) << "pdftoppm psnr " << p.psnr;
        EXPECT_GE(m.exact, 30.0) << "mutool blurred " << m.psnr << " worst " << m.worst;
        EXPECT_EQ(2u, ours.drawn) << "background and masked foreground";
        // The page itself: our rendering is close to the image we coded.
        cv::Mat original = image;
        if (c.quarterTurns != 0)
            cv::rotate(image, original,
                       c.quarterTurns == 1   ? cv::ROTATE_90_CLOCKWISE
                       : c.quarterTurns == 2 ? cv::ROTATE_180
                                             : cv::ROTATE_90_COUNTERCLOCKWISE);
        const render_test::Distance o = render_test::Measure(ours.image, original);
        EXPECT_GE(o.psnr, 24.0) << "against the coded image";
        std::cout << c.name << ": pdftoppm " << p.psnr << " dB worst " << p.worst << "; mutool "
                  << m.exact << " dB; original " << o.psnr << " dB; peers " << popplerMupdf << " / "
                  << popplerGs << " / " << mupdfGs << " dB\n";
    }
}

}  // namespace
