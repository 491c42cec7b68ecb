// The tier-1 block decoder on blocks of our own encoder: exact under every
// mode switch, the reference decoder's values with midpoints at every
// truncation point, the reconstruction words of the worked examples,
// hostile inputs refused or decoded without a fault, and the stripe decoder
// word for word the plain one.
#include "coding/tier1_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "coding/coding_structures.h"
#include "coding/random_block.h"
#include "coding/tier1_encoder.h"
#include "coding/tier1_reference_decoder.h"
#include "support/memory.h"
#include "test_support.h"

namespace {

using jp2test::Orientation;

struct Encoded {
    std::vector<unsigned char> bytes;
    std::vector<uint64_t> lengths;  // cumulative, coding order
    unsigned planes = 0;
};

int64_t wordValue(uint32_t word) {
    const int64_t m = word & 0x7FFFFFFF;
    return (word >> 31) ? -m : m;
}

class Tier1Decoder : public ::testing::Test {
  protected:
    void SetUp() override {
        image = std::make_unique<JP2_Image_S>();
        JP2_Image_Build_Context_Tables(image.get());
        JP2_Rate_Dist_Init_MSE_LUTs(&mse);
        ASSERT_STATUS_OK(JP2_Memory_New(&memory, nullptr, nullptr, nullptr, nullptr));
        ASSERT_STATUS_OK(JP2_T1_Decoder_New(&decoder, memory));
    }
    void TearDown() override {
        EXPECT_STATUS_OK(JP2_T1_Decoder_Delete(&decoder));
        EXPECT_EQ(nullptr, decoder);
        JP2_Memory_Delete(&memory);
    }
    const uint8_t* zc(Orientation o) const {
        return image->zc_table[o == Orientation::HL ? 1 : (o == Orientation::HH ? 2 : 0)];
    }
    Encoded encode(const std::vector<int64_t>& values, uint32_t w, uint32_t h, uint8_t style,
                   Orientation o) {
        std::vector<uint32_t> samples(values.size());
        for (size_t i = 0; i < values.size(); ++i)
            samples[i] = static_cast<uint32_t>(std::llabs(values[i])) |
                         (values[i] < 0 ? JP2_T1_SIGN_BIT : 0);
        Encoded e;
        e.planes = JP2_T1_Count_Bitplanes(samples.data(), samples.size());
        JP2_T1_Block_S block{samples.data(),
                             w,
                             h,
                             e.planes,
                             zc(o),
                             image->sign_table,
                             style,
                             1.0,
                             0,
                             10,
                             mse.significance_reversible,
                             mse.refinement_reversible};
        std::vector<uint16_t> state(JP2_T1_State_Words(w, h));
        JP2_T1_Work_S work{state.data(), state.size()};
        const unsigned total = e.planes == 0 ? 0 : 3 * e.planes - 2;
        std::vector<JP2_Pass_Record_S> records(total + 1);
        // One output area for every block of a test, cleared again: a fresh megabyte
        // each time costs more than the coding.
        std::vector<unsigned char>& out = output_;
        std::fill(out.begin(), out.end(), 0);
        bool overflow = true;
        const uint64_t bytes = _JP2_Code_CB_Encode_Block(&block, &work, out.data(), out.size(),
                                                         records.data(), &overflow);
        EXPECT_FALSE(overflow);
        e.bytes.assign(out.begin(), out.begin() + static_cast<long>(bytes));
        for (unsigned i = 0; i < total; ++i) e.lengths.push_back(records[total - 1 - i].length);
        return e;
    }
    // Segment lengths of the first `passes` passes as the packet decoder files them.
    static std::vector<uint64_t> segments(const Encoded& e, unsigned passes, uint8_t style) {
        if (!(style & JP2_CB_TERMALL)) return {e.lengths[passes - 1]};
        std::vector<uint64_t> s;
        uint64_t previous = 0;
        for (unsigned i = 0; i < passes; ++i)
            s.push_back(e.lengths[i] - previous), previous = e.lengths[i];
        return s;
    }
    long decode(const std::vector<unsigned char>& data, const std::vector<uint64_t>& segs,
                int64_t planes, unsigned passes, uint32_t w, uint32_t h, uint8_t style,
                Orientation o, std::vector<uint32_t>* out, unsigned roi = 0) {
        out->assign(size_t{w} * h, 0xDEADBEEF);
        JP2_T1_Coded_Block_S b{w,           h,           planes,      roi,
                               passes,      style,       zc(o),       image->sign_table,
                               data.data(), data.size(), segs.data(), segs.size()};
        return JP2_T1_Decode(decoder, &b, out->data(), w);
    }
    // Decodes with the stripe decoder and the plain one, which must agree on
    // the status and every word.
    void expectBothAgree(const std::vector<unsigned char>& data, const std::vector<uint64_t>& segs,
                         int64_t planes, unsigned passes, uint32_t w, uint32_t h, uint8_t style,
                         Orientation o) {
        std::vector<uint32_t> fast, plain;
        const long a = decode(data, segs, planes, passes, w, h, style, o, &fast);
        decoder->reference = true;
        const long b = decode(data, segs, planes, passes, w, h, style, o, &plain);
        decoder->reference = false;
        ASSERT_EQ(b, a);
        for (size_t i = 0; i < plain.size(); ++i)
            ASSERT_EQ(plain[i], fast[i])
                << "sample " << i % w << "," << i / w << " of " << w << "x" << h << " style "
                << int{style} << ", " << passes << " passes, " << data.size() << " bytes";
    }

    std::unique_ptr<JP2_Image_S> image;
    JP2_MSE_Tables_S mse;
    JP2_Memory_S* memory = nullptr;
    JP2_T1_Decoder_S* decoder = nullptr;
    std::vector<unsigned char> output_ = std::vector<unsigned char>(1 << 20);
};

using jp2test::randomBlock;

struct Mode {
    uint8_t style;
    const char* name;
};
const Mode kModes[] = {{0, "plain"},
                       {JP2_CB_RESET, "reset"},
                       {JP2_CB_TERMALL, "termall"},
                       {JP2_CB_CAUSAL, "causal"},
                       {JP2_CB_SEGMARK, "segmark"},
                       {JP2_CB_PREDICTABLE, "predictable"},
                       {JP2_CB_RESET | JP2_CB_TERMALL | JP2_CB_CAUSAL | JP2_CB_SEGMARK, "all"}};

struct Size {
    uint32_t w, h;
};
// Odd widths, heights of 1, 5 and 6 (outside rows in the last stripe), the largest shapes.
const Size kSizes[] = {{16, 16}, {7, 5},   {1, 1},    {33, 9},  {4, 13},
                       {5, 6},   {64, 64}, {1024, 4}, {4, 1024}};
const Orientation kOrientations[] = {Orientation::LL, Orientation::HL, Orientation::LH,
                                     Orientation::HH};

TEST_F(Tier1Decoder, EveryModeDecodesOurBlocksExactly) {
    std::mt19937 rng(21);
    for (const Mode& mode : kModes)
        for (const Size& size : kSizes)
            for (Orientation o : kOrientations) {
                const auto values = randomBlock(rng, size_t{size.w} * size.h, 12, 55);
                const Encoded e = encode(values, size.w, size.h, mode.style, o);
                if (e.planes == 0) continue;
                const unsigned total = 3 * e.planes - 2;
                std::vector<uint32_t> out;
                ASSERT_STATUS_OK(decode(e.bytes, segments(e, total, mode.style), e.planes, total,
                                        size.w, size.h, mode.style, o, &out));
                for (size_t i = 0; i < values.size(); ++i) {
                    // A complete coefficient q is held as 2q + 1.
                    const int64_t expected =
                        values[i] == 0 ? 0
                                       : (values[i] < 0 ? -1 : 1) * (2 * std::llabs(values[i]) + 1);
                    ASSERT_EQ(expected, wordValue(out[i]))
                        << mode.name << " " << size.w << "x" << size.h << " sample " << i;
                }
            }
}

// Cut after every pass: the reference decoder gives the value bits, and
// every significant coefficient adds exactly one half-bit below them.
TEST_F(Tier1Decoder, EveryTruncationPointGivesTheReferenceValuesAtMidpoints) {
    std::mt19937 rng(5);
    const Size sizes[] = {{16, 16}, {9, 6}, {32, 8}};
    for (const Mode& mode : kModes)
        for (const Size& size : sizes) {
            const Orientation o = kOrientations[rng() % 4];
            const auto values = randomBlock(rng, size_t{size.w} * size.h, 10, 50);
            const Encoded e = encode(values, size.w, size.h, mode.style, o);
            const unsigned total = 3 * e.planes - 2;
            for (unsigned n = 1; n <= total; ++n) {
                const std::vector<unsigned char> cut(
                    e.bytes.begin(), e.bytes.begin() + static_cast<long>(e.lengths[n - 1]));
                std::vector<uint32_t> out;
                ASSERT_STATUS_OK(decode(cut, segments(e, n, mode.style), e.planes, n, size.w,
                                        size.h, mode.style, o, &out));
                jp2test::T1ReferenceDecoder reference(size.w, size.h, e.planes, mode.style, o);
                const auto expected = reference.decode(e.bytes, e.lengths, n).values;
                for (size_t i = 0; i < values.size(); ++i) {
                    const uint32_t m = out[i] & 0x7FFFFFFF;
                    const uint32_t bits = (m & (m - 1)) >> 1;  // without the half-bit
                    ASSERT_EQ(expected[i], (out[i] >> 31 ? -1 : 1) * int64_t{bits})
                        << mode.name << " after " << n << " passes, sample " << i;
                    ASSERT_TRUE(m == 0 || (m & (m - 1)) == 0 ||
                                (m & -m) < ((m & (m - 1)) & -(m & (m - 1))))
                        << "the half-bit lies below every value bit";
                }
            }
        }
}

// A lone coefficient of magnitude 5 (three planes, seven passes): each cut
// holds the midpoint of the interval known so far; an eighth pass is ignored.
TEST_F(Tier1Decoder, LoneCoefficientHoldsMidpointsPassByPass) {
    const std::vector<int64_t> values = {-5};
    const Encoded e = encode(values, 1, 1, JP2_CB_TERMALL, Orientation::LL);
    ASSERT_EQ(3u, e.planes);
    ASSERT_EQ(7u, e.lengths.size());
    // After pass n: [4, 8) -> 12; refinement bit 0 -> [4, 6) -> 10; bit 1 -> 11.
    const uint32_t expected[] = {12, 12, 10, 10, 10, 11, 11};
    for (unsigned n = 1; n <= 7; ++n) {
        std::vector<uint32_t> out;
        ASSERT_STATUS_OK(decode(e.bytes, segments(e, n, JP2_CB_TERMALL), 3, n, 1, 1, JP2_CB_TERMALL,
                                Orientation::LL, &out));
        EXPECT_EQ(expected[n - 1] | JP2_T1_SIGN_BIT, out[0]) << "after " << n << " passes";
    }
    std::vector<uint64_t> eight = segments(e, 7, JP2_CB_TERMALL);
    eight.push_back(0);
    std::vector<uint32_t> out;
    ASSERT_STATUS_OK(decode(e.bytes, eight, 3, 8, 1, 1, JP2_CB_TERMALL, Orientation::LL, &out));
    EXPECT_EQ(11u | JP2_T1_SIGN_BIT, out[0]);
}

// Data cut anywhere inside its segments (a short layer, a cut file) is not
// an error: the block decodes, every word stays within what its planes can
// hold, and all the bytes give the exact block again.
TEST_F(Tier1Decoder, DataEndingInsideASegmentIsNotAnError) {
    std::mt19937 rng(8);
    const auto values = randomBlock(rng, 32 * 32, 11, 40);
    for (const Mode& mode : kModes) {
        const Encoded e = encode(values, 32, 32, mode.style, Orientation::HH);
        const unsigned total = 3 * e.planes - 2;
        const auto full = segments(e, total, mode.style);
        for (uint64_t keep = 0; keep <= e.bytes.size(); keep += 1 + keep / 3) {
            std::vector<unsigned char> cut(e.bytes.begin(),
                                           e.bytes.begin() + static_cast<long>(keep));
            std::vector<uint32_t> out;
            ASSERT_STATUS_OK(
                decode(cut, full, e.planes, total, 32, 32, mode.style, Orientation::HH, &out));
            for (uint32_t v : out)
                ASSERT_LT(v & 0x7FFFFFFF, 2u << e.planes) << mode.name << " keep " << keep;
            if (keep == 0) {
                EXPECT_EQ(std::vector<uint32_t>(values.size(), 0), out);
            }
        }
        std::vector<uint32_t> out;
        ASSERT_STATUS_OK(
            decode(e.bytes, full, e.planes, total, 32, 32, mode.style, Orientation::HH, &out));
        for (size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ(std::llabs(values[i]), (out[i] & 0x7FFFFFFF) >> 1);
    }
}

// A marker (0xFF then 0x90 or more) inside a segment ends its data there:
// the block decodes as if the segment had ended just before the 0xFF.
TEST_F(Tier1Decoder, MarkerInsideASegmentEndsItsData) {
    std::mt19937 rng(17);
    const auto values = randomBlock(rng, 32 * 32, 11, 40);
    for (uint8_t style : {uint8_t{0}, uint8_t{JP2_CB_TERMALL}}) {
        const Encoded e = encode(values, 32, 32, style, Orientation::LH);
        const unsigned total = 3 * e.planes - 2;
        ASSERT_GT(e.bytes.size(), 40u);
        for (uint64_t at : {uint64_t{0}, uint64_t{5}, e.bytes.size() / 2, e.bytes.size() - 3}) {
            for (unsigned char second : {0x90, 0xFF}) {
                std::vector<unsigned char> marked = e.bytes;
                marked[at] = 0xFF;
                marked[at + 1] = second;
                const std::vector<unsigned char> cut(e.bytes.begin(),
                                                     e.bytes.begin() + static_cast<long>(at));
                // The same segment lengths, shortened to the cut for the reference.
                auto segs = segments(e, total, style);
                std::vector<uint64_t> cutSegs;
                uint64_t left = at;
                for (uint64_t len : segs)
                    cutSegs.push_back(std::min(len, left)), left -= std::min(len, left);
                std::vector<uint32_t> a, b;
                ASSERT_STATUS_OK(
                    decode(marked, segs, e.planes, total, 32, 32, style, Orientation::LH, &a));
                ASSERT_STATUS_OK(
                    decode(cut, cutSegs, e.planes, total, 32, 32, style, Orientation::LH, &b));
                if (style & JP2_CB_TERMALL) {
                    // Only the segment holding the marker ends early; later ones start afresh.
                    for (size_t i = 0; i < values.size(); ++i)
                        ASSERT_LT(a[i] & 0x7FFFFFFF, 2u << e.planes);
                } else {
                    ASSERT_EQ(b, a) << "marker at " << at;
                }
            }
        }
    }
}

TEST_F(Tier1Decoder, EmptyBlocksAndZeroPlanesDecodeToZero) {
    std::vector<uint32_t> out;
    const std::vector<unsigned char> bytes = {0x12, 0x34};
    const std::vector<uint64_t> segs = {2};
    EXPECT_STATUS_OK(decode({}, segs, 5, 4, 8, 8, 0, Orientation::LL, &out));  // passes, no data
    EXPECT_EQ(std::vector<uint32_t>(64, 0), out);
    EXPECT_STATUS_OK(decode(bytes, segs, 5, 0, 8, 8, 0, Orientation::LL, &out));  // data, no passes
    EXPECT_EQ(std::vector<uint32_t>(64, 0), out);
    EXPECT_STATUS_OK(decode(bytes, segs, 0, 4, 8, 8, 0, Orientation::LL, &out));  // no planes
    EXPECT_EQ(std::vector<uint32_t>(64, 0), out);
    EXPECT_STATUS_OK(
        decode(bytes, segs, -3, 4, 8, 8, 0, Orientation::LL, &out));  // zero planes beyond Mb
    EXPECT_EQ(std::vector<uint32_t>(64, 0), out);
}

TEST_F(Tier1Decoder, RefusesWhatTheBlockCannotHold) {
    const std::vector<unsigned char> bytes = {0x12, 0x34};
    const std::vector<uint64_t> segs = {2};
    std::vector<uint32_t> out;
    const struct {
        uint32_t w, h;
        int64_t planes;
        unsigned roi;
        std::vector<uint64_t> segs;
        long status;
        const char* why;
    } rows[] = {
        {8, 8, 31, 0, segs, JP2_ERR_MALFORMED, "31 planes"},
        {8, 8, 20, 11, segs, JP2_ERR_MALFORMED, "30 planes with the region shift is the limit"},
        {8, 8, 20, 10, segs, JP2_OK, "30 planes"},
        {8, 8, 4, 0, {}, JP2_ERR_MALFORMED, "no segment for the data"},
        {0, 8, 4, 0, segs, JP2_ERR_MALFORMED, "zero width"},
        {2048, 2, 4, 0, segs, JP2_ERR_MALFORMED, "wider than a block"},
        {128, 64, 4, 0, segs, JP2_ERR_MALFORMED, "more than 4096 samples"},
    };
    for (const auto& row : rows) {
        out.assign(size_t{row.w} * row.h + 1, 0);
        JP2_T1_Coded_Block_S b{row.w,
                               row.h,
                               row.planes,
                               row.roi,
                               9,
                               0,
                               zc(Orientation::LL),
                               image->sign_table,
                               bytes.data(),
                               bytes.size(),
                               row.segs.data(),
                               row.segs.size()};
        EXPECT_STATUS(row.status, JP2_T1_Decode(decoder, &b, out.data(), std::max(row.w, 1u)))
            << row.why;
    }
    JP2_T1_Coded_Block_S huge{8,
                              8,
                              4,
                              0,
                              9,
                              0,
                              zc(Orientation::LL),
                              image->sign_table,
                              bytes.data(),
                              UINT64_MAX - 4,
                              segs.data(),
                              segs.size()};
    out.assign(64, 0);
    EXPECT_STATUS(-76, JP2_T1_Decode(decoder, &huge, out.data(), 8));
    EXPECT_STATUS(JP2_ERR_NULL_ARGUMENT, JP2_T1_Decode(decoder, nullptr, out.data(), 8));
    JP2_T1_Coded_Block_S narrow{8,
                                8,
                                4,
                                0,
                                9,
                                0,
                                zc(Orientation::LL),
                                image->sign_table,
                                bytes.data(),
                                bytes.size(),
                                segs.data(),
                                segs.size()};
    EXPECT_STATUS(JP2_ERR_MALFORMED, JP2_T1_Decode(decoder, &narrow, out.data(), 7))
        << "stride below the width";
}

// Random bytes, random segment splits, pass counts up to 255 and every
// style: never a fault, only words that the planes can produce.
TEST_F(Tier1Decoder, HostileDataDecodesWithoutAFault) {
    std::mt19937 rng(99);
    for (int round = 0; round < 600; ++round) {
        const uint32_t w = 1 + rng() % 64, h = 1 + rng() % 64;
        const auto bytes = paperon::test::randomBytes(rng() % 300, static_cast<unsigned>(round));
        std::vector<uint64_t> segs(1 + rng() % 60);
        for (auto& s : segs) s = rng() % 3 == 0 ? UINT64_MAX - rng() % 3 : rng() % 40;
        const unsigned planes = 1 + rng() % 30, passes = rng() % 256;
        const uint8_t style = static_cast<uint8_t>(rng() & 63);
        std::vector<uint32_t> out;
        ASSERT_STATUS_OK(
            decode(bytes, segs, planes, passes, w, h, style, kOrientations[rng() % 4], &out));
        const uint32_t limit = 2u << planes;
        for (uint32_t v : out) ASSERT_LT(v & 0x7FFFFFFF, limit);
    }
}

// The stripe decoder gives the plain decoder's words: our blocks of every
// mode, shape (last stripes of one to four rows, one column, the longest
// sides) and orientation, cut after a pass and inside its bytes, where the
// cut segment's end stops decoding at a column.
TEST_F(Tier1Decoder, StripeDecoderEqualsThePlainDecoderOnOurBlocks) {
    std::mt19937 rng(61);
    const Size shapes[] = {{16, 16}, {7, 5}, {1, 1},   {33, 9},   {4, 13},   {5, 6},   {3, 7},
                           {1, 11},  {2, 3}, {64, 64}, {1024, 4}, {4, 1024}, {128, 32}};
    for (const Mode& mode : kModes)
        for (const Size& size : shapes)
            for (Orientation o : kOrientations) {
                const auto values = randomBlock(rng, size_t{size.w} * size.h, 12, 45);
                const Encoded e = encode(values, size.w, size.h, mode.style, o);
                if (e.planes == 0) continue;
                const unsigned total = 3 * e.planes - 2;
                for (unsigned n : {1u, 2u, 3u, 4u, total / 2, total - 1, total}) {
                    if (n < 1 || n > total) continue;
                    const auto segs = segments(e, n, mode.style);
                    expectBothAgree(e.bytes, segs, e.planes, n, size.w, size.h, mode.style, o);
                    const std::vector<unsigned char> cut(
                        e.bytes.begin(), e.bytes.begin() + static_cast<long>(e.lengths[n - 1] / 2));
                    expectBothAgree(cut, segs, e.planes, n, size.w, size.h, mode.style, o);
                    if (HasFatalFailure()) return;
                }
            }
}

// Random bytes under every style (raw passes of the bypass, markers inside
// segments, passes beyond the data, a region-of-interest shift): the same
// words from both decoders.
TEST_F(Tier1Decoder, StripeDecoderEqualsThePlainDecoderOnRandomBytes) {
    std::mt19937 rng(161);
    for (int round = 0; round < 1500; ++round) {
        const uint32_t w = 1 + rng() % 70, h = 1 + rng() % 58;
        auto bytes = paperon::test::randomBytes(rng() % 600, static_cast<unsigned>(round) + 7);
        // Runs of zero and 0xFF bytes too: long MPS runs and markers.
        for (size_t i = 0; i + 8 < bytes.size() && round % 3 == 0; i += 1 + rng() % 40)
            std::fill_n(bytes.begin() + static_cast<long>(i), 1 + rng() % 8,
                        static_cast<unsigned char>(rng() % 4 == 0 ? 0xFF : 0));
        std::vector<uint64_t> segs(1 + rng() % 40);
        for (auto& s : segs) s = rng() % 4 == 0 ? rng() % 5 : rng() % 90;
        const unsigned planes = 1 + rng() % 16, passes = 1 + rng() % (3 * planes);
        const uint8_t style = static_cast<uint8_t>(rng() & 63);
        const Orientation o = kOrientations[rng() % 4];
        expectBothAgree(bytes, segs, planes, passes, w, h, style, o);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
