// The encoder's arithmetic heart checked by an independent decoder: a grey
// image goes through the line-based 5/3 transform, the band buffers and the
// tier-1 coder; a minimal test-side codestream writer (one tile, one layer,
// one precinct per resolution, one code-block per band) wraps the coded
// blocks, and OpenJPEG's opj_decompress must give the image back exactly.
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "coding/block_array.h"
#include "coding/tier1_coder_buffers.h"
#include "test_support.h"
#include "transform/band_buffer.h"
#include "transform/input_stage.h"

namespace {

using Bytes = std::vector<unsigned char>;

// High byte first; the casts drop everything above bit 15, so 0x1234 goes out as 12 34.
void put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
}
void put32(Bytes& b, uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}

// Packet-header bits with the stuffing rule: after 0xFF only seven bits follow.
class BitWriter {
  public:
    // A full byte waits in byte_ until the next bit arrives, so the flush comes before the shift,
    // and finish() stores the last one. free_ counts the bits still open in byte_.
    void bit(unsigned v) {
        if (free_ == 0) flushByte();
        byte_ = static_cast<unsigned char>((byte_ << 1) | (v & 1));
        --free_;
    }
    void bits(uint32_t v, unsigned n) {
        for (unsigned i = n; i-- > 0;) bit((v >> i) & 1);
    }
    Bytes finish() {
        // The two are equal only when no bit has arrived since the last flush. Otherwise the shift
        // pads with zeros at the low end: the bits 101 leave free_ at 5 and become 0xA0. After
        // 0xFF the capacity is 7, so the top bit stays zero.
        if (free_ != capacity_) {
            byte_ = static_cast<unsigned char>(byte_ << free_);
            flushByte();
        }
        // A header may not end in 0xFF: the decoder expects a stuffed byte after it and would take
        // the first byte of block data for that.
        if (!out_.empty() && out_.back() == 0xFF) out_.push_back(0);
        return out_;
    }

  private:
    void flushByte() {
        out_.push_back(byte_);
        capacity_ = byte_ == 0xFF ? 7 : 8;
        free_ = capacity_;
        byte_ = 0;
    }
    Bytes out_;
    unsigned char byte_ = 0;
    unsigned free_ = 8, capacity_ = 8;
};

// Each range leaves its all-ones suffix unused as the escape to the next: 3 to 5 passes use
// suffixes 0 to 2, 6 to 36 use 0 to 30. So 4 is 11 01 and 7 is 1111 00001. n must lie between 1
// and 164; packet() asks only for included blocks, which have at least one pass.
void passCount(BitWriter& w, unsigned n) {
    if (n == 1)
        w.bit(0);
    else if (n == 2)
        w.bits(2, 2);
    else if (n <= 5) {
        w.bits(3, 2);
        w.bits(n - 3, 2);
    } else if (n <= 36) {
        w.bits(15, 4);
        w.bits(n - 6, 5);
    } else {
        w.bits(511, 9);
        w.bits(n - 37, 7);
    }
}

// Rounds down and gives 0 for 0 as well as for 1, so a block without bytes still gets a length
// field in packet().
unsigned floorLog2(unsigned n) {
    unsigned l = 0;
    while (n >>= 1) ++l;
    return l;
}

struct Block {
    bool included;
    unsigned zeroPlanes, passes;
    Bytes data;
};

// One packet: every band of the resolution holds exactly one code-block.
Bytes packet(const std::vector<Block>& blocks) {
    BitWriter w;
    bool any = false;
    for (const Block& b : blocks) any = any || b.included;
    // A packet without any block is this one 0 bit, which finish() pads to a single zero byte.
    w.bit(any ? 1 : 0);
    Bytes body;
    if (any) {
        for (const Block& b : blocks) {
            w.bit(b.included ? 1 : 0);  // one-leaf inclusion tag tree, layer 0
            if (!b.included) continue;
            // A tag tree with one leaf is the count in zeros closed by a one: three missing planes
            // give 0001.
            for (unsigned i = 0; i < b.zeroPlanes; ++i) w.bit(0);
            w.bit(1);
            passCount(w, b.passes);
            // The length field has lblock + floorLog2(passes) bits, and each 1 bit written below
            // widens it by one. For 300 bytes in 10 passes 9 bits are needed and 3 + 3 are there,
            // so three ones and the closing zero go out, then 300 in 9 bits.
            unsigned lblock = 3;
            const unsigned needed =
                std::max<unsigned>(floorLog2(static_cast<unsigned>(b.data.size())) + 1, 1);
            while (lblock + floorLog2(b.passes) < needed) {
                w.bit(1);
                ++lblock;
            }
            w.bit(0);
            w.bits(static_cast<uint32_t>(b.data.size()), lblock + floorLog2(b.passes));
            // The decoder finds a block's bytes only by adding up the lengths before it, so the
            // bodies must keep the order of the header.
            body.insert(body.end(), b.data.begin(), b.data.end());
        }
    }
    Bytes out = w.finish();
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// x0 and y0 place the image on the reference grid; an odd offset changes which samples the wavelet
// treats as low-pass and high-pass.
struct Case {
    uint32_t width, height, x0, y0;
    unsigned levels;
};

// Codes a test image on `path` (5/3 reversible, or 9/7 with every band
// quantised to a step of 1/2 grey level), wraps it as a codestream and
// returns OpenJPEG's decoding next to the original pixels.
void codeAndDecode(const Case& g, int path, std::vector<unsigned char>* pixels,
                   std::vector<unsigned char>* decoded) {
    // ASSERT macros return from this function alone and need it to be void, hence the output
    // vectors. After a failure here the calling test still runs on, with decoded possibly empty.
    ASSERT_TRUE(paperon::test::hasTool("opj_decompress"))
        << "opj_decompress (package libopenjp2-tools)";
    const bool reversible = path == JP2_WAVELET_53_LONG;
    const unsigned depth = 8, guard = 2;
    JP2_Memory_S* memory = nullptr;
    ASSERT_STATUS_OK(JP2_Memory_New(&memory, nullptr, nullptr, nullptr, nullptr));
    JP2_Image_S image{};
    JP2_Image_Build_Context_Tables(&image);
    JP2_MSE_Tables_S mse;
    JP2_Rate_Dist_Init_MSE_LUTs(&mse);
    JP2_Cache_S* cache = nullptr;
    ASSERT_STATUS_OK(JP2_Cache_New(&cache, memory, nullptr, JP2_CACHE_MEMORY, 0, nullptr));
    jp2test::Tier1CoderBuffers buffers(64, 64, 1 << 18);
    JP2_T1_Tile_Coder_S coder = buffers.coder(cache, &mse, &image);
    JP2_Tile_Component_S tc{};
    tc.tcx0 = g.x0;
    tc.tcy0 = g.y0;
    tc.tcx1 = g.x0 + g.width;
    tc.tcy1 = g.y0 + g.height;
    tc.levels = static_cast<uint8_t>(g.levels);
    // 2^6 gives blocks of 64 by 64. No band in the cases crosses a 64-sample block border, which
    // is what keeps the writer at one block per band; a larger image would fail the count check
    // below.
    tc.xcb = tc.ycb = 6;
    tc.reversible = reversible ? 1 : 0;
    tc.guard_bits = guard;
    // Both nibbles at 15 mean the largest precinct, the default a decoder assumes when Scod is 0
    // as written below.
    for (auto& p : tc.precinct) p = 0xFF;
    ASSERT_STATUS_OK(JP2_Component_Allocate_Resolution_to_Block_Arrays(&tc, memory, 1, 1, 1));
    // Irreversible: exponent depth + gain bits + 1, mantissa 0 (a step of 1/2),
    // as the working step of the float path; the 16-bit path derives its own.
    auto gainBits = [](unsigned o) { return o == 0 ? 0u : (o == 3 ? 2u : 1u); };
    // With depth 8 the band of gain 2 gets exponent 10 when reversible and 11 when not. The
    // quantisation marker and the count of missing planes use this same function and must agree
    // with it.
    auto exponent = [&](unsigned o) {
        return reversible ? depth + gainBits(o) : depth + gainBits(o) + 1;
    };
    for (unsigned r = 0; r <= g.levels; ++r)
        for (unsigned b = 0; b < tc.resolutions[r].band_count; ++b) {
            const unsigned o = r == 0 ? 0u : b + 1;
            // The gain bits cancel out, so every band gets the same value: 32 - 2 - (8 + 1) = 21,
            // a working step of 2^21.
            const int shift = 32 - static_cast<int>(guard) + static_cast<int>(gainBits(o)) -
                              static_cast<int>(exponent(o));
            tc.resolutions[r].precincts[0].bands[b].step =
                reversible ? 1.0f : std::ldexp(1.0f, shift);
        }
    JP2_Band_Set_S* set = nullptr;
    ASSERT_STATUS_OK(JP2_Band_Set_New(&set, memory, &tc, path, &coder));
    JP2_Wavelet_Comp_S* wavelet = nullptr;
    // Without decomposition there is no wavelet, and the rows go straight into the single band's
    // buffer further down.
    if (g.levels > 0) {
        ASSERT_STATUS_OK(JP2_Wavelet_Comp_New(&wavelet, memory, path, g.x0, g.y0, g.width, g.height,
                                              g.levels, JP2_Band_Set_Sink, set));
    }
    // A smooth gradient with text-like strokes and noise.
    std::mt19937 rng(g.width + g.height);
    pixels->assign(g.width * g.height, 0);
    for (uint32_t y = 0; y < g.height; ++y) {
        std::vector<int32_t> line(g.width);
        for (uint32_t x = 0; x < g.width; ++x) {
            int v = static_cast<int>((x * 5 + y * 3) % 256);
            if ((x / 3 + y / 5) % 7 == 0) v = 20;
            v = std::clamp(v + static_cast<int>(rng() % 9) - 4, 0, 255);
            (*pixels)[y * g.width + x] = static_cast<unsigned char>(v);
            // The level shift for unsigned samples, 0..255 to -128..127; the decoder adds the 128
            // back because the codestream declares them unsigned.
            line[x] = v - 128;
        }
        std::vector<float> floats(g.width);
        std::vector<int16_t> fixed(g.width);
        const void* row = line.data();
        if (path == JP2_WAVELET_97_FLOAT) {
            JP2_Format_Scale_Float(line.data(), g.width, guard, depth, floats.data());
            row = floats.data();
        } else if (path == JP2_WAVELET_97_FIXED) {
            JP2_Format_Scale_Fixed(line.data(), g.width, guard, depth, fixed.data());
            row = fixed.data();
        }
        if (wavelet) {
            ASSERT_STATUS_OK(JP2_Wavelet_Comp_Next_Line(wavelet, row));
        } else {
            ASSERT_STATUS_OK(JP2_Band_Buffer_Put_Next_Line(set->buffers[0][0], row, g.width));
        }
    }
    // The wavelet sends its lines to the set, so it goes first. The coded blocks hang on tc and
    // the cache, both still alive, and are read below.
    if (wavelet) JP2_Wavelet_Comp_Delete(&wavelet, memory);
    JP2_Band_Set_Delete(&set, memory);

    Bytes packets;
    for (unsigned r = 0; r <= g.levels; ++r) {
        const JP2_Resolution_S& res = tc.resolutions[r];
        ASSERT_EQ(1u, res.precincts_across * res.precincts_down);
        std::vector<Block> blocks;
        for (unsigned b = 0; b < res.band_count; ++b) {
            const JP2_Band_S& band = res.precincts[0].bands[b];
            const unsigned o = r == 0 ? 0u : b + 1;
            // The planes a band can have: exponent 8 with 2 guard bits gives 9. If 6 of them are
            // coded, the packet header announces 3 missing. The check on p keeps that unsigned
            // difference from wrapping.
            const unsigned mb = exponent(o) + guard - 1;
            if (!band.blocks) {
                blocks.push_back({false, 0, 0, {}});
                continue;
            }
            ASSERT_EQ(1u, band.blocks->count);
            const uint64_t length = JP2_Block_Array_Get_Code_Length(band.blocks, 0, 0);
            Bytes data(length);
            uint64_t got = 0;
            ASSERT_STATUS_OK(JP2_Cache_Read(cache,
                                            JP2_Block_Array_Get_Code_Position(band.blocks, 0, 0),
                                            length, &got, data.data()));
            const unsigned p = static_cast<unsigned>(band.coder_state[0][0]);
            ASSERT_LE(p, mb);
            const unsigned n = JP2_Block_Array_Get_Code_Passes(band.blocks, 0, 0);
            blocks.push_back({n > 0, mb - p, n, data});
        }
        Bytes pk = packet(blocks);
        packets.insert(packets.end(), pk.begin(), pk.end());
    }

    Bytes cs = {0xFF, 0x4F, 0xFF, 0x51};
    put16(cs, 38 + 3);
    put16(cs, 0);
    // The tile size equals the far corner of the image and the tile origin is 0, so one tile
    // covers everything. The case 45 by 31 at 3,1 writes 48, 32, 3, 1, 48, 32, 0, 0.
    for (uint32_t v :
         {g.x0 + g.width, g.y0 + g.height, g.x0, g.y0, g.x0 + g.width, g.y0 + g.height, 0u, 0u})
        put32(cs, v);
    put16(cs, 1);
    cs.insert(cs.end(), {static_cast<unsigned char>(depth - 1), 1, 1});
    cs.insert(cs.end(), {0xFF, 0x52});
    put16(cs, 12);
    cs.insert(cs.end(), {0, 0});  // Scod, LRCP
    put16(cs, 1);                 // one layer
    // No component transform, then the levels. The block exponents are stored less 2, so 4 means
    // 2^6 and must match xcb and ycb. The last byte picks the transform, 1 for 5/3 and 0 for 9/7.
    cs.insert(cs.end(), {0, static_cast<unsigned char>(g.levels), 4, 4, 0,
                         static_cast<unsigned char>(reversible ? 1 : 0)});
    cs.insert(cs.end(), {0xFF, 0x5C});
    const unsigned bands = 3 * g.levels + 1;
    // Reversible bands take one byte each and the others two: three levels make 10 bands and a
    // length of 13 or 23.
    put16(cs, static_cast<uint32_t>(3 + (reversible ? 1 : 2) * bands));
    cs.push_back(static_cast<unsigned char>((guard << 5) | (reversible ? 0 : 2)));
    for (unsigned i = 0; i < bands; ++i) {
        const unsigned o = i == 0 ? 0 : (i - 1) % 3 + 1;
        // One byte holds the exponent in its upper five bits; the two-byte form adds an 11-bit
        // mantissa, here 0. The lowest band gives 0x40 or 0x4800.
        if (reversible)
            cs.push_back(static_cast<unsigned char>(exponent(o) << 3));
        else
            put16(cs, exponent(o) << 11);
    }
    cs.insert(cs.end(), {0xFF, 0x90});
    put16(cs, 10);
    put16(cs, 0);
    // The tile-part length runs from its own marker to the last packet byte: 12 bytes of header, 2
    // for the start-of-data marker, then the packets. The end marker is not counted.
    put32(cs, static_cast<uint32_t>(12 + 2 + packets.size()));
    cs.insert(cs.end(), {0, 1, 0xFF, 0x93});
    cs.insert(cs.end(), packets.begin(), packets.end());
    cs.insert(cs.end(), {0xFF, 0xD9});

    paperon::test::ScopedTempDir dir;
    paperon::test::writeFile(dir.file("in.j2k"), cs);
    auto run = paperon::test::runCommand("opj_decompress -quiet -i " + dir.file("in.j2k") + " -o " +
                                         dir.file("out.pgm"));
    ASSERT_EQ(0, run.exitCode) << run.output;
    auto pgm = paperon::test::readFile(dir.file("out.pgm"));
    // The pixels are taken from the tail, one byte each, and what precedes them is the header; a
    // shorter file would put that split before its beginning.
    ASSERT_GT(pgm.size(), pixels->size());
    // The header's words, comment lines left out: P5, width, height, maximum.
    std::istringstream header(
        std::string(pgm.begin(), pgm.end() - static_cast<long>(pixels->size())));
    std::vector<std::string> words;
    for (std::string line; std::getline(header, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream parts(line);
        for (std::string w; parts >> w;) words.push_back(w);
    }
    EXPECT_EQ(
        (std::vector<std::string>{"P5", std::to_string(g.width), std::to_string(g.height), "255"}),
        words);
    decoded->assign(pgm.end() - static_cast<long>(pixels->size()), pgm.end());

    JP2_Component_Free_Resolution_to_Block_Arrays(&tc, memory);
    JP2_Cache_Delete(&cache);
    JP2_Memory_Delete(&memory);
}

// Identical images give 99 instead of a division by zero. b is indexed by the size of a, so
// callers compare the sizes first.
double psnr(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / se);
}

class PeerDecode : public ::testing::TestWithParam<Case> {};

TEST_P(PeerDecode, OpenJpegDecodesTheReversiblePathLosslessly) {
    std::vector<unsigned char> pixels, decoded;
    codeAndDecode(GetParam(), JP2_WAVELET_53_LONG, &pixels, &decoded);
    EXPECT_EQ(pixels, decoded);
}

// A step of half a grey level leaves only rounding: the compensation factors
// and both irreversible sample paths agree with the standard's transform.
TEST_P(PeerDecode, OpenJpegDecodesTheIrreversiblePathsCloseToTheImage) {
    for (int path : {JP2_WAVELET_97_FLOAT, JP2_WAVELET_97_FIXED}) {
        std::vector<unsigned char> pixels, decoded;
        codeAndDecode(GetParam(), path, &pixels, &decoded);
        ASSERT_EQ(pixels.size(), decoded.size());
        // 55 dB allows a mean squared error of about 0.2, one pixel in five off by one; 45 dB
        // allows about 2.
        EXPECT_GT(psnr(pixels, decoded), path == JP2_WAVELET_97_FLOAT ? 55.0 : 45.0)
            << "path " << path;
    }
}

// The cases cover odd sizes, offsets off the origin, and one without decomposition whose only
// block is a full 64 by 64.
INSTANTIATE_TEST_SUITE_P(Images, PeerDecode,
                         ::testing::Values(Case{32, 32, 0, 0, 3}, Case{37, 29, 0, 0, 2},
                                           Case{45, 31, 3, 1, 3}, Case{64, 64, 0, 0, 0},
                                           Case{50, 61, 7, 4, 4}));

}  // namespace
