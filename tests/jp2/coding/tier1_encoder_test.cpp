// The tier-1 pass coder: every pass length is a valid truncation point, the
// whole block decodes back exactly under every mode switch, and the
// distortion tables hold the stated values.
#include "coding/tier1_encoder.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "coding/coding_structures.h"
#include "coding/random_block.h"
#include "coding/tier1_reference_decoder.h"
#include "test_support.h"

namespace tier1_encoder_test {

namespace {

using jp2test::Orientation;

// Results of one encode call, turned into coding order. Both lengths and distortion are running
// totals: entry n - 1 covers passes 1 to n, so lengths 3, 7, 12 mean that the second pass ends at
// byte 7 and added 4 bytes.
struct Encoded {
    std::vector<unsigned char> bytes;
    std::vector<uint64_t> lengths;  // coding order
    std::vector<float> distortion;
};

class Tier1 : public ::testing::Test {
  protected:
    // Runs before each test body. The blocks built later hold pointers into image and mse, so both
    // must be filled here and stay alive as fixture members while a block is coded.
    void SetUp() override {
        image = std::make_unique<JP2_Image_S>();
        JP2_Image_Build_Context_Tables(image.get());
        JP2_Rate_Dist_Init_MSE_LUTs(&mse);
    }
    // Codes one row-major block of signed values, so values must hold w * h entries. The samples
    // go in as sign and magnitude: the absolute value with JP2_T1_SIGN_BIT set for negatives, not
    // two's complement.
    Encoded encode(const std::vector<int64_t>& values, uint32_t w, uint32_t h, uint8_t style,
                   Orientation o, double weight = 1.0) {
        std::vector<uint32_t> samples(values.size());
        for (size_t i = 0; i < values.size(); ++i)
            samples[i] = static_cast<uint32_t>(std::llabs(values[i])) |
                         (values[i] < 0 ? JP2_T1_SIGN_BIT : 0);
        const unsigned p = JP2_T1_Count_Bitplanes(samples.data(), samples.size());
        // The context table follows the band: 0 serves both LL and LH, 1 serves HL, 2 serves HH.
        // The decoder must be built for the matching orientation, or its contexts part from the
        // encoder's.
        const int table = o == Orientation::HL ? 1 : (o == Orientation::HH ? 2 : 0);
        // The initialiser is positional, so its order must follow the struct. The members past the
        // two distortion tables, among them fraction_bits, stripes and distortion, keep their
        // defaults here, which give row-major whole magnitudes with distortions computed.
        JP2_T1_Block_S block{
            samples.data(), w,      h, p,  image->zc_table[table],      image->sign_table,
            style,          weight, 0, 10, mse.significance_reversible, mse.refinement_reversible};
        std::vector<uint16_t> state(JP2_T1_State_Words(w, h));
        JP2_T1_Work_S work{state.data(), state.size()};
        // The top bit-plane has a cleanup pass alone and each plane below it has three passes,
        // hence 3p - 2: three planes give 7. Zero planes need their own case, because the unsigned
        // expression would wrap round.
        const unsigned total = p == 0 ? 0 : 3 * p - 2;
        // One record more than there are passes. The encoder fills them last pass first:
        // records[0] describes the whole output, records[total - 1] the first pass, and
        // records[total] is the empty point before any pass, with length 0.
        std::vector<JP2_Pass_Record_S> records(total + 1);
        // One output area for every block of a test, cleared again: a fresh megabyte
        // each time costs more than the coding.
        std::vector<unsigned char>& out = output_;
        std::fill(out.begin(), out.end(), 0);
        // Starts out true, so the check below passes only if the encoder itself clears the flag.
        bool overflow = true;
        uint64_t bytes = _JP2_Code_CB_Encode_Block(&block, &work, out.data(), out.size(),
                                                   records.data(), &overflow);
        EXPECT_FALSE(overflow);
        Encoded e;
        // The bytes are copied out because the output area is shared: the next encode call clears
        // it, while tests such as the band weight one hold two results at once.
        e.bytes.assign(out.begin(), out.begin() + static_cast<long>(bytes));
        for (unsigned i = 0; i < total; ++i) {
            // Reverses the record order. With four passes, i = 0 reads records[3], the first pass
            // coded, and i = 3 reads records[0], the last.
            e.lengths.push_back(records[total - 1 - i].length);
            e.distortion.push_back(records[total - 1 - i].distortion);
        }
        EXPECT_EQ(0u, records[total].length);
        return e;
    }
    std::unique_ptr<JP2_Image_S> image;
    JP2_MSE_Tables_S mse;
    std::vector<unsigned char> output_ = std::vector<unsigned char>(1 << 20);
};

using jp2test::randomBlock;

struct ModeRow {
    uint8_t style;
    const char* name;
};

TEST_F(Tier1, EveryModeDecodesBackAndEveryPassIsATruncationPoint) {
    const ModeRow modes[] = {
        {0, "plain"},
        {JP2_CB_RESET, "reset"},
        {JP2_CB_TERMALL, "termall"},
        {JP2_CB_CAUSAL, "causal"},
        {JP2_CB_SEGMARK, "segmark"},
        {JP2_CB_RESET | JP2_CB_TERMALL | JP2_CB_CAUSAL | JP2_CB_SEGMARK, "all"}};
    // Heights 5, 9 and 13 each leave a last stripe of a single row, since a stripe is four rows
    // high. The 1x1 block may come out as a lone zero, which codes no passes at all.
    const struct {
        uint32_t w, h;
    } sizes[] = {{16, 16}, {7, 5}, {1, 1}, {33, 9}, {4, 13}, {64, 64}};
    const Orientation orientations[] = {Orientation::LL, Orientation::HL, Orientation::LH,
                                        Orientation::HH};
    // One generator with a fixed seed feeds all the loops, so the run is repeatable, but adding or
    // reordering a mode, size or orientation changes the content of the blocks drawn after it.
    std::mt19937 rng(11);
    for (const ModeRow& mode : modes)
        for (const auto& size : sizes)
            for (Orientation o : orientations) {
                auto values = randomBlock(rng, size.w * size.h, 9, 60);
                Encoded e = encode(values, size.w, size.h, mode.style, o);
                const unsigned total = static_cast<unsigned>(e.lengths.size());
                // Recovers the bit-plane count from the pass count, undoing 3p - 2: 7 passes give
                // 9 / 3 = 3 planes, 1 pass gives 1, and 0 passes give 0.
                jp2test::T1ReferenceDecoder full(size.w, size.h, (total + 2) / 3, mode.style, o);
                if (total == 0) continue;
                std::vector<std::vector<int64_t>> afterPass;
                std::vector<jp2test::T1ReferenceDecoder::PassStart> starts;
                // This full decode must come before the cuts below, as it fills what they need:
                // afterPass[n - 1] holds the sample values once pass n is done, and starts is
                // handed on to decodeCut.
                auto decoded = full.decode(e.bytes, e.lengths, total, &afterPass, &starts);
                ASSERT_EQ(values, decoded.values) << mode.name << " " << size.w << "x" << size.h;
                EXPECT_TRUE(decoded.segmarkOk) << mode.name;
                EXPECT_EQ(e.bytes.size(), e.lengths.back()) << mode.name;
                for (unsigned n = 1; n < total; ++n) {
                    EXPECT_LE(e.lengths[n - 1], e.lengths[n]);
                    // Keeps just the bytes that the record of pass n claims are enough. With
                    // lengths 3, 7, 12 and n = 2 that is the first 7 bytes, which must yield the
                    // same values as the full stream stopped after pass 2.
                    std::vector<unsigned char> cut(
                        e.bytes.begin(), e.bytes.begin() + static_cast<long>(e.lengths[n - 1]));
                    jp2test::T1ReferenceDecoder b(size.w, size.h, (total + 2) / 3, mode.style, o);
                    ASSERT_EQ(afterPass[n - 1], b.decodeCut(cut, e.lengths, n, starts).values)
                        << mode.name << " truncated after pass " << n;
                }
                if (mode.style & JP2_CB_TERMALL) {
                    // Segment lengths add up to the byte count.
                    uint64_t sum = 0, previous = 0;
                    for (uint64_t l : e.lengths) {
                        // The lengths are running totals, so a segment's own size is the
                        // difference from the previous entry: 3, 7, 12 gives 3 + 4 + 5 = 12.
                        sum += l - previous;
                        previous = l;
                    }
                    EXPECT_EQ(e.bytes.size(), sum);
                }
            }
}

// In JPEG 2000 a 0xFF byte may begin a marker, so a segment ending in one could form a marker with
// whatever follows it. A final 0xFF 0x7F is redundant as well: after 0xFF the next byte carries
// seven bits, and a decoder past the end of its data supplies those ones itself.
TEST_F(Tier1, OutputNeverEndsInAMarkerLikeSequence) {
    std::mt19937 rng(5);
    for (int round = 0; round < 100; ++round) {
        auto values = randomBlock(rng, 64, 12, 30);
        Encoded e = encode(values, 8, 8, round % 2 ? JP2_CB_TERMALL : 0, Orientation::HH);
        if (e.bytes.empty()) continue;
        EXPECT_NE(0xFF, e.bytes.back());
        if (e.bytes.size() >= 2) {
            EXPECT_FALSE(e.bytes[e.bytes.size() - 2] == 0xFF && e.bytes.back() == 0x7F);
        }
        // Covers the ends of the inner passes; the last byte of the output was tested above. A
        // pass may end at length 0 when no byte is out yet, and l - 1 would then wrap, hence the
        // guard.
        for (size_t i = 0; i + 1 < e.lengths.size(); ++i) {
            const uint64_t l = e.lengths[i];
            if (l > 0) {
                EXPECT_NE(0xFF, e.bytes[l - 1]) << "pass " << i;
            }
        }
    }
}

TEST_F(Tier1, PassCountsFollowTheBitplanes) {
    // Expected passes are 3p - 2 for p magnitude bits. 5 is binary 101, so 3 planes and 7 passes;
    // 2 has 2 planes and 4 passes; 255 has 8 planes and 22 passes. The sign adds no plane, so 1
    // and -1 agree.
    const struct {
        int64_t value;
        unsigned passes;
    } rows[] = {{0, 0}, {1, 1}, {-1, 1}, {5, 7}, {2, 4}, {-255, 22}};
    for (const auto& row : rows) {
        std::vector<int64_t> values(16, 0);
        values[5] = row.value;
        Encoded e = encode(values, 4, 4, 0, Orientation::LL);
        EXPECT_EQ(row.passes, e.lengths.size()) << row.value;
        if (row.passes == 0) {
            EXPECT_TRUE(e.bytes.empty());
        }
    }
}

TEST_F(Tier1, DistortionGrowsPassByPassWithTheBandWeight) {
    std::mt19937 rng(3);
    auto values = randomBlock(rng, 256, 8, 20);
    Encoded once = encode(values, 16, 16, 0, Orientation::HL, 1.0);
    Encoded twice = encode(values, 16, 16, 0, Orientation::HL, 2.0);
    ASSERT_FALSE(once.distortion.empty());
    // The sums are compared with the reversible tables that encode uses. Entries can be negative,
    // as refinement_irreversible[64] is -2048, so a growing total is a property of the tables and
    // data and not of the summing.
    for (size_t i = 1; i < once.distortion.size(); ++i)
        EXPECT_GE(once.distortion[i], once.distortion[i - 1]);
    for (size_t i = 0; i < once.distortion.size(); ++i)
        EXPECT_FLOAT_EQ(2 * once.distortion[i], twice.distortion[i]);
    // A single magnitude-1 sample: one cleanup pass worth sig_reversible[64] * 4^0.
    std::vector<int64_t> single(16, 0);
    single[0] = 1;
    Encoded one = encode(single, 4, 4, 0, Orientation::LL);
    ASSERT_EQ(1u, one.distortion.size());
    EXPECT_FLOAT_EQ(8192.0f, one.distortion[0]);
}

// Every mode switch, block shape (partial stripes, one-sample-wide and
// one-row blocks), sparsity, band, ROI shift and distortion table pair,
// checked by the test-side decoder, which has its own state table: the whole
// output decodes back to the samples, and each pass length but the last is a
// truncation point that decodes as the whole output up to that pass. Lengths
// grow pass by pass to the byte count; distortions are finite sums. A block
// whose distortions are not wanted codes the same bytes and lengths. An
// output area too small for the block says so and is never written past (the
// sanitizer sees to that); one that does not say so holds the same bytes.
TEST_F(Tier1, DecodesBackInEveryModeShapeAndBand) {
    const uint8_t styles[] = {0,
                              JP2_CB_RESET,
                              JP2_CB_TERMALL,
                              JP2_CB_CAUSAL,
                              JP2_CB_SEGMARK,
                              JP2_CB_RESET | JP2_CB_TERMALL,
                              JP2_CB_CAUSAL | JP2_CB_SEGMARK,
                              JP2_CB_RESET | JP2_CB_TERMALL | JP2_CB_CAUSAL | JP2_CB_SEGMARK};
    // The long shapes reach the JPEG 2000 limits for a code block, 1024 samples along a side and
    // 4096 in all. 3x1023 adds a partial stripe at the far end, since 1023 = 255 * 4 + 3.
    const struct {
        uint32_t w, h;
    } sizes[] = {{64, 64}, {1, 1},    {1, 9},    {9, 1},    {5, 6},
                 {17, 7},  {32, 128}, {1024, 4}, {4, 1024}, {3, 1023}};
    const struct { int maxBits, zeroShare; } fills[] = {{9, 60}, {3, 0}, {14, 95}, {20, 99}};
    // Indexed by the same number as zc_table, so the order must stay LL, HL, HH. LH is left out
    // because it shares table 0 with LL.
    const Orientation orientations[] = {Orientation::LL, Orientation::HL, Orientation::HH};
    std::mt19937 rng(2024);
    // The full-capacity output areas are made once: a fresh megabyte for every
    // block costs more than the coding. Each is exactly its capacity, so a
    // write past it still meets the sanitizer.
    constexpr uint64_t kFull = uint64_t{1} << 20;
    constexpr uint64_t kSmall = 13;
    // The second area takes the coding without distortions, so that it can be compared with the
    // first. It is not cleared between blocks and still holds the previous block's bytes when the
    // next is coded.
    std::vector<unsigned char> fullOut(kFull), fullBareOut(kFull);
    for (uint8_t style : styles)
        for (const auto& size : sizes)
            for (const auto& fill : fills) {
                // About one block in three is thinned right after this: samples stay where (i / 7)
                // % 5 is 0, which is 7 of every 35, such as indices 0 to 6 and 35 to 41. The
                // samples are derived afterwards, so they and the expected values agree.
                auto values = randomBlock(rng, size.w * size.h, fill.maxBits, fill.zeroShare);
                // Clustered content too: a band where significance spreads from a few seeds.
                if (rng() % 3 == 0)
                    for (size_t i = 0; i < values.size(); ++i)
                        if ((i / 7) % 5 != 0) values[i] = 0;
                std::vector<uint32_t> samples(values.size());
                for (size_t i = 0; i < values.size(); ++i)
                    samples[i] = static_cast<uint32_t>(std::llabs(values[i])) |
                                 (values[i] < 0 ? JP2_T1_SIGN_BIT : 0);
                const unsigned roi = rng() % 4 == 0 ? 3 : 0;
                if (roi) {
                    // The shift must move the magnitude alone, so the sign bit is masked off first
                    // and put back after. With a shift of 3, -5 becomes magnitude 40 with the sign
                    // still set.
                    for (auto& v : samples)
                        v = (v & JP2_T1_SIGN_BIT) | ((v & ~JP2_T1_SIGN_BIT) << roi);
                    // The expected values are scaled to match, because the decoder returns the
                    // shifted magnitudes. Multiplying gives the right result for negative values
                    // without left-shifting a negative number.
                    for (auto& v : values) v *= int64_t{1} << roi;
                }
                // Counted after the shift, so the extra planes are included: a block of 3
                // magnitude bits shifted by 3 has 6 planes and 16 passes.
                const unsigned p = JP2_T1_Count_Bitplanes(samples.data(), samples.size());
                const bool irreversible = rng() % 2;
                const unsigned table = rng() % 3;
                JP2_T1_Block_S block{
                    samples.data(),
                    size.w,
                    size.h,
                    p,
                    image->zc_table[table],
                    image->sign_table,
                    style,
                    0.75,
                    roi,
                    static_cast<unsigned>(rng() % 11),
                    irreversible ? mse.significance_irreversible : mse.significance_reversible,
                    irreversible ? mse.refinement_irreversible : mse.refinement_reversible};
                const unsigned total = p == 0 ? 0 : 3 * p - 2;
                const std::string where = "style " + std::to_string(style) + " " +
                                          std::to_string(size.w) + "x" + std::to_string(size.h) +
                                          " bits " + std::to_string(fill.maxBits);
                // The state words start as junk, and are filled with it again before each later
                // coding of this block, so the encoder has to set up its own state instead of
                // relying on zeroed memory.
                std::vector<uint16_t> state(JP2_T1_State_Words(size.w, size.h), 0xBEEF);
                JP2_T1_Work_S work{state.data(), state.size()};
                std::vector<JP2_Pass_Record_S> got(total + 1);
                std::fill(fullOut.begin(), fullOut.end(), 0xA5);
                bool overflow = true;
                const uint64_t bytes = _JP2_Code_CB_Encode_Block(&block, &work, fullOut.data(),
                                                                 kFull, got.data(), &overflow);
                ASSERT_FALSE(overflow) << where;
                ASSERT_EQ(0u, got[total].length) << where;
                ASSERT_EQ(0.0f, got[total].distortion) << where;
                if (total) ASSERT_EQ(bytes, got[0].length) << where;
                for (unsigned i = 0; i < total; ++i) {
                    // The records run from the last pass to the first, so going up the index the
                    // lengths may only stay or shrink, down to the 0 in got[total].
                    ASSERT_LE(got[i + 1].length, got[i].length) << where << " record " << i;
                    ASSERT_TRUE(std::isfinite(got[i].distortion)) << where << " record " << i;
                    ASSERT_GE(got[i].distortion, 0.0f) << where << " record " << i;
                }
                const std::vector<unsigned char> whole(fullOut.begin(),
                                                       fullOut.begin() + static_cast<long>(bytes));
                std::vector<uint64_t> lengths;
                for (unsigned i = 0; i < total; ++i) lengths.push_back(got[total - 1 - i].length);
                // The whole output decoded once, the values after each pass kept.
                std::vector<std::vector<int64_t>> afterPass;
                std::vector<jp2test::T1ReferenceDecoder::PassStart> starts;
                if (total) {
                    jp2test::T1ReferenceDecoder full(size.w, size.h, p, style, orientations[table]);
                    auto decoded = full.decode(whole, lengths, total, &afterPass, &starts);
                    ASSERT_EQ(values, decoded.values) << where;
                    ASSERT_TRUE(decoded.segmarkOk) << where;
                }

                // Without distortions wanted: the same bytes and lengths, distortions 0.
                JP2_T1_Block_S plain = block;
                plain.distortion = false;
                std::vector<JP2_Pass_Record_S> bare(total + 1);
                bool bareOverflow = true;
                std::fill(state.begin(), state.end(), 0xBEEF);
                ASSERT_EQ(bytes, _JP2_Code_CB_Encode_Block(&plain, &work, fullBareOut.data(), kFull,
                                                           bare.data(), &bareOverflow))
                    << where;
                ASSERT_FALSE(bareOverflow) << where;
                ASSERT_TRUE(std::equal(whole.begin(), whole.end(), fullBareOut.begin())) << where;
                for (unsigned i = 0; i <= total; ++i) {
                    ASSERT_EQ(got[i].length, bare[i].length) << where << " record " << i;
                    ASSERT_EQ(0.0f, bare[i].distortion) << where << " record " << i;
                }

                // An output area too small for the block.
                std::vector<unsigned char> smallOut(kSmall, 0xA5);
                std::vector<JP2_Pass_Record_S> cramped(total + 1);
                // Starts out false here, the opposite of the full-size codings, so the encoder has
                // to raise the flag itself for a block that does not fit.
                bool smallOverflow = false;
                std::fill(state.begin(), state.end(), 0xBEEF);
                const uint64_t smallBytes = _JP2_Code_CB_Encode_Block(
                    &block, &work, smallOut.data(), kSmall, cramped.data(), &smallOverflow);
                // The check runs one way. A block of more than 13 bytes must report overflow, but
                // a block that would fit may report it as well; the bytes are compared only when
                // no overflow was reported.
                if (bytes > kSmall) ASSERT_TRUE(smallOverflow) << where;
                if (!smallOverflow) {
                    ASSERT_EQ(bytes, smallBytes) << where;
                    ASSERT_TRUE(std::equal(whole.begin(), whole.end(), smallOut.begin())) << where;
                }

                // Moves on to the next block without trying cuts when every pass is terminated,
                // when there are fewer than two passes and so no inner truncation point, or when
                // the samples were shifted. Cuts under JP2_CB_TERMALL are tried in the first test.
                const bool exact = style & JP2_CB_TERMALL;
                if (exact || total < 2 || roi) continue;
                // Every pass but the last, cut where its length says.
                for (unsigned n = 1; n < total; ++n) {
                    std::vector<unsigned char> cut(
                        whole.begin(), whole.begin() + static_cast<long>(lengths[n - 1]));
                    jp2test::T1ReferenceDecoder b(size.w, size.h, p, style, orientations[table]);
                    ASSERT_EQ(afterPass[n - 1], b.decodeCut(cut, lengths, n, starts).values)
                        << where << " cut after pass " << n;
                }
            }
}

// Samples handed over in stripes with six bits below the magnitude code
// exactly the bits and pass lengths of their row-major whole magnitudes;
// only the distortion moves, to the table entry the fraction selects.
TEST_F(Tier1, StripesAndFractionBitsCodeTheSameBits) {
    const struct { uint32_t w, h; } sizes[] = {{64, 64}, {5, 6}, {17, 7}, {1, 9}, {32, 3}};
    std::mt19937 rng(77);
    for (const auto& size : sizes)
        for (uint8_t style : {uint8_t{0}, uint8_t{JP2_CB_CAUSAL | JP2_CB_TERMALL}}) {
            auto values = randomBlock(rng, size.w * size.h, 10, 40);
            std::vector<uint32_t> whole(values.size());
            const uint32_t stripes = (size.h + 3) / 4;
            // Sized in whole stripes, so a 5x6 block takes 2 * 4 * 5 = 40 entries for its 30
            // samples. The entries for rows below the block stay 0.
            std::vector<uint32_t> fine(uint64_t{stripes} * 4 * size.w, 0);
            for (uint32_t y = 0; y < size.h; ++y)
                for (uint32_t x = 0; x < size.w; ++x) {
                    const int64_t v = values[uint64_t{y} * size.w + x];
                    const auto m = static_cast<uint32_t>(std::llabs(v));
                    const uint32_t sign = v < 0 ? JP2_T1_SIGN_BIT : 0;
                    whole[uint64_t{y} * size.w + x] = m | sign;
                    // Within a stripe the four samples of a column lie together, column after
                    // column. In a block 5 wide, x = 2, y = 5 goes to 4 * (1 * 5 + 2) + 1 = 29,
                    // against 27 in row-major order. The magnitude moves up six bits with a random
                    // fraction below it: 3 becomes something from 192 to 255.
                    fine[4 * (uint64_t{y / 4} * size.w + x) + y % 4] = (m << 6 | rng() % 64) | sign;
                }
            const unsigned p = JP2_T1_Count_Bitplanes(whole.data(), whole.size());
            // The third argument leaves the six fraction bits out of the count. Without it a zero
            // sample with a nonzero fraction would seem to have planes of its own.
            ASSERT_EQ(p, JP2_T1_Count_Bitplanes(fine.data(), fine.size(), 6));
            if (p == 0) continue;
            const unsigned total = 3 * p - 2;
            JP2_T1_Block_S block{whole.data(),
                                 size.w,
                                 size.h,
                                 p,
                                 image->zc_table[1],
                                 image->sign_table,
                                 style,
                                 0.5,
                                 0,
                                 10,
                                 mse.significance_irreversible,
                                 mse.refinement_irreversible};
            JP2_T1_Block_S striped = block;
            striped.samples = fine.data();
            striped.fraction_bits = 6;
            striped.stripes = true;
            std::vector<uint16_t> state(JP2_T1_State_Words(size.w, size.h));
            JP2_T1_Work_S work{state.data(), state.size()};
            std::vector<JP2_Pass_Record_S> want(total + 1), got(total + 1);
            std::vector<unsigned char> a(1 << 16), b(1 << 16);
            bool overflow = false;
            const uint64_t wantBytes = _JP2_Code_CB_Encode_Block(&block, &work, a.data(), a.size(),
                                                                 want.data(), &overflow);
            // The striped coder gets only the state words it needs.
            JP2_T1_Work_S small{state.data(), JP2_T1_State_Words_Only(size.w, size.h)};
            const uint64_t gotBytes = _JP2_Code_CB_Encode_Block(&striped, &small, b.data(),
                                                                b.size(), got.data(), &overflow);
            ASSERT_EQ(wantBytes, gotBytes) << size.w << "x" << size.h;
            EXPECT_TRUE(std::equal(a.begin(), a.begin() + static_cast<long>(wantBytes), b.begin()));
            for (unsigned i = 0; i <= total; ++i) EXPECT_EQ(want[i].length, got[i].length) << i;
        }
    // One sample of magnitude 1 + 37/64: its cleanup pass removes the
    // significance entry of d = 101/64, not that of d = 1.
    std::vector<uint32_t> one(16, 0);
    // 101 in units of 1/64. Shifted down by six it is 1, hence the single bit-plane given in the
    // block below and one cleanup pass. In the striped layout index 5 is column 1, row 1.
    one[5] = 64 + 37;
    JP2_T1_Block_S block{one.data(),
                         4,
                         4,
                         1,
                         image->zc_table[0],
                         image->sign_table,
                         0,
                         1.0,
                         0,
                         10,
                         mse.significance_irreversible,
                         mse.refinement_irreversible};
    block.fraction_bits = 6;
    block.stripes = true;
    std::vector<uint16_t> state(JP2_T1_State_Words(4, 4));
    JP2_T1_Work_S work{state.data(), state.size()};
    // One pass and the end record.
    JP2_Pass_Record_S records[2];
    std::vector<unsigned char> out(64);
    bool overflow = false;
    _JP2_Code_CB_Encode_Block(&block, &work, out.data(), out.size(), records, &overflow);
    // With weight 1 and the sample in the lowest plane nothing scales the table entry, so the
    // distortion is entry 101 itself.
    EXPECT_FLOAT_EQ(static_cast<float>(mse.significance_irreversible[101]), records[0].distortion);
}

// A slope floor ends a block after a whole bit-plane, with the records and
// bytes of the passes coded so far a valid truncation of the full coding,
// and only where no later truncation point of the full coding reaches the
// floor from the last point that did.
TEST_F(Tier1, SlopeFloorStopsOnlyWhereNothingBelowReachesIt) {
    std::mt19937 rng(31);
    unsigned stopped = 0;
    for (int trial = 0; trial < 40; ++trial) {
        const uint32_t w = 32, h = 32;
        auto values = randomBlock(rng, w * h, 12, 30 + trial);
        std::vector<uint32_t> samples(values.size());
        for (size_t i = 0; i < values.size(); ++i)
            samples[i] = static_cast<uint32_t>(std::llabs(values[i])) |
                         (values[i] < 0 ? JP2_T1_SIGN_BIT : 0);
        const unsigned p = JP2_T1_Count_Bitplanes(samples.data(), samples.size());
        ASSERT_GT(p, 2u);
        const unsigned total = 3 * p - 2;
        JP2_T1_Block_S block{samples.data(),
                             w,
                             h,
                             p,
                             image->zc_table[2],
                             image->sign_table,
                             0,
                             1.0,
                             0,
                             10,
                             mse.significance_irreversible,
                             mse.refinement_irreversible};
        std::vector<uint16_t> state(JP2_T1_State_Words(w, h));
        JP2_T1_Work_S work{state.data(), state.size()};
        std::vector<JP2_Pass_Record_S> full(total + 1), part(total + 1);
        std::vector<unsigned char> all(1 << 16), cut(1 << 16);
        bool overflow = false;
        unsigned coded = 0;
        // With a floor of 0 the coding runs through all the passes, as the next check confirms,
        // and gives the full records that the shortened coding is measured against.
        _JP2_Code_CB_Encode_Block_Above(&block, &work, all.data(), all.size(), full.data(), 0.0,
                                        &coded, &overflow);
        ASSERT_EQ(total, coded);
        // A floor between the slopes of the first and the last pass.
        const double first =
            full[total - 1].distortion / static_cast<double>(full[total - 1].length);
        // The divisor runs from 2 to 4096 and then repeats: trial 0 halves the first pass's slope,
        // trial 11 divides it by 4096, trial 12 halves it again. The blocks thus stop at varied
        // depths.
        const double floor = first / std::pow(2.0, 1 + trial % 12);
        const uint64_t bytes = _JP2_Code_CB_Encode_Block_Above(
            &block, &work, cut.data(), cut.size(), part.data(), floor, &coded, &overflow);
        ASSERT_GE(coded, 1u);
        // Cleanup passes are numbers 1, 4, 7 and so on, so a coding that stops after a whole
        // bit-plane leaves a remainder of 1.
        ASSERT_EQ(1u, coded % 3) << "stops after a cleanup pass";
        // The records of a shortened coding are packed to the passes coded: the end record sits at
        // part[coded], not part[total], and part[0] is the last pass coded.
        EXPECT_EQ(0u, part[coded].length);
        EXPECT_EQ(bytes, part[0].length);
        std::vector<uint64_t> lengths;
        // The two record arrays have different lengths, so each is counted back from its own end.
        // With 10 passes in full and 4 coded, the first pass is full[9] and part[3].
        for (unsigned i = 0; i < coded; ++i) {
            // Pass i of both codings: the same distortion; the same length but
            // for the last, which ends where the shorter coding was flushed.
            EXPECT_EQ(full[total - 1 - i].distortion, part[coded - 1 - i].distortion);
            if (i + 1 < coded) EXPECT_EQ(full[total - 1 - i].length, part[coded - 1 - i].length);
            lengths.push_back(part[coded - 1 - i].length);
        }
        jp2test::T1ReferenceDecoder a(w, h, p, 0, Orientation::HH), b(w, h, p, 0, Orientation::HH);
        std::vector<uint64_t> fullLengths;
        for (unsigned i = 0; i < total; ++i) fullLengths.push_back(full[total - 1 - i].length);
        std::vector<unsigned char> mine(cut.begin(), cut.begin() + static_cast<long>(bytes));
        std::vector<unsigned char> theirs(all.begin(), all.end());
        EXPECT_EQ(a.decode(theirs, fullLengths, coded).values,
                  b.decode(mine, lengths, coded).values);
        if (coded == total) continue;
        ++stopped;
        // From the last point of the full coding that reached the floor, no
        // later point does.
        double keptD = 0, keptR = 0;
        for (unsigned i = 0; i < total; ++i) {
            const double d = full[total - 1 - i].distortion;
            const auto r = static_cast<double>(full[total - 1 - i].length);
            // A point counts if it lowers the error further and either costs no more bytes or
            // gains at least floor per added byte. With floor 10 and the last kept point at D =
            // 100, R = 5, a point at 130, 7 is kept as 30 >= 20, and one at 110, 7 is not.
            // Multiplying avoids dividing by a zero byte difference.
            if (d > keptD && (r <= keptR || d - keptD >= floor * (r - keptR))) {
                EXPECT_LT(i, coded) << "a pass past the stop reaches the floor, trial " << trial;
                // The reference point moves only when a point is kept, so the gains of passes that
                // fell short add up, and a later pass can still reach the floor together with
                // them.
                keptD = d;
                keptR = r;
            }
        }
    }
    // The slope check above runs only for blocks that stopped early. If few did, the test would
    // pass while checking little, so more than 10 of the 40 trials must stop.
    EXPECT_GT(stopped, 10u) << "the floors chosen should stop most blocks early";
}

// Indices are in 1/64 units, so 64 stands for 1.0. The reversible significance values equal twice
// the index squared: 2 * 127 * 127 = 32258, and 0 at index 0. The irreversible entry at 64 is
// lower, 6144 against 8192, and a refinement entry can be negative, so the tables need a signed
// type.
TEST(JP2RateDistortion, MseTablesHoldTheStatedValues) {
    JP2_MSE_Tables_S t;
    JP2_Rate_Dist_Init_MSE_LUTs(&t);
    EXPECT_EQ(6144, t.significance_irreversible[64]);
    EXPECT_EQ(-2048, t.refinement_irreversible[64]);
    EXPECT_EQ(32258, t.significance_reversible[127]);
    EXPECT_EQ(8192, t.refinement_reversible[0]);
    EXPECT_EQ(0, t.significance_reversible[0]);
}

}  // namespace

}  // namespace tier1_encoder_test
