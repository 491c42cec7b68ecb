// Each wider table of sample kernels against the scalar reference, on random
// 16-bit values with the extremes that wrap, at every length around the
// vector width (so every tail runs) and at unaligned starts, in place as
// the decoder calls them.
#include "transform/sample_kernels.h"

#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace sample_kernels_test {

namespace {

using Samples = std::vector<int16_t>;
using Bytes = std::vector<unsigned char>;

// An entry is null where its instruction set is not available, and the tests then skip it. A new
// table added here is covered by all the comparisons below.
const JP2_Sample_Kernels_S* widerTables[] = {JP2_Sample_Kernels_Avx2()};

// Mostly small values as real bands hold, some anywhere, some at the ends.
Samples randomSamples(std::mt19937& rng, size_t n) {
    // Besides the type's limits, 16384 and -16385 are values whose doubles, 32768 and -32770, just
    // leave the 16-bit range.
    static const int16_t edges[] = {0, -1, 1, 32767, -32768, 32766, -32767, 16384, -16385};
    Samples v(n);
    for (auto& s : v) {
        // One sample in eight is an edge value, two are anywhere in 16 bits, and five lie in
        // -512..511.
        const unsigned pick = rng() % 8;
        s = pick == 0  ? edges[rng() % std::size(edges)]
            : pick < 3 ? static_cast<int16_t>(rng())
                       : static_cast<int16_t>(static_cast<int>(rng() % 1024) - 512);
    }
    return v;
}

using Unlift = void (*)(int16_t*, const int16_t*, const int16_t*, const int16_t*, uint64_t);

// Runs both functions on the same input, first in place and then into a separate row. Whole
// vectors are compared, so a write in front of `start` shows up as well as a wrong sample.
void expectSameUnlift(Unlift wide, Unlift reference, const char* what) {
    std::mt19937 rng(11);
    // An AVX2 register holds 16 of these samples, so lengths 0 to 79 meet each tail length five
    // times. A start of 1 or 2 shifts the rows by 2 or 4 bytes.
    for (uint64_t n = 0; n < 80; ++n) {
        for (uint64_t start = 0; start < 3; ++start) {
            const Samples c = randomSamples(rng, n + start), a = randomSamples(rng, n + start),
                          b = randomSamples(rng, n + start);
            Samples got = c, want = c;
            wide(got.data() + start, got.data() + start, a.data() + start, b.data() + start, n);
            reference(want.data() + start, want.data() + start, a.data() + start, b.data() + start,
                      n);
            ASSERT_EQ(got, want) << what << ", " << n << " samples from " << start;
            Samples out(n + start, 7), wantOut(n + start, 7);
            wide(out.data() + start, c.data() + start, a.data() + start, b.data() + start, n);
            reference(wantOut.data() + start, c.data() + start, a.data() + start, b.data() + start,
                      n);
            ASSERT_EQ(out, wantOut) << what << " into another row, " << n << " samples";
        }
    }
}

// Sixteen formats, ordered by depth with unsigned before signed: index 2 * (depth - 1), plus 1 if
// signed.
std::vector<JP2_Sample_Format_S> byteFormats() {
    std::vector<JP2_Sample_Format_S> formats;
    for (unsigned depth = 1; depth <= 8; ++depth)
        for (bool isSigned : {false, true}) formats.push_back({depth, isSigned, 2, false});
    return formats;
}

}  // namespace

TEST(SampleKernels, TheScalarTableIsTheReference) {
    EXPECT_STREQ(JP2_Sample_Kernels_Scalar()->name, "scalar");
    const JP2_Sample_Kernels_S* chosen = JP2_Sample_Kernels();
    EXPECT_TRUE(chosen == JP2_Sample_Kernels_Scalar() || chosen == JP2_Sample_Kernels_Avx2());
    // The same pointer must come back on a second call, so callers see one table throughout.
    EXPECT_EQ(JP2_Sample_Kernels(), chosen) << "chosen once";
}

TEST(SampleKernels, ScalarStepsAreTheLiftingFormulas) {
    const JP2_Sample_Kernels_S* k = JP2_Sample_Kernels_Scalar();
    // The third and fourth columns need a + b in more than 16 bits. For 32767 the sum 65534 halves
    // to 32767, and 32767 + 32767 wraps to -2; a sum wrapped beforehand would halve to -1 and give
    // 32766.
    const int16_t c[] = {10, 10, 32767, -32768, 0}, a[] = {3, -3, 32767, -32768, -1},
                  b[] = {4, -4, 32767, -32768, 0};
    int16_t high[5], low[5];
    k->unlift53_high(high, c, a, b, 5);
    k->unlift53_low(low, c, a, b, 5);
    const int16_t wantHigh[] = {13, 6, -2, 0, -1};        // + floor(7/2), + floor(-7/2), wraps
    // The low step subtracts floor((a + b + 2) / 4). The divisions round towards minus infinity:
    // -5/4 gives -2, so 10 becomes 12, where truncation would give 11.
    const int16_t wantLow[] = {8, 12, 16383, -16384, 0};  // - floor(9/4), - floor(-5/4)
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(high[i], wantHigh[i]) << i;
        EXPECT_EQ(low[i], wantLow[i]) << i;
    }
}

TEST(SampleKernels, WiderTablesUnliftAsTheReference) {
    for (const JP2_Sample_Kernels_S* k : widerTables) {
        if (!k) continue;
        SCOPED_TRACE(k->name);
        expectSameUnlift(k->unlift53_high, JP2_Sample_Kernels_Scalar()->unlift53_high, "high");
        expectSameUnlift(k->unlift53_low, JP2_Sample_Kernels_Scalar()->unlift53_low, "low");
    }
}

TEST(SampleKernels, ScalarReversibleRowIsTheDequantisation) {
    // The top bit is the sign and the rest a magnitude of 2q + 1, so 11 gives 5, and with the sign
    // bit -5. 0x7FFFFFFF holds 0x3FFFFFFF, whose low 16 bits read as -1; 0x20001 holds 0x10000,
    // whose low 16 bits are 0.
    const uint32_t words[] = {0,           1,           11,       0x80000000u | 11,
                              0x7FFFFFFFu, 0xFFFFFFFFu, 0x20001u, 0x80020001u};
    const int16_t want[] = {0, 0, 5, -5, -1, 1, 0, 0};  // 2q + 1 holds q; 16 bits kept
    int16_t got[8];
    JP2_Sample_Kernels_Scalar()->reversible_row(words, 8, got);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], want[i]) << i;
}

TEST(SampleKernels, WiderTablesDequantiseReversibleRowsAsTheReference) {
    std::mt19937 rng(14);
    for (const JP2_Sample_Kernels_S* k : widerTables) {
        if (!k) continue;
        SCOPED_TRACE(k->name);
        for (uint64_t n = 0; n < 80; ++n) {
            std::vector<uint32_t> words(n + 1);
            for (auto& w : words) {
                // A quarter of the words are arbitrary, a quarter have the largest magnitude with
                // either sign, and half have a magnitude below 4096.
                const unsigned pick = rng() % 4;
                w = pick == 0   ? static_cast<uint32_t>(rng())
                    : pick == 1 ? (rng() & 0x80000000u) | 0x7FFFFFFFu
                                : (rng() & 0x80000000u) | (rng() % 4096);
            }
            // One spare sample on each side of the n written ones keeps the value 3, so a write
            // outside the row makes the vectors differ.
            Samples got(n + 2, 3), want(n + 2, 3);
            k->reversible_row(words.data() + 1, n, got.data() + 1);
            JP2_Sample_Kernels_Scalar()->reversible_row(words.data() + 1, n, want.data() + 1);
            ASSERT_EQ(got, want) << n << " words";
        }
    }
}

TEST(SampleKernels, WiderTablesInterleaveAsTheReference) {
    std::mt19937 rng(12);
    for (const JP2_Sample_Kernels_S* k : widerTables) {
        if (!k) continue;
        SCOPED_TRACE(k->name);
        for (uint64_t n = 0; n < 80; ++n) {
            const Samples a = randomSamples(rng, n + 1), b = randomSamples(rng, n + 1);
            // n pairs fill 2n samples starting at index 1, leaving one guard sample before them
            // and two after.
            Samples got(2 * n + 3, 5), want(2 * n + 3, 5);
            k->interleave(a.data() + 1, b.data() + 1, n, got.data() + 1);
            JP2_Sample_Kernels_Scalar()->interleave(a.data() + 1, b.data() + 1, n, want.data() + 1);
            ASSERT_EQ(got, want) << n << " pairs";
        }
    }
}

TEST(SampleKernels, WiderTablesWriteTheReferencesColourBytes) {
    std::mt19937 rng(13);
    const std::vector<JP2_Sample_Format_S> formats = byteFormats();
    for (const JP2_Sample_Kernels_S* k : widerTables) {
        if (!k) continue;
        SCOPED_TRACE(k->name);
        for (size_t f = 0; f < formats.size(); ++f) {
            // Offsets 3 and 7 are odd, so the second and third components have the opposite
            // signedness to the first. For f = 0 that is unsigned 1-bit, signed 2-bit and signed
            // 4-bit. As f runs over the list, each format visits each position.
            const JP2_Sample_Format_S* three[3] = {&formats[f], &formats[(f + 3) % formats.size()],
                                                   &formats[(f + 7) % formats.size()]};
            // Checked first, as the byte kernels are meant for formats that pass this test.
            for (const JP2_Sample_Format_S* one : three)
                ASSERT_TRUE(JP2_Format_Fusable_Bytes(one, false));
            // Lengths just below, at and above 16 and 32, where whole vectors begin and end, plus
            // two longer rows with a tail.
            for (uint64_t n : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 100u, 301u}) {
                const Samples y = randomSamples(rng, n), cb = randomSamples(rng, n),
                              cr = randomSamples(rng, n);
                // The extra byte at the end holds 9 in both buffers, so running one byte past the
                // row is noticed.
                std::vector<Bytes> got(3, Bytes(n + 1, 9)), want(3, Bytes(n + 1, 9));
                unsigned char* const gotOut[3] = {got[0].data(), got[1].data(), got[2].data()};
                unsigned char* const wantOut[3] = {want[0].data(), want[1].data(), want[2].data()};
                k->rct_bytes(y.data(), cb.data(), cr.data(), n, three, gotOut);
                JP2_Sample_Kernels_Scalar()->rct_bytes(y.data(), cb.data(), cr.data(), n, three,
                                                       wantOut);
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(got[c], want[c])
                        << "component " << c << ", formats from " << f << ", " << n << " samples";
            }
        }
    }
}

}  // namespace sample_kernels_test
