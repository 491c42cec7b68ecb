// Compressor setters for resolution, reader-requirement features, precincts,
// regions of interest and the external code-block store.
#include "compress/compress_setters.h"

#include <algorithm>

namespace {

// Brings a numerator above 65535 into 16 bits, keeping the value as close as
// the ratio's factors allow.
void reduce(uint64_t* num, uint64_t* den, int64_t* exponent) {
    // Each round tries the exact steps first. Dropping a decimal zero into the exponent loses
    // nothing: 1000000/254 becomes 10000/254 with the exponent raised by 2. The loop ends as soon
    // as the numerator fits, so the ratio is not always in lowest terms.
    while (*num > 65535) {
        if (*num % 10 == 0) {
            *num /= 10;
            ++*exponent;
            continue;
        }
        if (*num % 2 == 0 && *den % 2 == 0 && *den >= 2) {
            *num /= 2;
            *den /= 2;
            continue;
        }
        // Looks for the largest common factor from 9 down to 2. Without one the value has to be
        // rounded: 70001/254 is halved to 35000/127. With a denominator of 1 the last digit goes
        // instead, so 70001 becomes 7000 with the exponent raised by 1.
        uint64_t factor = 0;
        for (uint64_t f = 9; f >= 2 && factor == 0; --f)
            if (*num % f == 0 && *den % f == 0) factor = f;
        if (factor != 0) {
            *num /= factor;
            *den /= factor;
        } else if (*den >= 2) {
            *num /= 2;
            *den /= 2;
        } else {
            *num /= 10;
            ++*exponent;
        }
    }
}

// Gives the ratio that turns the caller's unit into dots per metre. An inch is 0.0254 m, so 300
// dots per inch become 300/254 times 10^4, about 11811 per metre.
long unitScale(long unit, uint64_t* den, int64_t* exponent) {
    switch (unit) {
        case 0:
            *den = 254;
            *exponent = 4;
            return JP2_OK;  // dots per inch
        case 1:
            *den = 1;
            *exponent = 2;
            return JP2_OK;  // dots per centimetre
        case 2:
            *den = 1;
            *exponent = 0;
            return JP2_OK;  // dots per metre
        default:
            return JP2_ERR_RESOLUTION_UNIT;
    }
}

// After reduce the numerator is at most 65535, so its cast is exact.
void storeAxis(uint64_t value, uint64_t den, int64_t exponent, uint16_t* num_out, uint16_t* den_out,
               int8_t* exp_out) {
    uint64_t num = value;
    reduce(&num, &den, &exponent);
    *num_out = static_cast<uint16_t>(num);
    *den_out = static_cast<uint16_t>(std::min<uint64_t>(den, 65535));
    *exp_out = static_cast<int8_t>(std::clamp<int64_t>(exponent, -128, 127));
}

}  // namespace

// The record is built in a local and stored only at the end, so a refused call leaves the earlier
// resolution in place. An explicit record is copied field by field without scaling.
long JP2_Compress_Set_Resolution(JP2_Handle_Compress_S* h, uint32_t vertical, uint32_t horizontal,
                                 const JP2_Explicit_Resolution_S* explicit_record, long unit,
                                 long which) {
    if (which != 0 && which != 1) return JP2_ERR_RESOLUTION_WHICH;
    JP2_Resolution_Record_S r{};
    r.set = 1;
    if (explicit_record) {
        r.vertical_numerator = explicit_record->vertical_numerator;
        r.vertical_denominator = explicit_record->vertical_denominator;
        r.vertical_exponent = explicit_record->vertical_exponent;
        r.horizontal_numerator = explicit_record->horizontal_numerator;
        r.horizontal_denominator = explicit_record->horizontal_denominator;
        r.horizontal_exponent = explicit_record->horizontal_exponent;
    } else {
        // Tested only on this path, because an explicit record makes both numbers irrelevant.
        if (vertical == 0 || horizontal == 0) return JP2_ERR_ZERO_RESOLUTION;
        uint64_t den = 0;
        int64_t exponent = 0;
        long status = unitScale(unit, &den, &exponent);
        if (status != JP2_OK) return status;
        storeAxis(vertical, den, exponent, &r.vertical_numerator, &r.vertical_denominator,
                  &r.vertical_exponent);
        storeAxis(horizontal, den, exponent, &r.horizontal_numerator, &r.horizontal_denominator,
                  &r.horizontal_exponent);
    }
    (which == 0 ? h->params.capture_resolution : h->params.display_resolution) = r;
    return JP2_OK;
}

long JP2_Compress_Set_Feature(JP2_Handle_Compress_S* h, uint16_t feature) {
    // Looks at the wrapper as it is now, so JP2_PROP_WRAPPER must be set to 2 before the first
    // feature is added.
    if (h->image->wrapper != 2) return JP2_ERR_NEEDS_JPX;
    if (h->feature_count < JP2_MAX_FEATURES) h->features[h->feature_count++] = feature;
    return JP2_OK;
}

// All arguments are checked before the first write, so a refused call changes no precinct.
long JP2_Compress_Set_Precinct(JP2_Handle_Compress_S* h, uint64_t ppx, uint64_t ppy, long tile,
                               long comp, long resolution) {
    if (ppx > 15 || ppy > 15) return JP2_ERR_PRECINCT;
    if (resolution < -1 || resolution > 32) return JP2_ERR_PRECINCT_RESOLUTION;
    if (comp < -1 || comp >= static_cast<long>(h->params.components))
        return JP2_ERR_COMPONENT_INDEX;
    if (tile < -1 || tile >= static_cast<long>(h->params.tile_count)) return JP2_ERR_TILE_INDEX;
    // Above resolution 0 a precinct is divided among subbands of half the size, which takes one
    // off the exponent, so 0 would leave nothing to take from. Resolution -1 is refused with a 0
    // as well, since it covers the higher resolutions too.
    if ((ppx == 0 || ppy == 0) && resolution != 0) return JP2_ERR_PRECINCT;
    const unsigned first = resolution < 0 ? 0 : static_cast<unsigned>(resolution);
    // -1 fills the whole table, whatever number of levels the component has. Precincts and levels
    // can therefore be set in either order.
    const unsigned last = resolution < 0 ? JP2_RESOLUTION_ENTRIES - 1 : first;
    for (uint64_t t = 0; t < h->params.tile_count; ++t) {
        if (tile >= 0 && static_cast<uint64_t>(tile) != t) continue;
        for (uint16_t c = 0; c < h->params.components; ++c) {
            if (comp >= 0 && static_cast<uint64_t>(comp) != c) continue;
            JP2_Tile_Comp_Param_S& p = h->params.tiles[t].components[c];
            for (unsigned r = first; r <= last; ++r) {
                p.ppx[r] = static_cast<uint8_t>(ppx);
                p.ppy[r] = static_cast<uint8_t>(ppy);
            }
        }
    }
    return JP2_OK;
}

// Positions and sizes lie on a scale from 0 to 1000. Values beyond it are brought into range, and
// the only refusal is for a full list.
long JP2_Compress_Set_ROI(JP2_Handle_Compress_S* h, uint64_t x, uint64_t y, uint64_t width,
                          uint64_t height) {
    JP2_Image_S* img = h->image;
    if (img->roi_count >= JP2_MAX_ROI) return JP2_ERR_TOO_MANY_ROIS;
    x = std::min<uint64_t>(x, 1000);
    y = std::min<uint64_t>(y, 1000);
    // x is at most 1000 by now, so the subtraction cannot wrap. Zero or too wide means up to the
    // far edge: x 900 with width 300 is stored as width 100.
    if (width == 0 || width > 1000 - x) width = 1000 - x;
    if (height == 0 || height > 1000 - y) height = 1000 - y;
    uint64_t* roi = img->roi[img->roi_count++];
    roi[0] = x;
    roi[1] = y;
    roi[2] = width;
    roi[3] = height;
    return JP2_OK;
}

long JP2_Compress_Set_ROI_Enhance(JP2_Handle_Compress_S* h, uint64_t value) {
    h->image->roi_enhance = std::min<uint64_t>(value, 10);
    return JP2_OK;
}

long JP2_Compress_Use_External_Cache(JP2_Handle_Compress_S* h, JP2_Callback_Write write_fn,
                                     void* write_param, JP2_Callback_Read read_fn,
                                     void* read_param) {
    if (!write_fn) return JP2_ERR_NO_WRITE_CALLBACK;
    if (!read_fn) return JP2_ERR_NO_READ_CALLBACK;
    JP2_Read_Data_S* reader = nullptr;
    JP2_Write_Data_S* writer = nullptr;
    JP2_External_Cache_S* store = nullptr;
    // The new store is built completely before the handle is touched. Each step runs only if the
    // one before succeeded, and the null starting values show the cleanup what was really created.
    long status = JP2_Read_Data_New(&reader, h->memory, read_fn, read_param);
    if (status == JP2_OK) status = JP2_Write_Data_New(&writer, h->memory, write_fn, write_param);
    if (status == JP2_OK) status = JP2_External_Cache_New(&store, h->memory, reader, writer, 1024);
    if (status != JP2_OK) {
        if (reader) JP2_Read_Data_Delete(&reader, h->memory);
        if (writer) JP2_Write_Data_Delete(&writer, h->memory);
        return status;
    }
    // Reached only with a working replacement, so a failed call leaves the earlier store in use.
    // The new reader and writer are not freed here, as the new store works through them.
    if (h->external) JP2_External_Cache_Delete(&h->external, h->memory);
    h->external = store;
    return JP2_OK;
}
