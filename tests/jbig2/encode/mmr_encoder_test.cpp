// MMR encoder: its bits equal libtiff's group 4 bits up to the end-of-block
// code, on the CCITT pages and on runs around the make-up code limits; our
// decoder reads them back.
#include <gtest/gtest.h>

#include "coders/mmr_decoder.h"
#include "encode/region_encoders.h"
#include "encoder_test_support.h"

using namespace jbig2test;

namespace {

// Checks the MMR encoder against libtiff's output, against a result counted by hand and against
// the project's own decoder. The tests encode through this helper, which takes a bitmap through
// writer, encoder and rows and returns the first failing status with the bytes written. It also
// checks that a row past the height is refused and that no memory stays allocated, on failing runs
// too. The limit caps what the sink accepts, which is how a short write is provoked.
Encoded mmrEncode(const Bitmap& b, unsigned long limit = ~0UL) {
    MemoryFixture f;
    ByteSink sink;
    sink.limit = limit;
    JB2_Write_Data_S* write = nullptr;
    JB2_Write_Data_New(&write, f.memory(), ByteSink::write, &sink, nullptr);
    JB2_MMR_Encoder_S* e = nullptr;
    Encoded out;
    out.status = JB2_MMR_Encoder_New(&e, f.memory(), b.width, b.height, 0, write, nullptr);
    // The caller's writer goes before any row is added, so the encoder must keep what it needs of
    // it. Placed here, the release also covers a failed creation.
    JB2_Write_Data_Delete(&write, f.memory());
    for (uint64_t y = 0; out.status == 0 && y < b.height; ++y)
        out.status = JB2_MMR_Encoder_Add_Line(e, b.row(y));
    if (out.status == 0) {
        // One byte is enough for any width, because the row must be refused before its pixels are
        // read.
        unsigned char row[1] = {0};
        EXPECT_STATUS(-500, JB2_MMR_Encoder_Add_Line(e, row)) << "no row past the height";
    }
    // The encoder is still null if its creation failed.
    if (e) JB2_MMR_Encoder_Delete(&e, f.memory());
    EXPECT_EQ(0, f.liveBlocks());
    // Taken after the encoder is deleted, so everything it wrote is included.
    out.bytes = sink.bytes;
    return out;
}

// Our bytes are libtiff's strip without its end-of-block code: a prefix,
// the rest being the 24 EOFB bits and padding.
void expectLibtiffBits(const Bitmap& b, const std::string& what) {
    paperon::test::ScopedTempDir dir;
    Bytes tiff = libtiffGroupFour(b, dir);
    Encoded ours = mmrEncode(b);
    ASSERT_STATUS_OK(ours.status) << what;
    ASSERT_FALSE(tiff.empty()) << what;
    // Also keeps the comparison below from reading past the end of libtiff's bytes.
    ASSERT_LE(ours.bytes.size(), tiff.size()) << what;
    // Our last byte is padded with zeros, and still matches because the end-of-block code begins
    // with eleven 0 bits, more than the seven that padding can need.
    EXPECT_TRUE(std::equal(ours.bytes.begin(), ours.bytes.end(), tiff.begin())) << what;
    EXPECT_LE(tiff.size() - ours.bytes.size(), 4u) << what;
}

}  // namespace

TEST(MmrEncoder, CcittPagesEqualLibtiffUpToEndOfBlock) {
    if (!paperon::test::hasTool("ppm2tiff") || !paperon::test::hasTool("jbgtopbm"))
        GTEST_SKIP() << "libtiff-tools and jbigkit-bin come from scripts/install-deps.sh";
    paperon::test::ScopedTempDir dir;
    for (int page = 1; page <= 8; ++page)
        expectLibtiffBits(ccittBitmap(page, dir), "page " + std::to_string(page));
}

TEST(MmrEncoder, RunsAroundTheMakeUpLimits) {
    if (!paperon::test::hasTool("ppm2tiff")) GTEST_SKIP() << "libtiff-tools is needed";
    // White and black runs of 64, 2560, 2623, 2624 and longer.
    const std::vector<std::pair<uint64_t, uint64_t>> cases[] = {
        {{64, 64}}, {{2560, 2560}}, {{100, 2623}}, {{2624, 2624}}, {{10, 5300}}, {{5249, 1}},
    };
    for (const auto& c : cases) {
        // Only the second row is drawn, so it is coded against a white row. The limits matter
        // because 2560 is the longest make-up code: 2623 is 2560 + 63, one make-up and one
        // terminating code, while 2624 needs a further make-up code for 64. The run of 5300 from
        // column 10 is cut at the edge to 5240.
        Bitmap b(5250, 2);
        for (auto [x0, length] : c)
            for (uint64_t x = x0; x < x0 + length && x < b.width; ++x) b.set(x, 1);
        expectLibtiffBits(b, std::to_string(c[0].first) + "+" + std::to_string(c[0].second));
    }
    expectLibtiffBits(makePage(1001, 90, 5), "random page");
}

TEST(MmrEncoder, AllWhiteRowsAreOneVerticalCodeEach) {
    // The row above the first counts as white, so the first row is coded like the others.
    Encoded e = mmrEncode(Bitmap(100, 12));
    ASSERT_STATUS_OK(e.status);
    // Twelve V0 codes (1) and four 0 bits of padding; no end-of-block code.
    EXPECT_EQ((Bytes{0xFF, 0xF0}), e.bytes);
}

TEST(MmrEncoder, OurDecoderReadsItBack) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
        // The widths are 397, 461 and 525, none a multiple of 8, so each row ends in a partly used
        // byte.
        Bitmap b = makePage(333 + seed * 64, 120, seed);
        Encoded e = mmrEncode(b);
        ASSERT_STATUS_OK(e.status);
        MemoryFixture f;
        JB2_MMR_Decoder_S* d = nullptr;
        ASSERT_STATUS_OK(JB2_MMR_Decoder_New(&d, f.memory(), b.width, b.height, e.bytes.data(),
                                             e.bytes.size(), (e.bytes.size() + 7) & ~uint64_t{3},
                                             nullptr));
        Bytes row(b.stride);
        for (uint64_t y = 0; y < b.height; ++y) {
            ASSERT_STATUS_OK(JB2_MMR_Decode_Get_Line(d, row.data())) << y;
            // Compares the whole stride, so the padding bits must match as well.
            EXPECT_TRUE(std::equal(row.begin(), row.end(), b.row(y))) << seed << " row " << y;
        }
        JB2_MMR_Decoder_Delete(&d, f.memory());
    }
}

TEST(MmrEncoder, ShortWriteAndBadArguments) {
    // The page needs far more than 100 bytes, so the sink's refusal must come back as the status
    // of a row or of the creation.
    Encoded cut = mmrEncode(makePage(2000, 200, 7), 100);
    EXPECT_STATUS(-12, cut.status);
    MemoryFixture f;
    ByteSink sink;
    JB2_Write_Data_S* write = nullptr;
    JB2_Write_Data_New(&write, f.memory(), ByteSink::write, &sink, nullptr);
    JB2_MMR_Encoder_S* e = nullptr;
    // Zero width, zero height and a missing writer are each refused, so there is no encoder to
    // delete afterwards.
    EXPECT_STATUS(-500, JB2_MMR_Encoder_New(&e, f.memory(), 0, 5, 0, write, nullptr));
    EXPECT_STATUS(-500, JB2_MMR_Encoder_New(&e, f.memory(), 5, 0, 0, write, nullptr));
    EXPECT_STATUS(-500, JB2_MMR_Encoder_New(&e, f.memory(), 5, 5, 0, nullptr, nullptr));
    JB2_Write_Data_Delete(&write, f.memory());
}
