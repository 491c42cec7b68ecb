// Test-side generic-region coding: bitmaps, a page generator and an MQ
// coder that codes a bitmap through our context buffer, so that decoders
// (ours and jbig2dec) can be checked against known pixels.
#pragma once

#include <algorithm>
#include <random>
#include <vector>

#include "coders/context_buffer.h"
#include "coders/mq_decoder.h"
#include "jbig2_stream_builder.h"
#include "jbig2_test_support.h"
#include "mq_test_encoder.h"
#include "test_support.h"

namespace jbig2test {

using Bytes = std::vector<unsigned char>;

struct Bitmap {
    uint64_t width = 0, height = 0, stride = 0;
    Bytes rows;
    Bitmap() = default;
    Bitmap(uint64_t w, uint64_t h) : width(w), height(h), stride((w + 7) / 8), rows(stride * h) {}
    int get(int64_t x, int64_t y) const {
        if (x < 0 || y < 0 || x >= static_cast<int64_t>(width) || y >= static_cast<int64_t>(height))
            return 0;
        return (rows[static_cast<uint64_t>(y) * stride + static_cast<uint64_t>(x) / 8] >>
                (7 - x % 8)) &
               1;
    }
    void set(uint64_t x, uint64_t y) {
        rows[y * stride + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
    }
    const unsigned char* row(uint64_t y) const { return rows.data() + y * stride; }
};

// Blobs, stripes, repeated rows and noise: every kind of context occurs.
inline Bitmap makePage(uint64_t w, uint64_t h, unsigned seed) {
    std::mt19937 rng(seed);
    Bitmap b(w, h);
    for (int blob = 0; blob < 12; ++blob) {
        uint64_t x0 = rng() % w, y0 = rng() % h, bw = 1 + rng() % 20, bh = 1 + rng() % 12;
        for (uint64_t y = y0; y < std::min(h, y0 + bh); ++y)
            for (uint64_t x = x0; x < std::min(w, x0 + bw); ++x)
                if ((x + y) % 5 != 0) b.set(x, y);
    }
    for (uint64_t y = 0; y < h; ++y)
        for (uint64_t x = 0; x < w; ++x)
            if (rng() % 23 == 0) b.set(x, y);
    // Copies of the row above, which typical prediction skips.
    for (uint64_t y = 1; y < h; y += 4)
        std::copy_n(b.row(y - 1), b.stride, b.rows.begin() + static_cast<long>(y * b.stride));
    return b;
}

struct GenericParams {
    unsigned tmpl;
    bool tpgdon;
    bool nominal;
    std::vector<signed char> at;  // x, y pairs as written in the region header
};

inline std::vector<signed char> nominalAt(unsigned tmpl) {
    if (tmpl == 0) return {3, -1, -3, -1, 2, -2, -2, -2};
    return {static_cast<signed char>(tmpl == 1 ? 3 : 2), -1};
}

// Codes the bitmap exactly as the decoder will read it, through the shared buffer.
inline Bytes encodeGeneric(const Bitmap& bitmap, const GenericParams& p) {
    MemoryFixture f;
    signed char atx[4] = {}, aty[4] = {};
    for (size_t k = 0; k < p.at.size() / 2; ++k) atx[k] = p.at[2 * k], aty[k] = p.at[2 * k + 1];
    JB2_Context_Buffer_S* buffer = nullptr;
    EXPECT_STATUS_OK(JB2_Context_Buffer_New(&buffer, f.memory(), bitmap.width, bitmap.height,
                                            p.tmpl, p.nominal, atx, aty, nullptr));
    MqTestEncoder encoder;
    int ltp = 0;
    for (uint64_t y = 0; y < bitmap.height; ++y) {
        JB2_Context_Buffer_Set_Line(buffer, bitmap.row(y));
        if (p.tpgdon) {
            bool same = y > 0 &&
                        std::equal(bitmap.row(y), bitmap.row(y) + bitmap.stride, bitmap.row(y - 1));
            if (y == 0)
                same = std::all_of(bitmap.row(0), bitmap.row(0) + bitmap.stride,
                                   [](unsigned char c) { return c == 0; });
            encoder.encode(
                static_cast<uint32_t>(kJB2ContextGeneric + JB2_Context_Buffer_Get_SLTP_Ctx(buffer)),
                same != ltp);
            ltp = same;
        }
        if (!(p.tpgdon && ltp)) {
            for (uint64_t x = 0; x < bitmap.width; ++x) {
                encoder.encode(static_cast<uint32_t>(kJB2ContextGeneric +
                                                     JB2_Context_Buffer_Get_Ctx(buffer, x)),
                               bitmap.get(static_cast<int64_t>(x), static_cast<int64_t>(y)));
            }
        }
        if (y + 1 < bitmap.height) JB2_Context_Buffer_Next_Line(buffer);
    }
    JB2_Context_Buffer_Delete(&buffer, f.memory());
    return encoder.finish();
}

// Decodes a JBIG2 file with jbig2dec (page 1) and reads its PBM output;
// `embedded`: a page's segments without the file header, as a PDF holds them.
inline Bitmap runJbig2dec(const Bytes& file, bool embedded = false) {
    paperon::test::ScopedTempDir dir;
    paperon::test::writeFile(dir.path() / "in.jb2", file);
    auto result =
        paperon::test::runCommand(std::string("jbig2dec ") + (embedded ? "-e " : "") +
                                  "-t pbm -o " + dir.file("out.pbm") + " " + dir.file("in.jb2"));
    EXPECT_EQ(0, result.exitCode) << result.output;
    Pbm pbm;
    Bitmap out;
    if (result.exitCode == 0 && parsePbm(paperon::test::readFile(dir.path() / "out.pbm"), &pbm)) {
        out = Bitmap(pbm.width, pbm.height);
        out.rows = pbm.rows;
    }
    return out;
}

inline Bitmap runJbig2decEmbedded(const Bytes& stream) { return runJbig2dec(stream, true); }

}  // namespace jbig2test
