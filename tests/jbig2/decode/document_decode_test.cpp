// Our decoder reads back what our encoder writes, and peers read it too: the
// eight CCITT test pages as JBIG2 files and as PDF page streams (every
// template, typical prediction and MMR) decode to the very bitmaps in our
// decoder and in libjbig2dec's embedded mode; the codec's PDF renders in
// poppler and mupdf with the page's own pixels.
#include <gtest/gtest.h>

#include "encode/region_encoders.h"
#include "encoder_test_support.h"
#include "region_page_helper.h"
#include "segments/jb2_file.h"
#include "segments/region_fields.h"
// Last: the C header of libjbig2dec.
#include "jbig2dec_oracle.h"

namespace document_decode_test {

using namespace jbig2test;

namespace {

bool haveCcittPages() { return paperon::test::hasTool("jbgtopbm"); }

const char* firstReport(const ApiPage& p) {
    return p.reports.empty() ? "" : p.reports.front().c_str();
}

// Bits past the width are not pixels.
Bitmap pixelsOnly(Bitmap b) {
    if (b.width % 8)
        for (uint64_t y = 0; y < b.height; ++y)
            b.rows[y * b.stride + b.stride - 1] &=
                static_cast<unsigned char>(0xFF << (8 - b.width % 8));
    return b;
}

// A one-region page stream with typical prediction, which the encoder's own
// driver never asks for, made from the encoder's segment-level pieces.
Bytes typicalPredictionStream(const Bitmap& bitmap, unsigned tmpl) {
    MemoryFixture f;
    JB2_File_S* file = nullptr;
    EXPECT_STATUS_OK(JB2_File_New_Create(&file, f.memory(), nullptr));
    JB2_File_Set_File_Format(file, JB2_FILE_SEQUENTIAL);
    JB2_Segment_S* info = nullptr;
    EXPECT_STATUS_OK(JB2_Segment_New_Create(&info, f.memory(), 0, 48, nullptr));
    auto w = static_cast<uint32_t>(bitmap.width), h = static_cast<uint32_t>(bitmap.height);
    JB2_Segment_Page_Info_Set_Width(info, w);
    JB2_Segment_Page_Info_Set_Height(info, h);
    JB2_Segment_Page_Info_Set_X_Resolution(info, 0);
    JB2_Segment_Page_Info_Set_Y_Resolution(info, 0);
    JB2_Segment_Page_Info_Set_Flags(info, 0x51);
    JB2_Segment_Page_Info_Set_Striping(info, 0);
    JB2_Segment_Set_Page_Association(info, 1);
    EXPECT_STATUS_OK(JB2_File_Add_Segment(file, f.memory(), info, nullptr));
    JB2_Segment_S* region = nullptr;
    EXPECT_STATUS_OK(JB2_File_Add_Immediate_Generic_Region_Segment(file, f.memory(), w, h, 20, tmpl,
                                                                   &region, nullptr));
    JB2_Segment_Generic_Region_Set_Flags(region, static_cast<unsigned char>(tmpl * 2 | 8));
    JB2_Encoder_Generic_Region_S* e = nullptr;
    EXPECT_STATUS_OK(JB2_Encoder_Generic_Region_New(&e, f.memory(), region, nullptr));
    for (uint64_t y = 0; e && y < bitmap.height; ++y)
        EXPECT_STATUS_OK(JB2_Encoder_Generic_Region_Add_Line(e, bitmap.row(y)));
    if (e) JB2_Encoder_Generic_Region_Delete(&e, f.memory());
    JB2_File_Add_End_Of_Page_Segment(file, f.memory(), nullptr);
    JB2_File_Add_End_Of_File_Segment(file, f.memory(), nullptr);
    ByteSink sink;
    EXPECT_STATUS_OK(JB2_File_Export_Document(file, f.memory(), ByteSink::write, &sink,
                                              JB2_EXPORT_STREAM_FOR_PDF, nullptr));
    JB2_File_Delete(&file, f.memory());
    return sink.bytes;
}

void expectBothDecoders(const Bytes& stream, bool embedded, const Bitmap& bitmap,
                        const std::string& what) {
    ApiPage ours = decodePageWithApi(stream, {.tolerance = 0});
    ASSERT_EQ(0, ours.status) << what << ": " << firstReport(ours);
    EXPECT_TRUE(ours.page.rows == pixelsOnly(bitmap).rows) << what << " in our decoder";
    if (!embedded) return;
    EXPECT_TRUE(decodeWithLibjbig2dec(stream, true).rows == pixelsOnly(bitmap).rows)
        << what << " in libjbig2dec";
}

Bitmap readPbm(const paperon::test::ScopedTempDir& dir, const std::string& name) {
    Pbm pbm;
    if (!parsePbm(paperon::test::readFile(dir.path() / name), &pbm)) return {};
    return fromPbm(pbm);
}

// Pixel (x, y) of the page is the centre of its k x k block in a rendering
// at k times the page's own resolution.
Bitmap sampleCentres(const Bitmap& big, uint64_t k) {
    Bitmap out(big.width / k, big.height / k);
    for (uint64_t y = 0; y < out.height; ++y)
        for (uint64_t x = 0; x < out.width; ++x)
            if (big.get(static_cast<int64_t>(x * k + k / 2), static_cast<int64_t>(y * k + k / 2)))
                out.set(x, y);
    return out;
}

}  // namespace

TEST(DocumentDecode, CcittPagesComeBackFromFilesAndPageStreams) {
    if (!haveCcittPages()) GTEST_SKIP() << "jbigkit-bin comes from scripts/install-deps.sh";
    paperon::test::ScopedTempDir dir;
    const Properties coders[] = {{{JB2_PROP_COMPRESS_GENERIC_TEMPLATE, 0}},
                                 {{JB2_PROP_COMPRESS_GENERIC_TEMPLATE, 1}},
                                 {{JB2_PROP_COMPRESS_GENERIC_TEMPLATE, 2}},
                                 {{JB2_PROP_COMPRESS_GENERIC_TEMPLATE, 3}},
                                 {{JB2_PROP_COMPRESS_BITMAP_CODER, JB2_BITMAP_CODER_MMR}}};
    for (int page = 1; page <= 8; ++page) {
        Bitmap bitmap = ccittBitmap(page, dir);
        ASSERT_GT(bitmap.width, 0u);
        const Properties& coder = coders[static_cast<size_t>(page) % std::size(coders)];
        std::string what = "page " + std::to_string(page);
        Encoded file = encodeWithApi(bitmap, coder, JB2_EXPORT_JBIG2_FILE);
        ASSERT_STATUS_OK(file.status) << what;
        expectBothDecoders(file.bytes, false, bitmap, what + " file");
        Encoded stream = encodeWithApi(bitmap, coder, JB2_EXPORT_STREAM_FOR_PDF);
        ASSERT_STATUS_OK(stream.status) << what;
        expectBothDecoders(stream.bytes, true, bitmap, what + " page stream");
    }
}

TEST(DocumentDecode, TypicalPredictionOnCcittPages) {
    if (!haveCcittPages()) GTEST_SKIP() << "jbigkit-bin comes from scripts/install-deps.sh";
    paperon::test::ScopedTempDir dir;
    // The text page and the dense one, each with two templates.
    const std::pair<int, unsigned> cases[] = {{1, 0}, {1, 3}, {7, 1}, {7, 2}};
    for (const auto& [page, tmpl] : cases) {
        Bitmap bitmap = ccittBitmap(page, dir);
        ASSERT_GT(bitmap.width, 0u);
        expectBothDecoders(typicalPredictionStream(bitmap, tmpl), true, bitmap,
                           "page " + std::to_string(page) + ", template " + std::to_string(tmpl));
    }
}

TEST(DocumentDecode, CodecPdfRendersWithThePagePixels) {
    if (!paperon::test::hasTool("qpdf") || !paperon::test::hasTool("pdftoppm") ||
        !paperon::test::hasTool("mutool"))
        GTEST_SKIP() << "qpdf, poppler-utils and mupdf-tools come from scripts/install-deps.sh";
    paperon::test::ScopedTempDir dir;
    const Bitmap pages[] = {makePage(203, 101, 8), makePage(64, 31, 9)};
    const Properties coders[] = {{},
                                 {{JB2_PROP_COMPRESS_BITMAP_CODER, JB2_BITMAP_CODER_MMR}},
                                 {{JB2_PROP_COMPRESS_GENERIC_TEMPLATE, 3}}};
    for (const Bitmap& b : pages) {
        for (const Properties& coder : coders) {
            Encoded pdf = encodeWithApi(b, coder, JB2_EXPORT_PDF_FILE);
            ASSERT_STATUS_OK(pdf.status);
            paperon::test::writeFile(dir.path() / "page.pdf", pdf.bytes);
            auto check = paperon::test::runCommand("qpdf --check " + dir.file("page.pdf"));
            EXPECT_EQ(0, check.exitCode) << check.output;
            // Poppler places a 1-bit image at the page's own 72 dpi half a
            // pixel off; at five times that resolution each pixel is a 5 x 5
            // block whose centre is exact.
            auto poppler =
                paperon::test::runCommand("pdftoppm -mono -r 360 -singlefile " +
                                          dir.file("page.pdf") + " " + dir.file("poppler"));
            ASSERT_EQ(0, poppler.exitCode) << poppler.output;
            EXPECT_TRUE(sampleCentres(readPbm(dir, "poppler.pbm"), 5).rows == pixelsOnly(b).rows)
                << "pdftoppm " << b.width;
            auto mu =
                paperon::test::runCommand("mutool draw -q -r 72 -c mono -o " + dir.file("mu.pbm") +
                                          " " + dir.file("page.pdf") + " 1");
            ASSERT_EQ(0, mu.exitCode) << mu.output;
            EXPECT_TRUE(pixelsOnly(readPbm(dir, "mu.pbm")).rows == pixelsOnly(b).rows)
                << "mutool " << b.width;
        }
    }
}

}  // namespace document_decode_test
