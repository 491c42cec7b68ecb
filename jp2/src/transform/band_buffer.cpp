/*
 * Gathers the subband lines of a tile-component, one code-block row at a time, and passes the
 * blocks of a full row to the tier-1 coder. JP2_Band_Set_New builds a buffer per band and gives it
 * its step factor; JP2_Band_Set_Sink then picks the buffer for each incoming line. Lines must
 * arrive from top to bottom: the one that completes a block row triggers the coding, and the same
 * memory is then filled again from its start. The last row ends with the band, so there is nothing
 * to flush. The buffers own their sample memory but only borrow the tile-component and the coder.
 */
#include "transform/band_buffer.h"

#include <algorithm>
#include <cstring>

#include "coding/block_array.h"
#include "support/checked_math.h"

namespace {

constexpr double kK = 1.2301741;

}  // namespace

struct JP2_Band_Buffer_S {
    JP2_Tile_Component_S* tc;
    JP2_Resolution_S* res;
    unsigned resolution, band;
    int path;
    size_t sample;
    double factor;
    JP2_T1_Tile_Coder_S* coder;
    uint64_t x0, y0, x1, y1;  // the band on its own grid
    unsigned xcb, ycb;        // code-block exponents
    uint64_t max_w, max_h;
    uint64_t rows;        // buffer rows: the largest block height rounded up to 4
    unsigned char* data;  // rows x band width samples
    uint64_t next;        // next band row to arrive
    uint64_t row_top;     // first band row of the block row being filled
};

// x gathers the K factors of the low-pass steps that lead down to resolution r, so the walk starts
// at the finest one. With wide and tall both true, an irreversible component gets 1 for HL and LH
// and 1/K² = 0.661 for HH at the finest resolution; x is then K² = 1.513, which is the LL factor
// if there is one level.
void JP2_Band_Compensation_Factors(const JP2_Tile_Component_S* tc, double factors[33][3]) {
    double x = 1.0;
    for (int r = tc->levels; r >= 0; --r) {
        const JP2_Resolution_S& res = tc->resolutions[r];
        // A side shorter than two samples contributes no K.
        const bool wide = res.trx1 - res.trx0 >= 2, tall = res.try1 - res.try0 >= 2;
        if (r == 0) {
            factors[0][0] = x;
            break;
        }
        for (unsigned b = 0; b < 3; ++b) {
            if (tc->reversible) {
                factors[r][b] = x;
                continue;
            }
            const unsigned o = b + 1;
            // LH is the low-pass band horizontally and HL vertically; these take K in that
            // direction, the others 1/K.
            double f = wide ? (o == JP2_BAND_LH ? kK : 1.0 / kK) : 1.0;
            if (tall) f = o == JP2_BAND_HL ? f * kK : f / kK;
            factors[r][b] = f * x;
        }
        if (wide) x *= kK;
        if (tall) x *= kK;
    }
}

namespace {

size_t sampleSize(int path) {
    return path == JP2_WAVELET_53_LONG ? 4 : (path == JP2_WAVELET_97_FLOAT ? 4 : 2);
}

uint64_t blockRowEnd(const JP2_Band_Buffer_S* b, uint64_t top) {
    // The block grid starts at 0, not at the top of the band, so the first row can be short: with
    // ycb 6 and a band from 50 to 200 the rows end at 64, 128, 192 and 200.
    return std::min(b->y1, ((top >> b->ycb) + 1) << b->ycb);
}

// The block at band position (x, y) as it lies in the buffer rows.
JP2_T1_Input_S blockInput(const JP2_Band_Buffer_S* b, int path, uint64_t x, uint64_t y, uint64_t w,
                          uint64_t h) {
    const uint64_t width = b->x1 - b->x0;
    // x and y are positions in the band, so row_top and x0 are taken off. No samples are copied;
    // the stride is the whole band width.
    const uint64_t at = (y - b->row_top) * width + (x - b->x0);
    JP2_T1_Input_S in{path, nullptr, nullptr, static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
    in.stride = width;
    switch (b->path) {
        case JP2_WAVELET_53_LONG:
            in.integers = reinterpret_cast<const int32_t*>(b->data) + at;
            break;
        case JP2_WAVELET_97_FLOAT:
            in.floats = reinterpret_cast<const float*>(b->data) + at;
            break;
        default:
            in.shorts = reinterpret_cast<const int16_t*>(b->data) + at;
            break;
    }
    return in;
}

int tier1Path(int path) {
    return path == JP2_WAVELET_97_FLOAT
               ? JP2_PATH_FLOAT
               : (path == JP2_WAVELET_97_FIXED ? JP2_PATH_FIXED16 : JP2_PATH_INTEGER);
}

// Codes every block of the block row starting at band row `row_top`, precinct by precinct, left to
// right.
long codeBlockRow(JP2_Band_Buffer_S* b) {
    const uint64_t count = b->res->precincts_across * b->res->precincts_down;
    // Decomposition level of the band: with 5 levels, resolution 5 gives 1, and resolutions 1 and
    // 0 both give 5.
    const unsigned level = b->resolution == 0 ? b->tc->levels : b->tc->levels + 1 - b->resolution;
    const unsigned o = b->resolution == 0 ? unsigned{JP2_BAND_LL} : b->band + 1;
    const uint8_t* zc =
        b->coder->image->zc_table[o == JP2_BAND_HL ? 1 : (o == JP2_BAND_HH ? 2 : 0)];
    for (uint64_t p = 0; p < count; ++p) {
        JP2_Band_S& band = b->res->precincts[p].bands[b->band];
        if (!band.blocks || b->row_top < band.y0 || b->row_top >= band.y1) continue;
        // Row index inside the precinct: with ycb 6, row_top 128 and grid_y0 64 it is 2 - 1 = 1.
        const uint64_t blockRow = (b->row_top >> b->ycb) - (band.grid_y0 >> b->ycb);
        for (uint64_t col = 0; col < band.blocks->across; ++col) {
            const uint64_t k = blockRow * band.blocks->across + col;
            uint64_t x, y, w, h;
            long status = JP2_Block_Array_Get_Position(band.blocks, k, &x, &y, &w, &h);
            if (status != JP2_OK) return status;
            // The buffer holds rows from row_top on, so a block that starts elsewhere would be
            // coded from the wrong samples.
            if (y != b->row_top) return JP2_ERR_INTERNAL;
            const JP2_T1_Input_S in = blockInput(b, tier1Path(b->path), x, y, w, h);
            const double step = static_cast<double>(band.step) * b->factor;
            status = JP2_Code_CB_Encode_Block(b->coder, b->tc, &band, k, &in, step,
                                              b->tc->roi_shift, level, zc);
            if (status != JP2_OK) return status;
        }
    }
    return JP2_OK;
}

}  // namespace

long JP2_Band_Buffer_New(JP2_Band_Buffer_S** buffer, JP2_Memory_S* memory, JP2_Tile_Component_S* tc,
                         unsigned resolution, unsigned band, double factor, int path,
                         JP2_T1_Tile_Coder_S* coder) {
    if (!buffer || !tc || !tc->resolutions || resolution > tc->levels || band > 2 || !coder)
        return JP2_ERR_INTERNAL;
    *buffer = nullptr;
    auto* b = jp2::allocArray<JP2_Band_Buffer_S>(memory, 1);
    if (!b) return JP2_ERR_MEMORY;
    b->tc = tc;
    b->res = &tc->resolutions[resolution];
    b->resolution = resolution;
    b->band = band;
    b->path = path;
    b->sample = sampleSize(path);
    b->factor = factor;
    b->coder = coder;
    const unsigned o = resolution == 0 ? unsigned{JP2_BAND_LL} : band + 1;
    b->x0 = b->res->band_x0[o];
    b->x1 = b->res->band_x1[o];
    b->y0 = b->res->band_y0[o];
    b->y1 = b->res->band_y1[o];
    b->xcb = b->res->xcb;
    b->ycb = b->res->ycb;
    b->max_w = std::min<uint64_t>(uint64_t{1} << b->xcb, std::max<uint64_t>(b->x1 - b->x0, 1));
    b->max_h = std::min<uint64_t>(uint64_t{1} << b->ycb, std::max<uint64_t>(b->y1 - b->y0, 1));
    b->rows = (b->max_h + 3) / 4 * 4;
    b->next = b->row_top = b->y0;
    // An empty band still gets room for one sample per row, so null data can only mean failure.
    auto bytes = jp2::checkedMul(b->rows, std::max<uint64_t>(b->x1 - b->x0, 1) * b->sample);
    b->data = bytes ? jp2::allocArray<unsigned char>(memory, *bytes) : nullptr;
    if (!b->data) {
        JP2_Band_Buffer_Delete(&b, memory);
        return JP2_ERR_MEMORY;
    }
    *buffer = b;
    return JP2_OK;
}

long JP2_Band_Buffer_Delete(JP2_Band_Buffer_S** buffer, JP2_Memory_S* memory) {
    if (!buffer || !*buffer) return JP2_ERR_NULL_ARGUMENT;
    JP2_Band_Buffer_S* b = *buffer;
    *buffer = nullptr;
    jp2::freeArray(memory, b->data);
    jp2::freeArray(memory, b);
    return JP2_OK;
}

long JP2_Band_Buffer_Put_Next_Line(JP2_Band_Buffer_S* b, const void* line, uint64_t count) {
    if (!b) return JP2_ERR_NULL_ARGUMENT;
    if (b->x1 <= b->x0 || b->y1 <= b->y0)
        return JP2_OK;  // a band without code-blocks ignores its lines
    if (count != b->x1 - b->x0 || b->next >= b->y1) return JP2_ERR_INTERNAL;
    // The line is copied, so the caller may reuse its memory at once.
    std::memcpy(b->data + (b->next - b->row_top) * count * b->sample, line, count * b->sample);
    ++b->next;
    if (b->next < blockRowEnd(b, b->row_top)) return JP2_OK;
    long status = codeBlockRow(b);
    // Moved on even when coding failed, so next - row_top is 0 again for the following line.
    b->row_top = b->next;
    return status;
}

uint64_t JP2_Band_Buffer_Get_Max_Block_Width(const JP2_Band_Buffer_S* b) { return b->max_w; }
// Returns the padded row count, not max_h: 52 for blocks of 50 rows.
uint64_t JP2_Band_Buffer_Get_Max_Block_Height(const JP2_Band_Buffer_S* b) { return b->rows; }

long JP2_Band_Set_New(JP2_Band_Set_S** set, JP2_Memory_S* memory, JP2_Tile_Component_S* tc,
                      int path, JP2_T1_Tile_Coder_S* coder) {
    if (!set || !tc || !tc->resolutions) return JP2_ERR_INTERNAL;
    *set = nullptr;
    auto* s = jp2::allocArray<JP2_Band_Set_S>(memory, 1);
    if (!s) return JP2_ERR_MEMORY;
    s->levels = tc->levels;
    double factors[33][3] = {};
    JP2_Band_Compensation_Factors(tc, factors);
    long status = JP2_OK;
    // Resolution 0 has the LL band only: 5 levels make 1 + 3 * 5 = 16 buffers.
    for (int r = tc->levels; r >= 0 && status == JP2_OK; --r)
        for (unsigned b = 0; b < (r == 0 ? 1u : 3u) && status == JP2_OK; ++b)
            status = JP2_Band_Buffer_New(&s->buffers[r][b], memory, tc, static_cast<unsigned>(r), b,
                                         factors[r][b], path, coder);
    if (status != JP2_OK) {
        // Also frees the buffers built before the failure; *set stays null.
        JP2_Band_Set_Delete(&s, memory);
        return status;
    }
    *set = s;
    return JP2_OK;
}

long JP2_Band_Set_Delete(JP2_Band_Set_S** set, JP2_Memory_S* memory) {
    if (!set || !*set) return JP2_ERR_NULL_ARGUMENT;
    JP2_Band_Set_S* s = *set;
    *set = nullptr;
    for (auto& resolution : s->buffers)
        for (auto*& b : resolution)
            if (b) JP2_Band_Buffer_Delete(&b, memory);
    jp2::freeArray(memory, s);
    return JP2_OK;
}

long JP2_Band_Set_Sink(void* param, unsigned level, unsigned band, const void* line,
                       uint64_t count) {
    auto* s = static_cast<JP2_Band_Set_S*>(param);
    if (band == JP2_SUBBAND_LL) return JP2_Band_Buffer_Put_Next_Line(s->buffers[0][0], line, count);
    // With 5 levels, level 0 goes to resolution 5 and level 4 to resolution 1. Band numbers other
    // than LL start at 1, hence band - 1 below.
    const unsigned r = s->levels - level;
    return JP2_Band_Buffer_Put_Next_Line(s->buffers[r][band - 1], line, count);
}
