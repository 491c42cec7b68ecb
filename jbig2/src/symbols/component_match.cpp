// Pair scores of components: differing pixels, their 3 x 3 weighting (whole
// or per 10 x 10 tile), and the lossy shape and topology gates.
#include "symbols/component_match.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

const double qualities[11] = {1.8, 1.6, 1.4, 1.2, 1.0, 0.8, 0.65, 0.5, 0.35, 0.25, 0.17};

namespace {

constexpr uint64_t kTile = 10;

// Ones per byte: the codec builds without a popcount instruction, and
// std::popcount then calls a library routine for every byte.
struct OnesTable {
    unsigned char count[256];
    constexpr OnesTable() : count() {
        for (unsigned v = 0; v < 256; ++v) count[v] = static_cast<unsigned char>(std::popcount(v));
    }
};
constexpr OnesTable kOnes;

uint64_t absDiff(uint64_t x, uint64_t y) { return x > y ? x - y : y - x; }

unsigned char* xorRow(JB2_Component_Match_S* m, uint64_t row) {
    return m->xorBuffer + m->firstPixel + row * m->stride;
}

// The three pixels at columns x - 1 .. x + 1 of a buffer row (column -1 is the border byte).
unsigned window3(const unsigned char* row, uint64_t x) {
    const unsigned char* at = row - 1 + (x + 7) / 8;
    unsigned bits = static_cast<unsigned>(at[0]) << 8 | at[1];
    unsigned shift = 16 - 3 - static_cast<unsigned>((x + 7) % 8);
    return (bits >> shift) & 7u;
}

// The 3 x 3 weight of every 1 pixel of the XOR rows [y0, y1) and columns [x0, x1).
uint64_t weightedSum(JB2_Component_Match_S* m, uint64_t y0, uint64_t y1, uint64_t x0, uint64_t x1,
                     uint64_t limit) {
    uint64_t sum = 0;
    for (uint64_t y = y0; y < y1; ++y) {
        const unsigned char* row = xorRow(m, y);
        // Differences are sparse: byte by byte, visiting only the 1 pixels,
        // left to right as the limit check expects.
        for (uint64_t x = x0; x < x1;) {
            const uint64_t next = (x / 8 + 1) * 8;
            unsigned bits = row[x / 8] & (0xFFu >> (x % 8));
            if (x1 < next) bits &= ~(0xFFu >> (x1 % 8));
            while (bits != 0) {
                const unsigned first = static_cast<unsigned>(std::countl_zero(bits)) - 24;
                const uint64_t at = next - 8 + first;
                sum += static_cast<uint64_t>(kOnes.count[window3(row - m->stride, at)] +
                                             kOnes.count[window3(row, at)] +
                                             kOnes.count[window3(row + m->stride, at)]);
                if (sum > limit) return sum;
                bits &= ~(0x80u >> first);
            }
            x = next;
        }
    }
    return sum;
}

uint64_t ones64(uint64_t v) {
    v -= (v >> 1) & 0x5555555555555555ull;
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return (v * 0x0101010101010101ull) >> 56;
}

// out = a XOR b over n bytes; returns the ones of out.
uint64_t xorAndCount(const unsigned char* a, const unsigned char* b, unsigned char* out,
                     uint64_t n) {
    uint64_t ones = 0, k = 0;
    for (; k + 8 <= n; k += 8) {
        uint64_t va = 0, vb = 0;
        std::memcpy(&va, a + k, 8);
        std::memcpy(&vb, b + k, 8);
        va ^= vb;
        std::memcpy(out + k, &va, 8);
        ones += ones64(va);
    }
    for (; k < n; ++k) {
        out[k] = static_cast<unsigned char>(a[k] ^ b[k]);
        ones += kOnes.count[out[k]];
    }
    return ones;
}

// Ones of a word: the popcount instruction where the machine has it (see
// packedCount), else ones64.
template <bool kInstruction>
[[gnu::always_inline]] inline uint64_t onesOf(uint64_t v) {
    if constexpr (kInstruction)
        return static_cast<uint64_t>(__builtin_popcountll(v));
    else
        return ones64(v);
}

// Differing pixels of two packed components, false once past the limit.
template <bool kInstruction>
[[gnu::always_inline]] inline bool packedCountOf(const uint64_t* a, const uint64_t* b, uint64_t h,
                                                 uint64_t limit, uint64_t* count) {
    uint64_t n = 0;
    for (uint64_t y = 0; y < h; ++y) {
        n += onesOf<kInstruction>(a[y] ^ b[y]);
        if (n > limit) return false;
    }
    *count = n;
    return true;
}

// The 3 x 3 weight of every differing pixel, as weightedSum gives it: each
// differing pixel counts itself and every differing neighbour. A pair of
// neighbours counts once from each end, so a row takes its own ones, and
// twice its pairs with the pixel to the right (H & H << 1) and with the
// three pixels below (B, B << 1, B >> 1): the pairs with the row above were
// counted there. Columns beyond the word are white in both, so nothing black
// shifts out. Past the limit the sum is returned at the end of the row
// (it only grows).
template <bool kInstruction>
[[gnu::always_inline]] inline uint64_t packedWeightOf(const uint64_t* a, const uint64_t* b,
                                                      uint64_t h, uint64_t limit) {
    uint64_t sum = 0;
    for (uint64_t y = 0; y < h; ++y) {
        const uint64_t here = a[y] ^ b[y];
        if (!here) continue;
        const uint64_t below = y + 1 < h ? a[y + 1] ^ b[y + 1] : 0;
        sum += onesOf<kInstruction>(here) +
               2 * (onesOf<kInstruction>(here & (here << 1)) + onesOf<kInstruction>(here & below) +
                    onesOf<kInstruction>(here & (below << 1)) +
                    onesOf<kInstruction>(here & (below >> 1)));
        if (sum > limit) return sum;
    }
    return sum;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define JB2_MATCH_POPCNT 1
// The codec builds for every x86-64; these copies use the instruction,
// chosen at run time.
__attribute__((target("popcnt"))) bool packedCountPopcnt(const uint64_t* a, const uint64_t* b,
                                                         uint64_t h, uint64_t limit,
                                                         uint64_t* count) {
    return packedCountOf<true>(a, b, h, limit, count);
}
__attribute__((target("popcnt"))) uint64_t packedWeightPopcnt(const uint64_t* a, const uint64_t* b,
                                                              uint64_t h, uint64_t limit) {
    return packedWeightOf<true>(a, b, h, limit);
}
bool hasPopcount() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("popcnt") != 0;
    }();
    return has;
}
#endif

bool packedCount(const uint64_t* a, const uint64_t* b, uint64_t h, uint64_t limit,
                 uint64_t* count) {
#ifdef JB2_MATCH_POPCNT
    if (hasPopcount()) return packedCountPopcnt(a, b, h, limit, count);
#endif
    return packedCountOf<false>(a, b, h, limit, count);
}

uint64_t packedWeight(const uint64_t* a, const uint64_t* b, uint64_t h, uint64_t limit) {
#ifdef JB2_MATCH_POPCNT
    if (hasPopcount()) return packedWeightPopcnt(a, b, h, limit);
#endif
    return packedWeightOf<false>(a, b, h, limit);
}

uint64_t copyAndCount(const unsigned char* a, unsigned char* out, uint64_t n) {
    std::memcpy(out, a, n);
    uint64_t ones = 0;
    for (uint64_t k = 0; k < n; ++k) ones += kOnes.count[a[k]];
    return ones;
}

// XORs A with B (B one row lower with shift 1) into the buffer, counting the
// ones; false as soon as the count exceeds the limit.
bool countDifferentPixels(JB2_Component_Match_S* m, const JB2_Component_S* b, unsigned long shift,
                          uint64_t limit, uint64_t* count, const uint16_t* rowsOfB = nullptr) {
    *count = 0;
    if (absDiff(m->pixels, b->pixels) > limit) return false;
    // Equal bitmaps (common where a font drew the page) differ nowhere; the
    // XOR rows are then never read, as only differing pixels are weighed.
    if (shift == 0 && b->width == m->width && b->height == m->height && b->pixels == m->pixels &&
        b->byteWidth == m->a->byteWidth &&
        std::memcmp(m->a->bitmap, b->bitmap, m->height * b->byteWidth) == 0)
        return true;
    if (shift == 0 && m->rowsOfA && rowsOfB) {
        // Each row differs in at least the difference of its counts.
        uint64_t bound = 0;
        for (uint64_t i = 0; i < m->height; ++i) {
            bound += absDiff(m->rowsOfA[i], rowsOfB[i]);
            if (bound > limit) return false;
        }
    }
    const uint64_t bytes = (m->width + 8) / 8;
    const JB2_Component_S* a = m->a;
    for (uint64_t i = 0; i < m->height; ++i) {
        // Rows of B above its first or below its last are white.
        const uint64_t rowOfB = i - shift;
        const unsigned char* rowA = a->bitmap + i * a->byteWidth;
        const unsigned char* rowB =
            (shift && i == 0) || rowOfB >= b->height ? nullptr : b->bitmap + rowOfB * b->byteWidth;
        unsigned char* out = xorRow(m, i);
        *count += rowB ? xorAndCount(rowA, rowB, out, bytes) : copyAndCount(rowA, out, bytes);
        if (*count > limit) return false;
    }
    return true;
}

uint64_t tileCount(uint64_t width1, uint64_t height) {
    uint64_t n = 0;
    if (height < kTile) n = (width1 + 5) / kTile;
    if (width1 < kTile) n = (height + 5) / kTile;
    if (n == 0) n = (width1 * height + 50) / 100;
    return std::max<uint64_t>(n, 1);
}

// The weighted sum tile by tile, each tile within its own limit.
uint64_t localWeightedSum(JB2_Component_Match_S* m, uint64_t limit) {
    const uint64_t width1 = m->scanWidth;
    const uint64_t height = m->height;
    const uint64_t full = std::max<uint64_t>(40, limit / tileCount(width1, height));
    const uint64_t rowRest = height % kTile;
    const uint64_t c = width1 < kTile ? width1 : kTile;
    uint64_t total = 0;
    for (uint64_t ty = 0; ty < height; ty += kTile) {
        const bool lastRow = ty + kTile >= height;
        uint64_t rowLimit = full;
        if (lastRow && ty > 0) rowLimit = std::min(full, std::max<uint64_t>(40, c * rowRest));
        for (uint64_t tx = 0; tx < width1; tx += kTile) {
            uint64_t tileLimit = rowLimit;
            if (tx > 0 && tx + kTile >= width1) {
                if (lastRow && rowRest != 0)
                    tileLimit = std::clamp<uint64_t>((width1 - tx) * rowRest, 40, full);
                else
                    tileLimit = std::min(full, std::max<uint64_t>(40, kTile * (m->width % kTile)));
            }
            uint64_t sum = weightedSum(m, ty, std::min(ty + kTile, height), tx,
                                       std::min(tx + kTile, width1), tileLimit);
            if (sum > tileLimit) return limit + 1;
            total += sum;
            if (total > limit) return total;
        }
    }
    return total;
}

// Lossy gate on the pixel counts alone; true when the pair ends here.
bool pixelCountsApart(uint64_t e, uint64_t d, uint32_t* score) {
    if (e >= 76 && d > e / 6) {
        if (e / 3 < d && d < e / 2) *score = kJB2ScorePixelCountsApart;
        return true;
    }
    const double de = static_cast<double>(e), dd = static_cast<double>(d);
    if (e >= 21 && e <= 75 && de / 4 < dd && dd < de / 2) {
        *score = kJB2ScorePixelCountsApart;
        return true;
    }
    return false;
}

// Lossy gate on how clustered the differences are.
bool shapeRejected(uint64_t e, uint64_t m, uint64_t s) {
    if (m == s) return false;
    const double de = static_cast<double>(e), dm = static_cast<double>(m);
    const double ds = static_cast<double>(s);
    double u = ds * ds / (dm * de);
    if (e <= 99) return ds / dm > 2.3 && u > 0.4;
    if (e >= 101) u *= 60.0 / de + 0.4;
    return ds / dm > 2.6 && u > 0.55;
}

// The XOR rows of A and B from their packed rows, for the tiled weighting.
void unpackDifferences(JB2_Component_Match_S* m, const uint64_t* packedB) {
    const uint64_t bytes = (m->width + 8) / 8;
    for (uint64_t i = 0; i < m->height; ++i) {
        const uint64_t word = m->packedA[i] ^ packedB[i];
        unsigned char* out = xorRow(m, i);
        for (uint64_t k = 0; k < bytes; ++k)
            out[k] = static_cast<unsigned char>(k < 8 ? word >> (56 - 8 * k) : 0);
    }
}

long scoreOf(JB2_Component_Match_S* m, JB2_Memory_S* memory, JB2_Component_S* b,
             unsigned long shift, const uint16_t* rowsOfB, const uint64_t* packedB, uint32_t* score,
             unsigned long lossy);

}  // namespace

void JB2_Component_Match_Calculate_Diff_Values(uint64_t p, uint64_t* differenceLimit,
                                               uint64_t* weightedLimit) {
    const uint64_t k = p < 50 ? 15 : p < 75 ? 20 : 40;
    if (differenceLimit) *differenceLimit = (p * k + 99) / 100;
    if (weightedLimit) *weightedLimit = std::max<uint64_t>(40, p);
}

long JB2_Component_Match_New(JB2_Component_Match_S** match, JB2_Memory_S* memory,
                             JB2_Component_S* a, JB2_Message_S* sink) {
    if (!match) return JB2_ERROR_INVALID_ARGUMENT;
    *match = static_cast<JB2_Component_Match_S*>(
        JB2_Memory_Alloc(memory, sizeof(JB2_Component_Match_S)));
    if (!*match) {
        JB2_REPORT_ERROR(sink, "Unable to allocate component match object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    **match = JB2_Component_Match_S{};
    long status = JB2_Component_Match_Initialize(*match, memory, a, sink);
    if (status != JB2_OK) JB2_Component_Match_Delete(match, memory);
    return status;
}

long JB2_Component_Match_Initialize(JB2_Component_Match_S* m, JB2_Memory_S* memory,
                                    JB2_Component_S* a, JB2_Message_S* sink) {
    if (!m || !a || !a->bitmap || a->width == 0 || a->height == 0)
        return JB2_ERROR_INVALID_ARGUMENT;
    m->a = a;
    m->rowsOfA = nullptr;
    m->packedA = nullptr;
    m->width = a->width;
    m->height = a->height;
    m->pixels = a->pixels;
    JB2_Component_Match_Calculate_Diff_Values(a->pixels, &m->differenceLimit, &m->weightedLimit);
    m->stride = (a->width + 8) / 8 + 2;
    m->scanWidth = a->width + 1;
    m->scanHeight = a->height + 2;
    m->firstPixel = m->stride + 1;
    if (m->scanHeight > UINT64_MAX / m->stride) return JB2_ERROR_INVALID_ARGUMENT;
    const uint64_t size = m->scanHeight * m->stride;
    if (size > m->xorSize) {
        if (m->xorBuffer) JB2_Memory_Release(memory, &m->xorBuffer);
        m->xorSize = 0;
        m->xorBuffer = JB2_Memory_New_Array<unsigned char>(memory, size);
        if (!m->xorBuffer) {
            JB2_REPORT_ERROR(sink, "Unable to allocate component match object (pucXORBuffer)!");
            return JB2_ERROR_OUT_OF_MEMORY;
        }
        m->xorSize = size;
    }
    std::fill_n(m->xorBuffer, size, 0);
    return JB2_OK;
}

long JB2_Component_Match_Delete(JB2_Component_Match_S** match, JB2_Memory_S* memory) {
    if (!match || !*match) return JB2_ERROR_INVALID_ARGUMENT;
    if ((*match)->xorBuffer) JB2_Memory_Release(memory, &(*match)->xorBuffer);
    return JB2_Memory_Release(memory, match);
}

int JB2_Component_Match_Check_Widths(const JB2_Component_S* a, const JB2_Component_S* b) {
    return (a && b && absDiff(a->width, b->width) <= 1) ? 0 : 1;
}

long JB2_Component_Match_Calculate_Score_Fast(JB2_Component_Match_S* m, JB2_Component_S* b,
                                              uint64_t limit, uint32_t* score) {
    if (!m || !m->a || !b || !b->bitmap || !score) return JB2_ERROR_INVALID_ARGUMENT;
    *score = kJB2NoScore;
    uint64_t count = 0;
    if (b->width == m->width && countDifferentPixels(m, b, 0, limit, &count))
        *score = static_cast<uint32_t>(count);
    return JB2_OK;
}

long JB2_Component_Match_Set_Row_Counts(JB2_Component_Match_S* m, const uint16_t* rowsOfA) {
    if (!m) return JB2_ERROR_INVALID_ARGUMENT;
    m->rowsOfA = rowsOfA;
    return JB2_OK;
}

long JB2_Component_Match_Set_Packed_Rows(JB2_Component_Match_S* m, const uint64_t* packedA) {
    if (!m || (packedA && (!m->a || m->width > kJB2PackedMaxWidth)))
        return JB2_ERROR_INVALID_ARGUMENT;
    m->packedA = packedA;
    return JB2_OK;
}

bool JB2_Component_Match_Packed_Within(const uint64_t* packedA, const uint64_t* packedB,
                                       uint64_t height, uint64_t limit) {
    uint64_t count = 0;
    return packedA && packedB && packedCount(packedA, packedB, height, limit, &count);
}

bool JB2_Component_Match_Pack_Rows(const JB2_Component_S* c, uint64_t* rows) {
    if (!c || !c->bitmap || !rows || c->width > kJB2PackedMaxWidth) return false;
    const uint64_t bytes = (c->width + 7) / 8;
    for (uint64_t y = 0; y < c->height; ++y) {
        const unsigned char* row = c->bitmap + y * c->byteWidth;
        uint64_t word = 0;
        for (uint64_t k = 0; k < bytes; ++k) word |= uint64_t{row[k]} << (56 - 8 * k);
        rows[y] = word;
    }
    return true;
}

void JB2_Component_Match_Count_Rows(const JB2_Component_S* c, uint16_t* rows) {
    const uint64_t bytes = (c->width + 7) / 8;
    for (uint64_t y = 0; y < c->height; ++y) {
        const unsigned char* row = c->bitmap + y * c->byteWidth;
        uint64_t ones = 0;
        for (uint64_t k = 0; k < bytes; ++k) ones += kOnes.count[row[k]];
        rows[y] = static_cast<uint16_t>(ones);
    }
}

long JB2_Component_Match_Calculate_Score(JB2_Component_Match_S* m, JB2_Memory_S* memory,
                                         JB2_Component_S* b, unsigned long shift, uint32_t* score,
                                         unsigned long lossy) {
    return scoreOf(m, memory, b, shift, nullptr, nullptr, score, lossy);
}

long JB2_Component_Match_Calculate_Score_Rows(JB2_Component_Match_S* m, JB2_Memory_S* memory,
                                              JB2_Component_S* b, const uint16_t* rowsOfB,
                                              uint32_t* score, unsigned long lossy) {
    // The counts only serve rows of the same height.
    if (m && b && b->height != m->height) rowsOfB = nullptr;
    return scoreOf(m, memory, b, 0, rowsOfB, nullptr, score, lossy);
}

long JB2_Component_Match_Calculate_Score_Packed(JB2_Component_Match_S* m, JB2_Memory_S* memory,
                                                JB2_Component_S* b, const uint64_t* packedB,
                                                uint32_t* score, unsigned long lossy) {
    // The plain count reads B only as far as A's width and one column more.
    if (!m || !m->packedA || !b || b->height != m->height || b->width > kJB2PackedMaxWidth ||
        b->width > m->width + 1)
        packedB = nullptr;
    return scoreOf(m, memory, b, 0, nullptr, packedB, score, lossy);
}

namespace {

long scoreOf(JB2_Component_Match_S* m, JB2_Memory_S* memory, JB2_Component_S* b,
             unsigned long shift, const uint16_t* rowsOfB, const uint64_t* packedB, uint32_t* score,
             unsigned long lossy) {
    if (!m || !m->a || !b || !b->bitmap || !score || shift > 1) return JB2_ERROR_INVALID_ARGUMENT;
    *score = kJB2NoScore;
    const uint64_t e = std::min(m->pixels, b->pixels);
    const uint64_t d = absDiff(m->pixels, b->pixels);
    if (lossy && pixelCountsApart(e, d, score)) return JB2_OK;

    uint64_t limit = m->differenceLimit;
    if (b->pixels < m->pixels)
        JB2_Component_Match_Calculate_Diff_Values(b->pixels, &limit, nullptr);
    uint64_t differing = 0;
    if (packedB) {
        if (absDiff(m->pixels, b->pixels) > limit ||
            !packedCount(m->packedA, packedB, m->height, limit, &differing))
            return JB2_OK;
    } else if (!countDifferentPixels(m, b, shift, limit, &differing, rowsOfB)) {
        return JB2_OK;
    }

    uint64_t weighted = 0;
    if (differing > 0) {
        if (JB2_Component_Get_Number_Holes(m->a, memory) !=
            JB2_Component_Get_Number_Holes(b, memory))
            return JB2_OK;
        const uint64_t weightedLimit = std::max<uint64_t>(40, e);
        if (lossy && e > 300) {
            if (packedB) unpackDifferences(m, packedB);
            weighted = localWeightedSum(m, weightedLimit);
        } else {
            weighted = packedB ? packedWeight(m->packedA, packedB, m->height, weightedLimit)
                               : weightedSum(m, 0, m->height, 0, m->scanWidth, weightedLimit);
        }
        if (weighted > weightedLimit) return JB2_OK;
        if (lossy && shapeRejected(e, differing, weighted)) return JB2_OK;
    }
    if (lossy && e >= 31 && weighted <= e / 16) {
        int same = 0;
        long status = _JB2_Component_Check_Topology(m->a, memory, b, &same);
        if (status != JB2_OK) return status;
        if (!same) {
            *score = kJB2ScoreTopologyDiffers;
            return JB2_OK;
        }
    }
    *score = static_cast<uint32_t>(weighted);
    return JB2_OK;
}

}  // namespace
