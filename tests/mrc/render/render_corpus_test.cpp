// Image-only pages of the shared corpora (JPEG and JPEG 2000 images placed
// by other producers) render close to pdftoppm and mutool; pages whose
// images the engine does not decode (16 bits, CMYK, a filter given by
// reference) render without failing, as white where those images are.
#include <gtest/gtest.h>

#include <string>

#include "render/render_fixtures.h"

namespace {

const char* const kGraphics = "pdfa-corpus/PDF_A-2b/6.2 Graphics/6.2.8 Images/";

struct File {
    std::string path;  // under the test data
    uint64_t drawn;    // images drawn with the skip flag set
    bool compare;      // the page holds nothing but the drawn images
};

TEST(RenderCorpus, ImageOnlyPagesMatchThePeers) {
    const File files[] = {
        {"pdf-corpus/empty-decode-parms.pdf", 1, true},
        {std::string(kGraphics) + "6.2.8.1 General/veraPDF test suite 6-2-8-1-t03-pass-a.pdf", 4,
         true},
        {std::string(kGraphics) + "6.2.8.1 General/veraPDF test suite 6-2-8-1-t01-fail-a.pdf", 1,
         true},
        {std::string(kGraphics) + "6.2.8.3 JPEG2000/veraPDF test suite 6-2-8-3-t01-pass-a.pdf", 1,
         true},
        {"pdf-corpus/png-filters.pdf", 0, false},          // 16 bits per component
        {"pdf-corpus/image-streams-small.pdf", 0, false},  // DeviceCMYK
        {"pdf-corpus/indirect-filter.pdf", 0, false},      // Filter array by reference
    };
    paperon::test::ScopedTempDir dir;
    for (const File& f : files) {
        SCOPED_TRACE(f.path);
        const std::string pdf = paperon::test::testdata(f.path).string();
        const render_test::Bytes bytes = paperon::test::readFile(pdf);
        pdfdoc_test::ByteReader reader{bytes};
        JPM_Handle_PDF_Document_S* handle = nullptr;
        ASSERT_EQ(0, JPM_PDF_Document_Start_Ext(&handle, nullptr, nullptr, nullptr, nullptr,
                                                pdfdoc_test::ByteReader::Read, &reader, 20));
        long space = 0;
        uint64_t resolution = 0, w = 0, h = 0;
        ASSERT_EQ(0, JPM_PDF_Document_Decompress_Page_Init(handle, &space, &resolution, &w, &h));
        cv::Mat ours(static_cast<int>(h), static_cast<int>(w), space == 40 ? CV_8UC3 : CV_8UC1);
        EXPECT_EQ(0, JPM_PDF_Document_Decompress_Page(handle, render_test::TakeRow, &ours));
        uint64_t drawn = 0;
        EXPECT_EQ(
            0, JPM_PDF_Document_Decompress_Get_Property(handle, JPM_PDF_DECOMPRESS_DRAWN, &drawn));
        EXPECT_EQ(f.drawn, drawn);
        EXPECT_EQ(0, JPM_PDF_Document_End(&handle));
        if (!f.compare) continue;
        const double dpi = static_cast<double>(resolution) / 1000.0;
        const std::string stem = dir.file("page");
        const render_test::Distance p = render_test::Measure(
            ours, render_test::RenderPeer("pdftoppm", pdf, 1, dpi, stem + "-poppler", ours));
        const render_test::Distance m = render_test::Measure(
            ours, render_test::RenderPeer("mutool", pdf, 1, dpi, stem + "-mupdf", ours));
        EXPECT_GE(p.psnr, 26.0) << "pdftoppm worst " << p.worst;
        EXPECT_LE(p.worst, 128) << "pdftoppm psnr " << p.psnr;
        EXPECT_GE(m.psnr, 30.0) << "mutool exact " << m.exact << " worst " << m.worst;
        std::cout << f.path << ": " << w << "x" << h << " at " << dpi << " dpi; pdftoppm " << p.psnr
                  << " dB worst " << p.worst << "; mutool " << m.exact << " dB (blurred " << m.psnr
                  << ")\n";
    }
}

}  // namespace
