// What the encoder writes must decode in jbig2dec to the very bitmap it was
// given: the eight CCITT test pages with each generic template and with MMR,
// as JBIG2 files and as PDF page streams.
#include <gtest/gtest.h>

#include "encoder_test_support.h"

using namespace jbig2test;

namespace {

bool haveTools() {
    return paperon::test::hasTool("jbig2dec") && paperon::test::hasTool("jbgtopbm");
}

struct CoderCase {
    const char* name;
    Properties properties;
};

const CoderCase kCoders[] = {
    {"template 0", {{JB2_PROP_COMPRESS_GENERIC_TEMPLATE, 0}}},
    {"template 1", {{JB2_PROP_COMPRESS_GENERIC_TEMPLATE, 1}}},
    {"template 2", {{JB2_PROP_COMPRESS_GENERIC_TEMPLATE, 2}}},
    {"template 3", {{JB2_PROP_COMPRESS_GENERIC_TEMPLATE, 3}}},
    {"MMR", {{JB2_PROP_COMPRESS_BITMAP_CODER, JB2_BITMAP_CODER_MMR}}},
};

}  // namespace

TEST(EncoderOracle, CcittPagesDecodeExactlyInJbig2dec) {
    if (!haveTools()) GTEST_SKIP() << "jbig2dec and jbigkit-bin come from scripts/install-deps.sh";
    paperon::test::ScopedTempDir dir;
    for (int page = 1; page <= 8; ++page) {
        Bitmap bitmap = ccittBitmap(page, dir);
        ASSERT_GT(bitmap.width, 0u);
        // Every coder on pages 1 and 7 (text and the dense page); one coder on each other page.
        for (size_t c = 0; c < std::size(kCoders); ++c) {
            if (page != 1 && page != 7 && c != static_cast<size_t>(page) % std::size(kCoders))
                continue;
            Encoded file = encodeWithApi(bitmap, kCoders[c].properties, JB2_EXPORT_JBIG2_FILE);
            ASSERT_STATUS_OK(file.status) << page << " " << kCoders[c].name;
            EXPECT_TRUE(runJbig2dec(file.bytes).rows == bitmap.rows)
                << "page " << page << ", " << kCoders[c].name;
        }
    }
}

TEST(EncoderOracle, PageStreamsDecodeInEmbeddedMode) {
    if (!haveTools()) GTEST_SKIP() << "jbig2dec comes from scripts/install-deps.sh";
    // Pages one to three pixels wide: the context's pixels right of the
    // row come from past its end, as in a symbol's bitmap.
    const Bitmap pages[] = {makePage(301, 77, 1), makePage(64, 64, 2), makePage(9, 200, 3),
                            makePage(1, 40, 4), makePage(3, 50, 5)};
    for (const Bitmap& bitmap : pages) {
        for (const CoderCase& coder : kCoders) {
            Encoded stream = encodeWithApi(bitmap, coder.properties, JB2_EXPORT_STREAM_FOR_PDF);
            ASSERT_STATUS_OK(stream.status) << coder.name;
            // The page stream starts with the page information of page 1.
            ASSERT_GT(stream.bytes.size(), 11u);
            EXPECT_EQ(48, stream.bytes[4]);
            EXPECT_TRUE(runJbig2decEmbedded(stream.bytes).rows == bitmap.rows)
                << bitmap.width << "x" << bitmap.height << " " << coder.name;
        }
    }
}

TEST(EncoderOracle, AllWhiteAndAllBlackPages) {
    if (!haveTools()) GTEST_SKIP() << "jbig2dec comes from scripts/install-deps.sh";
    Bitmap white(2000, 40), black(123, 9);
    std::fill(black.rows.begin(), black.rows.end(), 0xFF);
    for (const CoderCase& coder : kCoders) {
        for (const Bitmap* b : {&white, &black}) {
            Encoded file = encodeWithApi(*b, coder.properties, JB2_EXPORT_JBIG2_FILE);
            ASSERT_STATUS_OK(file.status);
            Bitmap decoded = runJbig2dec(file.bytes);
            // Padding bits past the width may differ; compare pixels.
            ASSERT_EQ(b->width, decoded.width) << coder.name;
            bool same = true;
            for (uint64_t y = 0; y < b->height; ++y)
                for (uint64_t x = 0; x < b->width; ++x)
                    same &= b->get(static_cast<int64_t>(x), static_cast<int64_t>(y)) ==
                            decoded.get(static_cast<int64_t>(x), static_cast<int64_t>(y));
            EXPECT_TRUE(same) << coder.name << " " << b->width;
        }
    }
}

#include "encode/region_encoders.h"
#include "segments/jb2_file.h"
#include "segments/region_fields.h"

// Typical prediction is coded when the segment's flags ask for it; the
// driver itself never sets the flag.
TEST(EncoderOracle, TypicalPredictionRegionsDecodeInJbig2dec) {
    if (!haveTools()) GTEST_SKIP() << "jbig2dec comes from scripts/install-deps.sh";
    Bitmap bitmap = makePage(97, 60, 6);  // every fourth row repeats the one above
    for (unsigned tmpl = 0; tmpl < 4; ++tmpl) {
        MemoryFixture f;
        JB2_File_S* file = nullptr;
        ASSERT_STATUS_OK(JB2_File_New_Create(&file, f.memory(), nullptr));
        JB2_File_Set_File_Format(file, JB2_FILE_SEQUENTIAL);
        JB2_Segment_S* info = nullptr;
        ASSERT_STATUS_OK(JB2_Segment_New_Create(&info, f.memory(), 0, 48, nullptr));
        JB2_Segment_Page_Info_Set_Width(info, 97);
        JB2_Segment_Page_Info_Set_Height(info, 60);
        JB2_Segment_Page_Info_Set_X_Resolution(info, 0);
        JB2_Segment_Page_Info_Set_Y_Resolution(info, 0);
        JB2_Segment_Page_Info_Set_Flags(info, 0x51);
        JB2_Segment_Page_Info_Set_Striping(info, 0);
        JB2_Segment_Set_Page_Association(info, 1);
        ASSERT_STATUS_OK(JB2_File_Add_Segment(file, f.memory(), info, nullptr));
        JB2_Segment_S* region = nullptr;
        ASSERT_STATUS_OK(JB2_File_Add_Immediate_Generic_Region_Segment(file, f.memory(), 97, 60, 20,
                                                                       tmpl, &region, nullptr));
        ASSERT_STATUS_OK(
            JB2_Segment_Generic_Region_Set_Flags(region, static_cast<unsigned char>(tmpl * 2 | 8)));
        JB2_Encoder_Generic_Region_S* e = nullptr;
        ASSERT_STATUS_OK(JB2_Encoder_Generic_Region_New(&e, f.memory(), region, nullptr));
        for (uint64_t y = 0; y < 60; ++y)
            ASSERT_STATUS_OK(JB2_Encoder_Generic_Region_Add_Line(e, bitmap.row(y)));
        ASSERT_STATUS_OK(JB2_Encoder_Generic_Region_Delete(&e, f.memory()));
        JB2_File_Add_End_Of_Page_Segment(file, f.memory(), nullptr);
        JB2_File_Add_End_Of_File_Segment(file, f.memory(), nullptr);
        ByteSink sink;
        ASSERT_STATUS_OK(JB2_File_Export_Document(file, f.memory(), ByteSink::write, &sink,
                                                  JB2_EXPORT_JBIG2_FILE, nullptr));
        JB2_File_Delete(&file, f.memory());
        EXPECT_TRUE(runJbig2dec(sink.bytes).rows == bitmap.rows) << "template " << tmpl;
    }
}
