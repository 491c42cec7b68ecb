// Colour metadata: colour specifications, ICC profile, CIELab parameters,
// palette, channel definitions, resolutions and reader requirements.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "boxes/reader_requirements.h"
#include "decompress/decompress_metadata.h"

namespace {

// Answers colour queries from records the file reader has already parsed, so no input is read
// here. Colour specifications, the ICC profile and channel definitions are copied into the
// handle's metadata buffer, which this helper replaces without keeping its old contents; pointers
// from earlier getters do not outlast that. The palette instead uses a view of its own in the
// handle. The ICC and CIELab getters look at the current colour record, the one
// JP2_Decomp_Choose_Colour_Spec takes the handle's colourspace from.
bool reserve(JP2_Handle_Decompress_S* h, uint64_t size) {
    if (size <= h->metadata_size) return true;
    auto* block = jp2::allocArray<unsigned char>(h->memory, size);
    if (!block) return false;
    jp2::freeArray(h->memory, h->metadata);
    h->metadata = block;
    h->metadata_size = size;
    return true;
}

// round(n * 10^e / d * scale) with the decimal exponent folded in.
uint64_t perUnit(uint16_t n, uint16_t d, int8_t e, double scale, int shift) {
    // A zero denominator, as in a record that was never filled, gives 0 instead of a division by
    // zero.
    if (d == 0) return 0;
    const double v =
        static_cast<double>(n) * std::pow(10.0, e + shift) * scale / static_cast<double>(d);
    // The cap of 1e18 keeps llround inside the range of a 64-bit integer, since the exponent can
    // reach 127.
    return v < 0 ? 0 : static_cast<uint64_t>(std::llround(std::min(v, 1e18)));
}

}  // namespace

long JP2_Decomp_Colour_Specs(JP2_Handle_Decompress_S* h, uint64_t* count, const int64_t** entries) {
    if (!count || !entries) return JP2_ERR_NULL_ARGUMENT;
    const JP2_Colour_Spec_List_S& list = h->file.cspecs;
    *count = list.count;
    *entries = nullptr;
    if (list.count == 0) return JP2_OK;
    // Three numbers per specification: colourspace, precedence, approximation.
    if (!reserve(h, list.count * 3 * sizeof(int64_t))) return JP2_ERR_MEMORY;
    auto* out = reinterpret_cast<int64_t*>(h->metadata);
    for (uint64_t i = 0; i < list.count; ++i) {
        const JP2_Colour_Spec_S& e = list.entries[i];
        // With a palette the reported colourspace is one above the stored one, so 20 becomes 21.
        out[3 * i] = static_cast<int64_t>(e.colourspace) + (h->file.has_palette ? 1 : 0);
        out[3 * i + 1] = e.precedence;
        out[3 * i + 2] = e.approximation;
    }
    *entries = out;
    return JP2_OK;
}

long JP2_Decomp_Choose_Colour_Spec(JP2_Handle_Decompress_S* h, uint64_t index) {
    long status = JP2_File_CSpec_Set(&h->file, index);
    // For an index in range the colourspace is taken over even when the call failed, so the handle
    // keeps agreeing with the file's colour record.
    if (status == JP2_OK || index < h->file.cspecs.count)
        h->colourspace = h->file.colour.colourspace;
    return status;
}

long JP2_Decomp_ICC(JP2_Handle_Decompress_S* h, unsigned char** profile, uint64_t* length) {
    if (!profile || !length) return JP2_ERR_NULL_ARGUMENT;
    *profile = nullptr;
    *length = 0;
    const JP2_File_Colour_S& c = h->file.colour;
    if (c.colourspace != JP2_COLOURSPACE_ICC || !c.icc_profile) return JP2_ERR_COLOURSPACE;
    if (!reserve(h, c.icc_length)) return JP2_ERR_MEMORY;
    // The caller gets a writable pointer, so it is given a copy and cannot alter the reader's own
    // profile.
    std::memcpy(h->metadata, c.icc_profile, c.icc_length);
    *profile = h->metadata;
    *length = c.icc_length;
    return JP2_OK;
}

long JP2_Decomp_LAB(JP2_Handle_Decompress_S* h, JP2_Lab_Params_S* p) {
    if (!p) return JP2_ERR_NULL_ARGUMENT;
    *p = JP2_Lab_Params_S{};
    const JP2_File_Colour_S& c = h->file.colour;
    if (c.colourspace != JP2_COLOURSPACE_CIELAB) return JP2_ERR_COLOURSPACE;
    *p = {c.lab[0], c.lab[1], c.lab[2], c.lab[3], c.lab[4], c.lab[5], c.lab[6]};
    return JP2_OK;
}

long JP2_Decomp_Palette(JP2_Handle_Decompress_S* h, const JP2_Palette_S** palette) {
    if (!palette) return JP2_ERR_NULL_ARGUMENT;
    *palette = nullptr;
    const JP2_File_Palette_S& p = h->file.palette;
    // A file without a palette is no error; the caller gets JP2_OK and null.
    if (!h->file.has_palette || p.columns == 0) return JP2_OK;
    if (!h->palette_columns) {
        h->palette_columns = jp2::allocArray<const int64_t*>(h->memory, p.columns);
        if (!h->palette_columns) return JP2_ERR_MEMORY;
        // The values lie column after column, so with 256 entries column 2 starts at 512. The
        // pointers are made once and reused by later calls.
        for (unsigned c = 0; c < p.columns; ++c)
            h->palette_columns[c] = p.values + uint64_t{c} * p.entries;
    }
    h->palette_view = {p.entries, p.columns, p.depth, p.is_signed, h->palette_columns};
    *palette = &h->palette_view;
    return JP2_OK;
}

long JP2_Decomp_Channel_Defs(JP2_Handle_Decompress_S* h, const JP2_Channel_Def_S** definitions,
                             uint64_t* count) {
    if (!definitions || !count) return JP2_ERR_NULL_ARGUMENT;
    // A palette replaces one component by its columns: 1 component and 3 columns make 3 channels.
    // The count is set even when there are no definitions and the pointer stays null.
    const JP2_File_Reader_S& f = h->file;
    *count = f.has_palette ? uint64_t{f.palette.columns} + h->image->components - 1
                           : h->image->components;
    *definitions = nullptr;
    if (!f.has_definitions || !f.channels || f.channel_count == 0) return JP2_OK;
    if (!reserve(h, f.channel_count * sizeof(JP2_Channel_Def_S))) return JP2_ERR_MEMORY;
    auto* out = reinterpret_cast<JP2_Channel_Def_S*>(h->metadata);
    for (uint64_t i = 0; i < f.channel_count; ++i)
        out[i] = {f.channels[i].type, f.channels[i].association};
    *definitions = out;
    return JP2_OK;
}

long JP2_Decomp_Resolution(JP2_Handle_Decompress_S* h, uint64_t* vertical, uint64_t* horizontal,
                           JP2_Explicit_Resolution_S* record, long unit, long which) {
    if (!vertical || !horizontal) return JP2_ERR_NULL_ARGUMENT;
    *vertical = *horizontal = 0;
    if (which != 0 && which != 1) return JP2_ERR_RESOLUTION_WHICH;
    if (unit < 0 || unit > 2) return JP2_ERR_RESOLUTION_UNIT;
    const JP2_Resolution_Record_S& r =
        which == 0 ? h->file.colour.capture_resolution : h->file.colour.display_resolution;
    // The record gets the raw fractions and exponents, whatever the unit, for callers that need
    // more than whole numbers.
    if (record)
        *record = {r.vertical_numerator,   r.vertical_denominator,   r.vertical_exponent,
                   r.horizontal_numerator, r.horizontal_denominator, r.horizontal_exponent};
    // Dots per inch: N * 254 * 10^(E - 4) / D; per centimetre: N * 10^(E - 2) / D; per metre: N *
    // 10^E / D.
    const double scale = unit == 0 ? 254.0 : 1.0;
    // A numerator of 11811 over 1 with exponent 0 gives 11811 per metre, 118 per centimetre and,
    // as 11811 * 254 / 10000 = 299.9994, 300 per inch.
    const int shift = unit == 0 ? -4 : (unit == 1 ? -2 : 0);
    *vertical =
        perUnit(r.vertical_numerator, r.vertical_denominator, r.vertical_exponent, scale, shift);
    *horizontal = perUnit(r.horizontal_numerator, r.horizontal_denominator, r.horizontal_exponent,
                          scale, shift);
    return JP2_OK;
}

long JP2_Decomp_Contains_Feature(JP2_Handle_Decompress_S* h, uint16_t feature, long* result) {
    if (!result) return JP2_ERR_NULL_ARGUMENT;
    *result = 0;
    const JP2_Reader_Req_S* rr = h->file.reader_requirements;
    // Only a positive answer counts as contained; a file without reader requirements reports 0 and
    // JP2_OK.
    if (rr) *result = JP2_Reader_Req_Contains_Standard_Feature(rr, feature) > 0 ? 1 : 0;
    return JP2_OK;
}
