// Band lines for the inverse transform: each band keeps one strip, a row of
// code-blocks across all the precincts it crosses, decoded by the tier-1
// decoder and dequantised in place, and hands its rows out top to bottom.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "coding/tier1_decoder.h"
#include "decompress/decoder_tile.h"
#include "support/checked_math.h"
#include "support/message.h"
#include "transform/band_buffer.h"
#include "transform/sample_kernels.h"

namespace {

struct Strip {
    uint64_t x0, x1, y0, y1;  // the band on its own grid
    unsigned ycb;
    uint64_t top, bottom;  // rows of the strip held
    uint64_t next;         // next row to hand out
    uint64_t c0, c1;       // columns of the strip's rows cleared (from x0)
    uint32_t* cells;       // width x (2^ycb rows at most)
    int16_t* samples;      // instead of cells for packed sources: the rows' values
    uint64_t capacity;     // rows the cells hold
    double weight;
    // The band samples the region's output depends on; blocks outside stay
    // zero, since only samples cropped off later see them.
    uint64_t wx0, wx1, wy0, wy1;
};

}  // namespace

struct JP2_Decoder_Band_Source_S {
    JP2_Handle_Decompress_S* h;
    JP2_Tile_S* tile;
    JP2_Tile_Component_S* tc;
    int path;
    // Reversible words are dequantised as their rows are handed out, in the
    // copy that reads them anyway, instead of in a pass of their own.
    bool dequant_in_copy;
    // Reversible 16-bit sources keep their strips as 16-bit values: each block
    // is decoded into `block`, small enough to stay in cache, and dequantised
    // into the strip, which is half the size and is read as it is.
    bool packed;
    uint32_t* block;
    uint64_t block_capacity;  // words
    unsigned resolutions;     // synthesised resolutions + 1
    Strip strips[JP2_MAX_LEVELS + 1][3];
};

namespace {

unsigned slotOf(unsigned resolution, unsigned band) { return resolution == 0 ? 0 : band - 1; }

long allocateStrip(JP2_Memory_S* memory, Strip& s, bool packed) {
    const uint64_t width = s.x1 - s.x0;
    if (width == 0 || s.y1 <= s.y0) return JP2_OK;
    const uint64_t rows = std::min<uint64_t>(uint64_t{1} << std::min(s.ycb, 20u), s.y1 - s.y0);
    auto cells = jp2::checkedMul(width, rows);
    if (!cells || *cells > JP2_DECODE_MAX_STRIP_SAMPLES)
        return jp2::fail(memory, JP2_ERR_SIZE_OVERFLOW,
                         "a band strip of %llu x %llu samples is more than the decoder holds",
                         static_cast<unsigned long long>(width),
                         static_cast<unsigned long long>(rows));
    // Not cleared here: loadStrip clears the rows of each strip before use,
    // and clearing twice touched every page of the strips one pass early.
    auto bytes = jp2::checkedMul(*cells, packed ? sizeof(int16_t) : sizeof(uint32_t));
    if (!bytes) return JP2_ERR_SIZE_OVERFLOW;
    void* block = JP2_Memory_Alloc(memory, *bytes);
    if (packed)
        s.samples = static_cast<int16_t*>(block);
    else
        s.cells = static_cast<uint32_t*>(block);
    s.capacity = rows;
    return block ? JP2_OK : JP2_ERR_MEMORY;
}

long decodeBlocks(JP2_Decoder_Band_Source_S* src, unsigned r, unsigned slot, Strip& s) {
    JP2_Resolution_S& res = src->tc->resolutions[r];
    const JP2_Image_S* img = src->h->image;
    const uint64_t width = s.x1 - s.x0;
    for (uint64_t p = 0; p < res.precincts_across * res.precincts_down; ++p) {
        JP2_Precinct_S& precinct = res.precincts[p];
        if (precinct.empty || slot >= precinct.band_count) continue;
        JP2_Band_S& band = precinct.bands[slot];
        if (!band.blocks || band.y1 <= s.top || band.y0 >= s.bottom) continue;
        const uint8_t o = band.orientation;
        const uint8_t* zc = img->zc_table[o == JP2_BAND_HL ? 1 : (o == JP2_BAND_HH ? 2 : 0)];
        for (uint64_t k = 0; k < band.blocks->count; ++k) {
            uint64_t x = 0, y = 0, w = 0, bh = 0;
            long status = JP2_Block_Array_Get_Position(band.blocks, k, &x, &y, &w, &bh);
            if (status != JP2_OK) return status;
            if (w == 0 || bh == 0 || y < s.top || y >= s.bottom) continue;
            if (x + w <= s.wx0 || x >= s.wx1 || y + bh <= s.wy0 || y >= s.wy1) continue;
            if (x < s.x0 || x + w > s.x1 || y + bh > s.bottom) return JP2_ERR_INTERNAL;
            uint32_t* out = nullptr;
            if (src->packed) {
                if (w * bh > src->block_capacity) {
                    jp2::freeArray(src->h->memory, src->block);
                    src->block_capacity = 0;
                    src->block = jp2::allocArray<uint32_t>(src->h->memory, w * bh);
                    if (!src->block) return JP2_ERR_MEMORY;
                    src->block_capacity = w * bh;
                }
                out = src->block;
            } else {
                out = s.cells + (y - s.top) * width + (x - s.x0);
            }
            status =
                JP2_EBCOT_Decode_Block(src->h->t1, img, src->tc, &band, k, zc, src->tile->layers,
                                       src->h->cache, out, src->packed ? w : width);
            if (status != JP2_OK) {
                char context[96];
                std::snprintf(
                    context, sizeof context,
                    "resolution %u, precinct %llu, code-block %llu at %llu, %llu", r,
                    static_cast<unsigned long long>(p), static_cast<unsigned long long>(k),
                    static_cast<unsigned long long>(x), static_cast<unsigned long long>(y));
                if (jp2::hasReason(src->h->memory))
                    jp2::addContext(src->h->memory, "%s", context);
                else if (status != JP2_ERR_MEMORY)
                    jp2::fail(src->h->memory, status, "%s: its coded data %s", context,
                              status == JP2_ERR_MALFORMED || status == JP2_ERR_COC_COMPONENT
                                  ? "does not fit its block (passes, bit-planes or segments)"
                                  : jp2::statusWords(status));
                return status;
            }
            if (src->packed) {
                int16_t* to = s.samples + (y - s.top) * width + (x - s.x0);
                for (uint64_t row = 0; row < bh; ++row)
                    JP2_Sample_Kernels()->reversible_row(out + row * w, w, to + row * width);
            } else if (!src->dequant_in_copy)
                (src->h->plain_paths ? JP2_Dequant_Block_Reference : JP2_Dequant_Block)(
                    out, w, bh, width, &band, src->tc->reversible != 0, src->path, s.weight,
                    src->tc->roi_shift);
        }
    }
    return JP2_OK;
}

// The samples of the blocks decodeBlocks decodes in the strip. Blocks
// partition the band, so when they add up to the strip the tier-1 decoder,
// which clears each block it decodes, writes every cell.
uint64_t decodedArea(JP2_Decoder_Band_Source_S* src, unsigned r, unsigned slot, const Strip& s) {
    JP2_Resolution_S& res = src->tc->resolutions[r];
    uint64_t area = 0;
    for (uint64_t p = 0; p < res.precincts_across * res.precincts_down; ++p) {
        const JP2_Precinct_S& precinct = res.precincts[p];
        if (precinct.empty || slot >= precinct.band_count) continue;
        const JP2_Band_S& band = precinct.bands[slot];
        if (!band.blocks || band.y1 <= s.top || band.y0 >= s.bottom) continue;
        for (uint64_t k = 0; k < band.blocks->count; ++k) {
            uint64_t x = 0, y = 0, w = 0, bh = 0;
            if (JP2_Block_Array_Get_Position(band.blocks, k, &x, &y, &w, &bh) != JP2_OK) return 0;
            if (w == 0 || bh == 0 || y < s.top || y >= s.bottom) continue;
            if (x + w <= s.wx0 || x >= s.wx1 || y + bh <= s.wy0 || y >= s.wy1) continue;
            if (x < s.x0 || x + w > s.x1 || y + bh > s.bottom) return 0;
            if (w > JP2_T1_MAX_BLOCK_SIDE || bh > JP2_T1_MAX_BLOCK_SIDE) return 0;
            area += w * bh;
        }
    }
    return area;
}

// The strip of code-block rows that holds band row `row` (from its top, or
// from the band's first row). The tier-1 decoder clears each block it
// decodes, so only the columns asked for, [c0, c1), are cleared first, and
// only when some cell lies in no block decoded.
long loadStrip(JP2_Decoder_Band_Source_S* src, unsigned r, unsigned slot, Strip& s, uint64_t row,
               uint64_t c0, uint64_t c1) {
    s.top = std::max(s.y0, (row >> s.ycb) << s.ycb);
    const uint64_t gridNext = ((row >> s.ycb) + 1) << s.ycb;
    s.bottom = std::min(s.y1, gridNext);
    if (s.bottom - s.top > s.capacity) return JP2_ERR_INTERNAL;
    const uint64_t width = s.x1 - s.x0;
    s.c0 = c0, s.c1 = c1;
    const auto clear = [&] {
        for (uint64_t y = 0; y < s.bottom - s.top; ++y) {
            if (s.samples)
                std::memset(s.samples + y * width + c0, 0, sizeof(int16_t) * (c1 - c0));
            else
                std::memset(s.cells + y * width + c0, 0, sizeof(uint32_t) * (c1 - c0));
        }
    };
    if (s.bottom <= s.wy0 || s.top >= s.wy1) {
        clear();
        return JP2_OK;
    }
    const bool covered = decodedArea(src, r, slot, s) == width * (s.bottom - s.top);
    if (!covered) clear();
    const long status = decodeBlocks(src, r, slot, s);
    // A failed strip holds no uninitialised cells either.
    if (status != JP2_OK && covered) clear();
    return status;
}

// Band samples one synthesis level reaches from an interval of the level
// above: both filters reach at most two samples either side of x / 2 in
// either band; four keeps a margin for the rounding of odd bounds.
constexpr int64_t kReach = 4;

struct Span {
    int64_t lo, hi;
};

// The interval of a band `levels` halvings below `full` (full-size component
// samples on the absolute grid), clipped to the band [b0, b1).
void bandWindow(Span full, unsigned levels, uint64_t b0, uint64_t b1, uint64_t* w0, uint64_t* w1) {
    Span v = full;
    for (unsigned i = 0; i < levels; ++i) v = {(v.lo >> 1) - kReach, ((v.hi + 1) >> 1) + kReach};
    *w0 = std::clamp<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(v.lo, 0)), b0, b1);
    *w1 = std::clamp<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(v.hi, 0)), b0, b1);
}

// The region on component `c`'s full-size absolute grid, widened by one
// sample each way; the whole band when the output stage enlarges (its
// interpolation reads past the region).
bool componentSpan(const JP2_Handle_Decompress_S* h, uint16_t c, Span* x, Span* y) {
    if (h->enlarge > 1) return false;
    const JP2_Box_S& g = h->grid_region;
    const uint64_t dx = h->image->xrsiz[c], dy = h->image->yrsiz[c];
    constexpr uint64_t kLimit = uint64_t{1} << 62;
    if (g.x1 >= kLimit || g.y1 >= kLimit) return false;
    *x = {static_cast<int64_t>(g.x0 / dx) - 1, static_cast<int64_t>(jp2::ceilDiv(g.x1, dx)) + 1};
    *y = {static_cast<int64_t>(g.y0 / dy) - 1, static_cast<int64_t>(jp2::ceilDiv(g.y1, dy)) + 1};
    return true;
}

// A reversible word's value, sign x (magnitude >> 1), as JP2_Dequant_Block
// makes it; a cleared word stays 0.
template <typename T>
void copyReversibleRow(const uint32_t* cells, uint64_t count, void* line) {
    T* out = static_cast<T*>(line);
    for (uint64_t x = 0; x < count; ++x) {
        const uint32_t word = cells[x];
        const uint32_t negative = static_cast<uint32_t>(static_cast<int32_t>(word) >> 31);
        const uint32_t value = (((word & 0x7FFFFFFFu) >> 1) ^ negative) - negative;
        out[x] = static_cast<T>(static_cast<int32_t>(value));
    }
}

template <typename T>
void copyRow(const uint32_t* cells, uint64_t count, void* line) {
    T* out = static_cast<T*>(line);
    for (uint64_t x = 0; x < count; ++x) {
        if constexpr (sizeof(T) == 4)
            std::memcpy(&out[x], &cells[x], 4);
        else
            out[x] = static_cast<T>(static_cast<int32_t>(cells[x]));
    }
}

}  // namespace

long JP2_Decoder_Band_Source_New(JP2_Decoder_Band_Source_S** source, JP2_Handle_Decompress_S* h,
                                 uint64_t tile, uint16_t component, int path,
                                 unsigned synthesised) {
    *source = nullptr;
    auto* src = jp2::allocArray<JP2_Decoder_Band_Source_S>(h->memory, 1);
    if (!src) return JP2_ERR_MEMORY;
    src->h = h;
    src->tile = &h->image->tiles->tiles[tile];
    src->tc = &src->tile->components[component];
    src->path = path;
    src->dequant_in_copy = src->tc->reversible != 0 && !h->plain_paths &&
                           (src->tc->roi_shift == 0 || src->tc->roi_shift > 30);
    src->packed = src->dequant_in_copy && path == JP2_WAVELET_53_SHORT;
    src->resolutions = synthesised + 1;
    // The factors carry the scaling of the levels above each band; a reduced
    // synthesis ends at its own top level, so they count from there.
    JP2_Tile_Component_S top = *src->tc;
    top.levels = static_cast<uint8_t>(synthesised);
    double factors[33][3] = {};
    JP2_Band_Compensation_Factors(&top, factors);
    Span fx{}, fy{};
    const bool windowed = componentSpan(h, component, &fx, &fy);
    long status = JP2_OK;
    for (unsigned r = 0; r < src->resolutions && status == JP2_OK; ++r) {
        const JP2_Resolution_S& res = src->tc->resolutions[r];
        for (unsigned b = 0; b < (r == 0 ? 1u : 3u) && status == JP2_OK; ++b) {
            const unsigned o = r == 0 ? 0 : b + 1;
            Strip& s = src->strips[r][b];
            s.x0 = res.band_x0[o], s.x1 = res.band_x1[o], s.y0 = res.band_y0[o],
            s.y1 = res.band_y1[o];
            s.ycb = res.ycb;
            s.top = s.bottom = s.next = s.y0;
            s.weight = factors[r][b];
            s.wx0 = s.x0, s.wx1 = s.x1, s.wy0 = s.y0, s.wy1 = s.y1;
            if (windowed) {
                const unsigned halvings = src->tc->levels - (r == 0 ? 0u : r - 1u);
                bandWindow(fx, halvings, s.x0, s.x1, &s.wx0, &s.wx1);
                bandWindow(fy, halvings, s.y0, s.y1, &s.wy0, &s.wy1);
            }
            status = allocateStrip(h->memory, s, src->packed);
        }
    }
    *source = src;
    return status;
}

void JP2_Decoder_Band_Source_Delete(JP2_Decoder_Band_Source_S** source, JP2_Memory_S* memory) {
    if (!source || !*source) return;
    JP2_Decoder_Band_Source_S* src = *source;
    for (auto& level : src->strips)
        for (Strip& s : level) {
            jp2::freeArray(memory, s.cells);
            jp2::freeArray(memory, s.samples);
        }
    jp2::freeArray(memory, src->block);
    jp2::freeArray(memory, src);
    *source = nullptr;
}

long JP2_Decoder_Band_Source_Line(void* param, unsigned resolution, unsigned band, uint64_t row,
                                  uint64_t first, void* line, uint64_t count) {
    auto* src = static_cast<JP2_Decoder_Band_Source_S*>(param);
    if (resolution >= src->resolutions || (resolution == 0) != (band == JP2_SUBBAND_LL))
        return JP2_ERR_INTERNAL;
    const unsigned slot = slotOf(resolution, band);
    Strip& s = src->strips[resolution][slot];
    const uint64_t width = s.x1 - s.x0;
    if (first > width || count > width - first || row >= s.y1 - s.y0 || s.y0 + row < s.next ||
        (!s.cells && !s.samples))
        return JP2_ERR_INTERNAL;
    s.next = s.y0 + row;
    if (s.next >= s.bottom) {
        long status = loadStrip(src, resolution, slot, s, s.next, first, first + count);
        if (status != JP2_OK) return status;
    } else if (first < s.c0 || first + count > s.c1) {
        // Columns not cleared with the strip: load it again wider.
        long status = loadStrip(src, resolution, slot, s, s.next, std::min(first, s.c0),
                                std::max(first + count, s.c1));
        if (status != JP2_OK) return status;
    }
    if (s.samples) {
        std::memcpy(line, s.samples + (s.next - s.top) * width + first, sizeof(int16_t) * count);
        ++s.next;
        return JP2_OK;
    }
    const uint32_t* cells = s.cells + (s.next - s.top) * width + first;
    const bool narrow = src->path == JP2_WAVELET_53_SHORT || src->path == JP2_WAVELET_97_FIXED;
    if (src->dequant_in_copy)
        narrow ? JP2_Sample_Kernels()->reversible_row(cells, count, static_cast<int16_t*>(line))
               : copyReversibleRow<int32_t>(cells, count, line);
    else
        (narrow ? copyRow<int16_t> : copyRow<int32_t>)(cells, count, line);
    ++s.next;
    return JP2_OK;
}
