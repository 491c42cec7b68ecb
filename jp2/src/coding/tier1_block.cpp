#include "coding/tier1_block.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "coding/rate_allocation.h"

namespace {

constexpr int64_t kFractionBits = 6;

}  // namespace

uint64_t JP2_T1_Stripe_Index(uint32_t width, uint32_t x, uint32_t y) {
    return 4 * (uint64_t{y / 4} * width + x) + y % 4;
}

namespace {

// Every row of the block through `q`, into stripes or row-major. A row is
// quantised into a contiguous line first, which the compiler can vectorise.
template <typename T, typename Q>
void quantiseRows(const JP2_T1_Input_S* in, const T* data, bool stripes, uint32_t* out, Q q) {
    const uint32_t w = in->width, h = in->height;
    const uint64_t stride = in->stride ? in->stride : w;
    constexpr uint32_t kLine = 1024;  // code-blocks are at most 1024 wide
    uint32_t line[kLine];
    const uint32_t n = std::min(w, kLine);
    for (uint32_t y = 0; y < h; ++y) {
        const T* row = data + y * stride;
        uint32_t* to = stripes ? out + 4 * (uint64_t{y / 4} * w) + y % 4 : out + uint64_t{y} * w;
        if (!stripes) {
            for (uint32_t x = 0; x < n; ++x) to[x] = q(row[x]);
            continue;
        }
        for (uint32_t x = 0; x < n; ++x) line[x] = q(row[x]);
        for (uint32_t x = 0; x < n; ++x) to[4 * x] = line[x];
    }
    if (stripes)  // the rows that pad a short last stripe
        for (uint32_t y = h; y % 4 != 0; ++y)
            for (uint32_t x = 0; x < w; ++x) out[4 * (uint64_t{y / 4} * w + x) + y % 4] = 0;
}

template <typename T>
void quantiseIntegers(const JP2_T1_Input_S* in, const T* data, bool stripes, uint32_t* out) {
    quantiseRows(in, data, stripes, out, [](T v) {
        const int32_t i = v;
        const auto m = static_cast<uint32_t>(i < 0 ? -static_cast<int64_t>(i) : i);
        return (m & ~JP2_T1_SIGN_BIT) | (i < 0 ? JP2_T1_SIGN_BIT : 0);
    });
}

// Truncated toward zero, as the conversion does; magnitudes are clamped
// below 2^31 (the caller sizes the fraction so that real ones never come near).
uint32_t signMagnitudeOf(double q) {
    const double m = std::min(std::fabs(q), 2147483647.0);
    return static_cast<uint32_t>(static_cast<int32_t>(m)) | (q < 0 ? JP2_T1_SIGN_BIT : 0);
}

}  // namespace

bool JP2_T1_Quantise(const JP2_T1_Input_S* in, double step, unsigned fraction_bits, bool stripes,
                     uint32_t* out) {
    const auto scale = static_cast<double>(uint64_t{1} << fraction_bits);
    if (in->path == JP2_PATH_INTEGER) {
        if (in->shorts)
            quantiseIntegers(in, in->shorts, stripes, out);
        else
            quantiseIntegers(in, in->integers, stripes, out);
        return true;
    }
    if (in->path == JP2_PATH_FLOAT) {
        // A double quotient truncates as the exact one would.
        quantiseRows(in, in->floats, stripes, out, [&](float v) {
            return signMagnitudeOf(static_cast<double>(v) / step * scale);
        });
        return true;
    }
    const auto f = static_cast<int64_t>(std::trunc(step * 0.03125 + 0.5));
    // The numerators stay below 2^52, so the rounded double quotient never
    // crosses the integer the exact division truncates to.
    auto fixed = [&](int32_t v) {
        const auto n =
            static_cast<double>((int64_t{v} * 65536 + 32768) * (int64_t{1} << fraction_bits));
        return f == 0 ? 0u : signMagnitudeOf(n / static_cast<double>(f));
    };
    if (in->shorts)
        quantiseRows(in, in->shorts, stripes, out, [&](int16_t v) { return fixed(v); });
    else
        quantiseRows(in, in->integers, stripes, out, fixed);
    return f != 0;
}

void JP2_T1_Apply_ROI(const JP2_Image_S* image, unsigned level, unsigned shift, uint64_t x0,
                      uint64_t y0, uint32_t width, uint32_t height, uint32_t* magnitudes,
                      bool stripes) {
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
            uint32_t& v =
                magnitudes[stripes ? JP2_T1_Stripe_Index(width, x, y) : uint64_t{y} * width + x];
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
    // Samples go straight into stripes when the magnitude buffer holds the
    // padded rows, else row-major for the coder to copy into its work area.
    const uint64_t padded = (h + 3) / 4 * 4 * w;
    const bool stripes =
        padded <= coder->magnitude_capacity &&
        JP2_T1_State_Words_Only(input->width, input->height) <= coder->work.capacity;
    const uint64_t words = stripes ? JP2_T1_State_Words_Only(input->width, input->height)
                                   : JP2_T1_State_Words(input->width, input->height);
    if (w != input->width || h != input->height || w * h > coder->magnitude_capacity ||
        words > coder->work.capacity)
        return JP2_ERR_INTERNAL;
    const uint64_t n = stripes ? padded : w * h;
    // Irreversible samples keep up to six bits below the quantised magnitude
    // for the distortion of the lowest bit-planes, as far as the band's
    // bit-planes and the region shift leave room in 31 bits.
    const int64_t room = 31 - int64_t{band->mb} - roi_shift;
    const auto fraction =
        tc->reversible ? 0u : static_cast<unsigned>(std::clamp<int64_t>(room, 0, kFractionBits));
    JP2_T1_Quantise(input, effective_step, fraction, stripes, coder->magnitudes);
    if (roi_shift > 0)
        JP2_T1_Apply_ROI(coder->image, level, roi_shift, x, y, input->width, input->height,
                         coder->magnitudes, stripes);
    const unsigned p = JP2_T1_Count_Bitplanes(coder->magnitudes, n, fraction);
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
        reversible ? coder->mse->refinement_reversible : coder->mse->refinement_irreversible,
        fraction,
        stripes};
    // Only the rate allocator reads the distortions.
    block.distortion = coder->rate_control;
    bool overflow = false;
    unsigned total = 0;
    // Under a byte target, passes below the slope the target is already
    // known to reach can never be included.
    const double floor = coder->rate_control ? JP2_Rate_List_Slope_Floor(coder->rate_list) : 0.0;
    const uint64_t bytes =
        _JP2_Code_CB_Encode_Block_Above(&block, &coder->work, coder->scratch, coder->scratch_size,
                                        coder->passes, floor, &total, &overflow);
    if (overflow) return JP2_ERR_MEMORY;
    const uint64_t position = JP2_Cache_Get_Size(coder->cache);
    uint64_t written = 0;
    status = JP2_Cache_Write(coder->cache, position, bytes, &written, coder->scratch);
    if (status != JP2_OK) return status;
    if (written != bytes) return JP2_ERR_MEMORY;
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
