// Colour settings of the compressor: ICC profiles, CIELab, channel
// definitions and palettes. Everything the caller passes is copied.
#include <cstring>

#include "boxes/icc_check.h"
#include "compress/compress_setters.h"
#include "support/checked_math.h"

namespace {

// Stores colour settings in the handle after checking them. The setters that allocate build the
// new copy completely before they release the old one, so a failed call leaves the earlier setting
// in force. The ICC and CIELab setters also select the colour space, so the later call wins.
// Whether the settings fit the components is left to the parameter check at the start of coding,
// which lets the setters be called in any order.
bool isApproximable(uint64_t space) {
    return space == JP2_ICC_Signature("GRAY") || space == JP2_ICC_Signature("RGB ") ||
           space == JP2_ICC_Signature("YCbr");
}

// Expects a space that isApproximable accepts, because anything other than grey or RGB falls
// through to sYCC.
uint64_t approximation(uint64_t space) {
    if (space == JP2_ICC_Signature("GRAY")) return JP2_COLOURSPACE_GREY;
    if (space == JP2_ICC_Signature("RGB ")) return JP2_COLOURSPACE_SRGB;
    return JP2_COLOURSPACE_SYCC;
}

}  // namespace

// Reports a profile as usable if it is restricted or its colour space has an enumerated
// approximation. When the profile check fails, its status is returned and usable stays 0.
long JP2_General_Check_ICC(const unsigned char* profile, uint64_t length, long* usable,
                           long* restricted, long* channels) {
    if (!usable || !restricted || !channels) return JP2_ERR_NULL_ARGUMENT;
    *usable = 0;
    JP2_ICC_Header_S header{};
    long status = JP2_ICC_Check(&header, profile, length, restricted, channels);
    if (status != JP2_OK) return status;
    *usable = (*restricted || isApproximable(header.colour_space)) ? 1 : 0;
    return JP2_OK;
}

long JP2_Compress_Set_ICC(JP2_Handle_Compress_S* h, const unsigned char* profile, uint64_t length) {
    JP2_ICC_Header_S header{};
    long restricted = 0, channels = 0;
    long status = JP2_ICC_Check(&header, profile, length, &restricted, &channels);
    if (status != JP2_OK) return status;
    // A restricted profile needs some wrapper (non-zero), while any other profile needs wrapper 2.
    if (restricted && h->image->wrapper == 0) return JP2_ERR_NEEDS_WRAPPER;
    if (!restricted && h->image->wrapper != 2) return JP2_ERR_NEEDS_JPX;
    // The copy holds the profile as its header declares it (never more than given).
    const uint64_t copyLength = header.size >= 128 ? header.size : length;
    auto* copy = jp2::allocArray<unsigned char>(h->memory, copyLength);
    if (!copy) return JP2_ERR_MEMORY;
    std::memcpy(copy, profile, static_cast<size_t>(copyLength));
    JP2_Comp_Params_S& p = h->params;
    // Freed after the copy is made, so even passing the stored profile back in works.
    jp2::freeArray(h->memory, p.icc_profile);
    p.icc_profile = copy;
    p.icc_length = copyLength;
    p.icc_restricted = static_cast<uint8_t>(restricted);
    p.icc_channels = static_cast<uint64_t>(channels);
    // Reset first, or the approximation of a previous profile would stay attached to one that has
    // none.
    p.approx_present = 0;
    if (!restricted && isApproximable(header.colour_space)) {
        p.approx_present = 1;
        p.approx_colourspace = approximation(header.colour_space);
    }
    p.colourspace = JP2_COLOURSPACE_ICC;
    return JP2_OK;
}

long JP2_Compress_Set_LAB(JP2_Handle_Compress_S* h, const JP2_Lab_Params_S* parameters) {
    if (h->image->wrapper != 2) return JP2_ERR_NEEDS_JPX;
    JP2_Comp_Params_S& p = h->params;
    // A null argument selects the defaults; words from an earlier call stay in lab, and this flag
    // tells the two cases apart.
    p.lab_default = parameters ? 0 : 1;
    if (parameters) {
        const uint32_t words[7] = {parameters->rl, parameters->ol, parameters->ra, parameters->oa,
                                   parameters->rb, parameters->ob, parameters->il};
        std::memcpy(p.lab, words, sizeof words);
    }
    p.colourspace = JP2_COLOURSPACE_CIELAB;
    return JP2_OK;
}

// A count of 0 removes the definitions: the stored pointer becomes null, and the check at coding
// start then skips its comparison with the channel count.
long JP2_Compress_Set_Channel_Defs(JP2_Handle_Compress_S* h, const JP2_Channel_Def_S* definitions,
                                   uint16_t count) {
    if (!definitions && count > 0) return JP2_ERR_NULL_ARGUMENT;
    JP2_Channel_Def_S* copy = nullptr;
    if (count > 0) {
        copy = jp2::allocArray<JP2_Channel_Def_S>(h->memory, count);
        if (!copy) return JP2_ERR_MEMORY;
        std::memcpy(copy, definitions, sizeof(JP2_Channel_Def_S) * count);
    }
    jp2::freeArray(h->memory, h->channel_defs);
    h->channel_defs = copy;
    h->channel_def_count = count;
    return JP2_OK;
}

namespace {

// The null and zero tests come first because the loop reads depth and values for each column.
long checkPalette(const JP2_Palette_S* palette) {
    if (!palette || palette->entries == 0 || palette->entries > 1024 || palette->columns == 0)
        return JP2_ERR_PALETTE;
    if (!palette->depth || !palette->is_signed || !palette->values) return JP2_ERR_PALETTE;
    for (unsigned c = 0; c < palette->columns; ++c)
        if (palette->depth[c] < 1 || palette->depth[c] > 38 || !palette->values[c])
            return JP2_ERR_PALETTE;
    return JP2_OK;
}

}  // namespace

long JP2_Compress_Set_Palette(JP2_Handle_Compress_S* h, const JP2_Palette_S* palette) {
    long status = checkPalette(palette);
    if (status != JP2_OK) return status;
    const uint64_t columns = palette->columns, entries = palette->entries;
    auto* copy = jp2::allocArray<JP2_Palette_Copy_S>(h->memory, 1);
    if (!copy) return JP2_ERR_MEMORY;
    copy->entries = palette->entries;
    copy->columns = palette->columns;
    copy->depth = jp2::allocArray<uint8_t>(h->memory, columns);
    copy->is_signed = jp2::allocArray<uint8_t>(h->memory, columns);
    copy->values = jp2::allocArray<int64_t>(h->memory, columns * entries);
    // All three allocations are attempted before this test, so each pointer has been assigned by
    // now. The partial copy is put in the handle briefly so that the usual free routine can
    // release it, and then the old palette goes back.
    if (!copy->depth || !copy->is_signed || !copy->values) {
        JP2_Palette_Copy_S* old = h->palette;
        h->palette = copy;
        JP2_Compress_Free_Palette(h);
        h->palette = old;
        return JP2_ERR_MEMORY;
    }
    for (uint64_t c = 0; c < columns; ++c) {
        copy->depth[c] = palette->depth[c];
        copy->is_signed[c] = palette->is_signed[c] ? 1 : 0;
        // Columns lie one after another in a single array: with 256 entries, entry 5 of column 2
        // is at 2 * 256 + 5 = 517.
        std::memcpy(copy->values + c * entries, palette->values[c], sizeof(int64_t) * entries);
    }
    JP2_Compress_Free_Palette(h);
    h->palette = copy;
    return JP2_OK;
}
