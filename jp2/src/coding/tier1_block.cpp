#include "coding/tier1_block.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "coding/rate_allocation.h"

namespace {

uint32_t signMagnitude(int64_t q) {
    const uint64_t m = static_cast<uint64_t>(q < 0 ? -q : q);
    return static_cast<uint32_t>(m & 0x7FFFFFFF) | (q < 0 ? JP2_T1_SIGN_BIT : 0);
}

}  // namespace

bool JP2_T1_Quantise(const JP2_T1_Input_S* in, double step, uint32_t* out) {
    const uint64_t n = uint64_t{in->width} * in->height;
    if (in->path == JP2_PATH_INTEGER) {
        for (uint64_t i = 0; i < n; ++i) out[i] = signMagnitude(in->integers[i]);
        return true;
    }
    if (in->path == JP2_PATH_FLOAT) {
        for (uint64_t i = 0; i < n; ++i)
            out[i] = signMagnitude(static_cast<int64_t>(std::trunc(in->floats[i] / step)));
        return true;
    }
    const auto f = static_cast<int64_t>(std::trunc(step * 0.03125 + 0.5));
    if (f == 0) {
        for (uint64_t i = 0; i < n; ++i) out[i] = 0;
        return false;
    }
    for (uint64_t i = 0; i < n; ++i)
        out[i] = signMagnitude((int64_t{in->integers[i]} * 65536 + 32768) / f);
    return true;
}

void JP2_T1_Apply_ROI(const JP2_Image_S* image, unsigned level, unsigned shift, uint64_t x0,
                      uint64_t y0, uint32_t width, uint32_t height, uint32_t* magnitudes) {
    if (shift == 0 || shift > 30 || level > 62) return;
    const uint64_t m = uint64_t{1} << (level + 1);
    uint64_t box[JP2_MAX_ROI][4];  // band-level rectangles, edges included
    for (uint32_t r = 0; r < image->roi_count; ++r) {
        const uint64_t* g = image->roi_grid[r];
        box[r][0] = (g[0] - std::min(g[0], m)) >> level;
        box[r][1] = (g[1] - std::min(g[1], m)) >> level;
        box[r][2] = (g[2] + m) >> level;
        box[r][3] = (g[3] + m) >> level;
    }
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint64_t bx = x0 + x, by = y0 + y;
            bool inside = false;
            for (uint32_t r = 0; r < image->roi_count && !inside; ++r)
                inside = bx >= box[r][0] && bx <= box[r][2] && by >= box[r][1] && by <= box[r][3];
            if (!inside) continue;
            uint32_t& v = magnitudes[uint64_t{y} * width + x];
            v = (v & JP2_T1_SIGN_BIT) | (((v & ~JP2_T1_SIGN_BIT) << shift) & ~JP2_T1_SIGN_BIT);
        }
}

long JP2_Code_CB_Encode_Block(JP2_T1_Tile_Coder_S* coder, const JP2_Tile_Component_S* tc,
                              JP2_Band_S* band, uint64_t k, const JP2_T1_Input_S* input,
                              double effective_step, unsigned roi_shift, unsigned level,
                              const uint8_t* zc_table) {
    JP2_Block_Array_S* blocks = band->blocks;
    uint64_t x = 0, y = 0, w = 0, h = 0;
    long status = JP2_Block_Array_Get_Position(blocks, k, &x, &y, &w, &h);
    if (status != JP2_OK) return status;
    if (w == 0 || h == 0) return JP2_OK;
    if (w != input->width || h != input->height || w * h > coder->magnitude_capacity ||
        JP2_T1_State_Words(input->width, input->height) > coder->work.capacity)
        return JP2_ERR_INTERNAL;
    JP2_T1_Quantise(input, effective_step, coder->magnitudes);
    if (roi_shift > 0)
        JP2_T1_Apply_ROI(coder->image, level, roi_shift, x, y, input->width, input->height,
                         coder->magnitudes);
    const unsigned p = JP2_T1_Count_Bitplanes(coder->magnitudes, w * h);
    band->coder_state[0][k] = p;
    const bool reversible = tc->reversible != 0;
    uint8_t style = 0;
    for (unsigned bit = 0; bit < 6; ++bit)
        style = static_cast<uint8_t>(style | (tc->style[bit] << bit));
    JP2_T1_Block_S block{
        coder->magnitudes,
        input->width,
        input->height,
        p,
        zc_table,
        coder->image->sign_table,
        style,
        band->weight,
        roi_shift,
        static_cast<unsigned>(coder->image->roi_enhance),
        reversible ? coder->mse->significance_reversible : coder->mse->significance_irreversible,
        reversible ? coder->mse->refinement_reversible : coder->mse->refinement_irreversible};
    bool overflow = false;
    const uint64_t bytes = _JP2_Code_CB_Encode_Block(&block, &coder->work, coder->scratch,
                                                     coder->scratch_size, coder->passes, &overflow);
    if (overflow) return JP2_ERR_MEMORY;
    const uint64_t position = JP2_Cache_Get_Size(coder->cache);
    uint64_t written = 0;
    status = JP2_Cache_Write(coder->cache, position, bytes, &written, coder->scratch);
    if (status != JP2_OK) return status;
    if (written != bytes) return JP2_ERR_MEMORY;
    const unsigned total = p == 0 ? 0 : 3 * p - 2;
    if (coder->rate_control) {
        if (!coder->rate_list) return JP2_ERR_INTERNAL;
        status =
            JP2_Rate_List_File_Block(coder->rate_list, blocks, k, coder->passes, total, position);
        if (status != JP2_OK) return status;
    } else {
        if ((status = JP2_Block_Array_Set_Code_Length(blocks, k, 0, bytes)) != JP2_OK)
            return status;
        if ((status = JP2_Block_Array_Set_Code_Passes(blocks, k, 0, total)) != JP2_OK)
            return status;
        if ((status = JP2_Block_Array_Set_Code_Position(blocks, k, 0, position)) != JP2_OK)
            return status;
    }
    if (!tc->style[2]) return JP2_OK;
    // Every pass is a segment: an ROI shift or a deep sample can give more
    // passes than the array was first sized for.
    if (total > blocks->segments && coder->memory &&
        (status = JP2_Block_Array_Reserve_Segments(blocks, coder->memory, total)) != JP2_OK)
        return status;
    uint64_t previous = 0;
    for (unsigned i = 0; i < total; ++i) {
        const uint64_t end = coder->passes[total - 1 - i].length;
        if ((status = JP2_Block_Array_Add_Segment_Length(blocks, k, i, end - previous)) != JP2_OK)
            return status;
        previous = end;
    }
    return JP2_OK;
}
