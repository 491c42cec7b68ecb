// The decoder's fast paths against its plain ones, which decode a sample at
// a time: the stripe tier-1 decoder, the dequantisation by block kind and the
// fused colour transform, level shift and cast must hand the caller the very
// bytes the plain paths do. On the conformance streams (odd sizes, signed
// and deep samples, every progression) and on a real scan coded by
// opj_compress under each code-block style, whole, reduced and for a region;
// and the kernels alone on the values real streams rarely reach.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "byte_source.h"
#include "coding/tier1_decoder.h"
#include "decompress/decoder_tile.h"
#include "decompress/decompress_handle.h"
#include "jp2/jp2.h"
#include "test_support.h"
#include "transform/output_stage.h"

namespace {

using Bytes = std::vector<unsigned char>;
using paperon::test::CommandResult;
using paperon::test::hasTool;
using paperon::test::readFile;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;

// Every line the decoder hands out, in order: where it goes and its bytes.
struct LineLog {
    Bytes bytes;
    uint64_t lines = 0;
    std::vector<unsigned> sampleBytes;  // by component
};

long logLine(const unsigned char* samples, uint16_t component, uint64_t row, uint64_t first,
             uint64_t count, void* param) {
    auto* log = static_cast<LineLog*>(param);
    const uint64_t head[4] = {component, row, first, count};
    const auto* h = reinterpret_cast<const unsigned char*>(head);
    log->bytes.insert(log->bytes.end(), h, h + sizeof head);
    const unsigned size = component < log->sampleBytes.size() ? log->sampleBytes[component] : 4;
    log->bytes.insert(log->bytes.end(), samples, samples + count * size);
    ++log->lines;
    return 0;
}

struct Decoded {
    long status = 0;
    LineLog log;
};

// One decode at 1/2^reduce of the region (all zero: the whole image),
// through the plain paths or the fast ones.
Decoded decode(const Bytes& file, bool plain, unsigned reduce, JP2_Region_S region) {
    Decoded d;
    JP2_Decompress_Handle h = nullptr;
    paperon::test::ByteSource source(file);
    d.status = JP2_Decompress_Start(&h, nullptr, nullptr, nullptr, nullptr,
                                    paperon::test::ByteSource::read, &source);
    if (d.status != 0) return d;
    h->plain_paths = plain ? 1 : 0;
    h->t1->reference = plain;
    if (reduce > 0)
        d.status = JP2_Decompress_SetProp(h, JP2_PROP_REDUCE, JP2_Property_Value{1} << reduce);
    JP2_Property_Value components = 0;
    if (d.status == 0) d.status = JP2_Decompress_GetProp(h, JP2_PROP_COMPONENTS, &components, 0, 0);
    for (JP2_Property_Value c = 0; d.status == 0 && c < components; ++c) {
        JP2_Property_Value depth = 0;
        d.status = JP2_Decompress_GetProp(h, JP2_PROP_BIT_DEPTH, &depth, 0, static_cast<long>(c));
        d.log.sampleBytes.push_back(depth <= 8 ? 1 : (depth <= 16 ? 2 : 4));
    }
    if (d.status == 0)
        d.status = JP2_Decompress_SetProp(h, JP2_PROP_DECODED_LINE_CALLBACK,
                                          reinterpret_cast<JP2_Property_Value>(&logLine));
    if (d.status == 0)
        d.status = JP2_Decompress_SetProp(h, JP2_PROP_DECODED_LINE_PARAM,
                                          reinterpret_cast<JP2_Property_Value>(&d.log));
    if (d.status == 0) d.status = JP2_Decompress_Region(h, region);
    JP2_Decompress_End(h);
    return d;
}

// The fast decode equals the plain one, line for line and byte for byte.
void expectSameDecode(const Bytes& file, unsigned reduce, JP2_Region_S region) {
    SCOPED_TRACE("reduce " + std::to_string(reduce) + ", region " + std::to_string(region.x0) +
                 ".." + std::to_string(region.x1) + " x " + std::to_string(region.y0) + ".." +
                 std::to_string(region.y1));
    const Decoded plain = decode(file, true, reduce, region);
    const Decoded fast = decode(file, false, reduce, region);
    EXPECT_EQ(plain.status, fast.status);
    EXPECT_EQ(plain.log.lines, fast.log.lines);
    EXPECT_GT(fast.log.lines, 0u) << "status " << fast.status;
    ASSERT_EQ(plain.log.bytes.size(), fast.log.bytes.size());
    EXPECT_TRUE(plain.log.bytes == fast.log.bytes);
}

// A region off the origin, a quarter of the image each way (at 1/2 scale).
JP2_Region_S innerRegion(const Bytes& file) {
    JP2_Decompress_Handle h = nullptr;
    paperon::test::ByteSource source(file);
    JP2_Property_Value w = 0, hgt = 0;
    if (JP2_Decompress_Start(&h, nullptr, nullptr, nullptr, nullptr,
                             paperon::test::ByteSource::read, &source) == 0) {
        JP2_Decompress_GetProp(h, JP2_PROP_WIDTH, &w, 0, 0);
        JP2_Decompress_GetProp(h, JP2_PROP_HEIGHT, &hgt, 0, 0);
    }
    JP2_Decompress_End(h);
    const uint64_t x = static_cast<uint64_t>(w), y = static_cast<uint64_t>(hgt);
    return {x / 10, x / 10 + x / 4 + 1, y / 7, y / 7 + y / 4 + 1};
}

TEST(PlainPaths, ConformanceStreamsDecodeAlike) {
    const auto input = paperon::test::testdata("jpeg2000-conformance") / "input";
    if (!std::filesystem::exists(input)) GTEST_SKIP() << "conformance streams missing";
    unsigned streams = 0;
    for (const auto& entry : std::filesystem::directory_iterator(input)) {
        if (entry.path().extension() != ".j2k") continue;
        SCOPED_TRACE(entry.path().filename().string());
        const Bytes file = readFile(entry.path());
        expectSameDecode(file, 0, {0, 0, 0, 0});
        // A region at the first reduction: windowed bands, fewer levels.
        expectSameDecode(file, 1, innerRegion(file));
        ++streams;
    }
    EXPECT_GE(streams, 20u);
}

struct Style {
    const char* name;
    const char* options;  // opj_compress
};

// Code-block styles (bypass 1, reset 2, termination on each pass 4,
// vertically causal 8, predictable termination 16, segmentation symbols 32)
// under both transforms, layers, odd offsets and tiles.
const Style kStyles[] = {
    {"lossless", "-n 4"},
    {"9/7 1:20 tiled, odd offset", "-n 3 -I -r 20 -t 96,80 -d 3,5"},
    {"bypass and reset, 9/7 layers", "-n 4 -I -b 32,32 -M 3 -r 40,10"},
    {"each pass terminated, 5/3 layers", "-n 4 -b 64,32 -M 4 -r 30,8"},
    {"vertically causal, 9/7", "-n 3 -I -b 16,64 -M 8 -r 12"},
    {"segmentation symbols, predictable", "-n 4 -b 32,64 -M 48 -r 15"},
    {"all styles, 9/7 layers", "-n 5 -I -b 32,32 -M 63 -r 25,6,2"},
};

// A colour receipt scan at an eighth of its size (319 x 439), as djpeg
// gives it, coded by OpenJPEG under each style.
TEST(PlainPaths, ScanUnderEveryCodeBlockStyleDecodesAlike) {
    if (!hasTool("djpeg") || !hasTool("opj_compress"))
        GTEST_SKIP() << "djpeg or opj_compress missing";
    ScopedTempDir dir;
    const std::string ppm = dir.file("scan.ppm");
    const std::string scan =
        (paperon::test::testdata() / "scans" / "dev05_receipt_mediamarkt_14052020.jpg").string();
    const CommandResult cut = runCommand("djpeg -scale 1/8 -pnm -outfile " + ppm + " " + scan);
    ASSERT_EQ(0, cut.exitCode) << cut.output;
    for (const Style& s : kStyles) {
        SCOPED_TRACE(s.name);
        const std::string j2k = dir.file("scan.j2k");
        const CommandResult made =
            runCommand("opj_compress -i " + ppm + " -o " + j2k + " " + std::string(s.options));
        ASSERT_EQ(0, made.exitCode) << made.output;
        const Bytes file = readFile(j2k);
        expectSameDecode(file, 0, {0, 0, 0, 0});
        expectSameDecode(file, 2, {0, 0, 0, 0});
        expectSameDecode(file, 0, {41, 203, 77, 190});
    }
}

// ---- the kernels alone ------------------------------------------------------

// Words as tier-1 leaves them: sign bit and magnitude, the edges included.
std::vector<uint32_t> blockWords(unsigned seed, size_t count) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> w(count);
    const uint32_t edges[] = {0,           1,           2,           3,
                              0x80000000u, 0x80000001u, 0x7FFFFFFFu, 0xFFFFFFFFu,
                              0x40000000u, 0xC0000000u, 0x00010000u, 0x8000FFFFu};
    for (size_t i = 0; i < count; ++i) {
        if (i < std::size(edges)) {
            w[i] = edges[i];
            continue;
        }
        const unsigned bits = rng() % 32;  // magnitudes of every size
        const uint32_t magnitude = bits == 0 ? 0 : (rng() & ((uint32_t{1} << bits) - 1));
        w[i] = magnitude | ((rng() & 1) ? 0x80000000u : 0);
    }
    return w;
}

struct DequantCase {
    const char* name;
    bool reversible;
    int path;
    float step;
    double weight;
    unsigned roi_shift;
};

TEST(PlainPaths, DequantisationEqualsThePlainOne) {
    const DequantCase cases[] = {
        {"5/3 short", true, JP2_WAVELET_53_SHORT, 1.0f, 1.0, 0},
        {"5/3 long with ROI shift", true, JP2_WAVELET_53_LONG, 1.0f, 1.0, 5},
        {"9/7 float", false, JP2_WAVELET_97_FLOAT, 0.0123f, 0.37, 0},
        {"9/7 float, ROI shift", false, JP2_WAVELET_97_FLOAT, 7.5f, 2.25, 3},
        {"9/7 float, ROI shift past 30", false, JP2_WAVELET_97_FLOAT, 1.5f, 1.0, 31},
        // Products beyond the clamp's bounds: the clamped loop.
        {"9/7 float, clamped", false, JP2_WAVELET_97_FLOAT, 2.0f, 1.0e35, 0},
        {"9/7 float, infinite weight", false, JP2_WAVELET_97_FLOAT, 1.0f,
         std::numeric_limits<double>::infinity(), 0},
        {"9/7 fixed", false, JP2_WAVELET_97_FIXED, 0.031f, 1.7, 0},
        {"9/7 fixed, huge step", false, JP2_WAVELET_97_FIXED, 3.0e9f, 1.0e3, 2},
    };
    constexpr uint64_t kWidth = 37, kHeight = 23, kStride = 41;
    for (const DequantCase& c : cases) {
        SCOPED_TRACE(c.name);
        JP2_Band_S band{};
        band.step = c.step;
        const std::vector<uint32_t> words = blockWords(11, kStride * kHeight);
        std::vector<uint32_t> plain = words, fast = words;
        JP2_Dequant_Block_Reference(plain.data(), kWidth, kHeight, kStride, &band, c.reversible,
                                    c.path, c.weight, c.roi_shift);
        JP2_Dequant_Block(fast.data(), kWidth, kHeight, kStride, &band, c.reversible, c.path,
                          c.weight, c.roi_shift);
        for (uint64_t i = 0; i < plain.size(); ++i) {
            ASSERT_EQ(plain[i], fast[i]) << "word " << i << " was " << words[i];
            if (i % kStride >= kWidth) ASSERT_EQ(words[i], fast[i]) << "beyond the block";
        }
    }
}

// Fusable formats: 1 to 8 bits, either sign, any guard bits.
std::vector<JP2_Sample_Format_S> fusableFormats() {
    std::vector<JP2_Sample_Format_S> f;
    for (unsigned depth : {1u, 5u, 8u})
        for (bool isSigned : {false, true})
            for (unsigned guard : {0u, 2u, 7u}) f.push_back({depth, isSigned, guard, false});
    return f;
}

// The separate passes: the inverse transform in place, the shift of each
// component and the 1-byte cast.
template <typename T, typename Transform, typename Shift>
std::vector<Bytes> separatePasses(std::vector<T> c0, std::vector<T> c1, std::vector<T> c2,
                                  const JP2_Sample_Format_S* const formats[3], Transform transform,
                                  Shift shift) {
    const uint64_t n = c0.size();
    transform(c0.data(), c1.data(), c2.data(), n);
    std::vector<Bytes> out(3, Bytes(n));
    const std::vector<T>* lines[3] = {&c0, &c1, &c2};
    for (int k = 0; k < 3; ++k) {
        std::vector<int32_t> shifted(n);
        shift(lines[k]->data(), n, formats[k], shifted.data());
        JP2_Format_Cast(shifted.data(), n, 1, false, out[k].data());
    }
    return out;
}

TEST(PlainPaths, FusedColourOutputEqualsTheSeparatePasses) {
    std::mt19937 rng(5);
    constexpr uint64_t kCount = 301;
    const std::vector<JP2_Sample_Format_S> formats = fusableFormats();
    for (size_t a = 0; a < formats.size(); ++a) {
        // Each component its own format, so mixed formats are covered.
        const JP2_Sample_Format_S* f[3] = {&formats[a], &formats[(a + 5) % formats.size()],
                                           &formats[(a + 11) % formats.size()]};
        ASSERT_TRUE(JP2_Format_Fusable_Bytes(f[0], true));
        SCOPED_TRACE("formats " + std::to_string(a));

        // Floats at the scale of each depth, plus what damaged data makes.
        std::vector<float> y(kCount), cb(kCount), cr(kCount);
        const float specials[] = {0.0f,
                                  -0.0f,
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(),
                                  std::numeric_limits<float>::quiet_NaN(),
                                  3.0e38f,
                                  -3.0e38f,
                                  1.0e-40f};
        for (uint64_t i = 0; i < kCount; ++i) {
            const double scale = std::ldexp(1.0, static_cast<int>(rng() % 34));
            y[i] = static_cast<float>((static_cast<double>(rng()) / 4294967296.0 - 0.5) * scale);
            cb[i] = static_cast<float>((static_cast<double>(rng()) / 4294967296.0 - 0.5) * scale);
            cr[i] =
                i < std::size(specials)
                    ? specials[i]
                    : static_cast<float>((static_cast<double>(rng()) / 4294967296.0 - 0.5) * scale);
        }
        const std::vector<Bytes> plain =
            separatePasses(y, cb, cr, f, JP2_Format_Inverse_ICT_Float, JP2_Format_Shift_Float);
        std::vector<Bytes> fused(3, Bytes(kCount));
        unsigned char* out[3] = {fused[0].data(), fused[1].data(), fused[2].data()};
        JP2_Format_ICT_Bytes_Float(y.data(), cb.data(), cr.data(), kCount, f, out);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(plain[k], fused[k]) << "float component " << k;

        // 16-bit integers of every value, wrapping in the transform included.
        std::vector<int16_t> s0(kCount), s1(kCount), s2(kCount);
        const int16_t edges[] = {0, -1, 32767, -32768, 255, 256, -129, 128};
        for (uint64_t i = 0; i < kCount; ++i) {
            s0[i] = i < std::size(edges) ? edges[i] : static_cast<int16_t>(rng());
            s1[i] = static_cast<int16_t>(rng() % 2 ? rng() : rng() % 600);
            s2[i] =
                static_cast<int16_t>(i < std::size(edges) ? edges[std::size(edges) - 1 - i]
                                                          : static_cast<int>(rng() % 700) - 350);
        }
        const auto widen = [](const int16_t* in, uint64_t n, const JP2_Sample_Format_S* format,
                              int32_t* out32) {
            for (uint64_t i = 0; i < n; ++i) out32[i] = in[i];
            JP2_Format_Shift_Integer(out32, n, format, out32);
        };
        const std::vector<Bytes> plainShort =
            separatePasses(s0, s1, s2, f, JP2_Format_Inverse_RCT_Short, widen);
        std::vector<Bytes> fusedShort(3, Bytes(kCount));
        unsigned char* outShort[3] = {fusedShort[0].data(), fusedShort[1].data(),
                                      fusedShort[2].data()};
        JP2_Format_RCT_Bytes_Short(s0.data(), s1.data(), s2.data(), kCount, f, outShort);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(plainShort[k], fusedShort[k]) << "integer component " << k;
    }
}

TEST(PlainPaths, FusionRefusesFormatsItCannotWrite) {
    const JP2_Sample_Format_S refused[] = {
        {9, false, 2, false},   // two bytes a sample
        {16, true, 1, false},   // two bytes a sample
        {1, false, 2, true},    // the 1-bit stretch
        {8, false, 24, false},  // no positive scale exponent on the float path
        {0, false, 2, false},   // no depth
    };
    for (const JP2_Sample_Format_S& f : refused)
        EXPECT_FALSE(JP2_Format_Fusable_Bytes(&f, true))
            << f.depth << " bits, guard " << f.guard_bits;
    const JP2_Sample_Format_S deepGuard{8, false, 24, false};
    EXPECT_TRUE(JP2_Format_Fusable_Bytes(&deepGuard, false)) << "the integer path has no scale";
}

}  // namespace
