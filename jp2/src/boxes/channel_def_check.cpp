// The check of the caller's channel definitions before coding, and the
// default definitions for channels beyond the colour space's own.
#include "boxes/box_writer.h"

namespace {

constexpr uint16_t kColour = 0, kOpacity = 1, kPremultiplied = 2, kUnspecified = 0xFFFF;

// Channels below `colours` become colours 1, 2, 3 and so on, the rest unspecified: 4 channels with
// 3 colours get associations 1, 2, 3 and 0xFFFF.
long makeDefaults(JP2_Handle_Compress_S* h, uint64_t channels, uint64_t colours) {
    auto* defs = jp2::allocArray<JP2_Channel_Def_S>(h->memory, channels);
    if (!defs) return JP2_ERR_MEMORY;
    for (uint64_t i = 0; i < channels; ++i) {
        defs[i].type = static_cast<uint16_t>(i < colours ? kColour : kUnspecified);
        defs[i].association = i < colours ? static_cast<uint16_t>(i + 1) : kUnspecified;
    }
    // The old array is released only once the new one is filled, so a failed allocation leaves the
    // handle unchanged.
    jp2::freeArray(h->memory, h->channel_defs);
    h->channel_defs = defs;
    h->channel_def_count = channels;
    return JP2_OK;
}

bool hasChannel(const JP2_Channel_Def_S* defs, uint64_t count, uint16_t type,
                uint16_t association) {
    for (uint64_t i = 0; i < count; ++i)
        if (defs[i].type == type && defs[i].association == association) return true;
    return false;
}

}  // namespace

long JP2_File_Check_Channel_Defs(JP2_Handle_Compress_S* h) {
    if (!h) return JP2_ERR_NULL_ARGUMENT;
    const JP2_Comp_Params_S& p = h->params;
    // The palette replaces component 0 by its columns: 3 columns and 2 components make 4 channels.
    const uint64_t channels =
        h->palette ? uint64_t{h->palette->columns} + p.components - 1 : p.components;
    const uint64_t colours = JP2_File_Colour_Channels(p.colourspace, p.icc_channels);
    if (colours == 0 || channels < colours) return JP2_ERR_COLOURSPACE;
    JP2_Channel_Def_S* defs = h->channel_defs;
    const uint64_t count = defs ? h->channel_def_count : 0;
    // When the channels are just the colours, no definitions are created and headerContents writes
    // no 'cdef' box.
    if (count == 0) return channels <= colours ? long{JP2_OK} : makeDefaults(h, channels, colours);
    if (count != channels) return JP2_ERR_CHANNEL_DEFS;
    // Counts distinct roles rather than entries, so a duplicate shows up as a shortfall: four
    // channels with colour 1 defined twice reach only 3 and fail.
    uint64_t accepted = 0;
    for (uint64_t c = 1; c <= colours; ++c) {
        if (!hasChannel(defs, count, kColour, static_cast<uint16_t>(c)))
            return JP2_ERR_CHANNEL_DEFS;
        ++accepted;
    }
    // The component transform works on the first three components, so these must be colours 1, 2,
    // 3 in that order.
    if (p.mct)
        for (uint16_t i = 0; i < 3; ++i)
            if (i >= count || defs[i].type != kColour || defs[i].association != i + 1)
                return JP2_ERR_CHANNEL_DEFS;
    for (uint64_t a = 0; a <= colours; ++a) {
        if (hasChannel(defs, count, kOpacity, static_cast<uint16_t>(a)) ||
            hasChannel(defs, count, kPremultiplied, static_cast<uint16_t>(a))) {
            ++accepted;
            if (a == 0) break;  // a whole-image opacity leaves no room for others
        }
    }
    // Unspecified channels may repeat; their association is overwritten in the handle's own array.
    for (uint64_t i = 0; i < count; ++i)
        if (defs[i].type == kUnspecified) {
            defs[i].association = kUnspecified;
            ++accepted;
        }
    return accepted == count ? JP2_OK : JP2_ERR_CHANNEL_DEFS;
}
