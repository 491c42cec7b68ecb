/*
 * Answers, for a property id and a handle, whether a set or a get is served and which status
 * refuses it otherwise. A caller looks the id up with JP2_Property_Find, picks the column pair of
 * its handle, and turns the set or get entry into a status with JP2_Property_Refusal. The same
 * entry gives the value range for JP2_Property_In_Range and the indices that matter. All of it is
 * constant data, so lookups share no changing state and need no order.
 */
#include "support/property_table.h"

#include <cstdint>
#include <iterator>

namespace {

using U = JP2_Prop_Use;
using S = JP2_Prop_Scope;

// Short names keep a table row on one line. Each brace pair in a row is {set, get} for one handle,
// so {RO, H} refuses a set as read-only and serves the get, while {NO, CMP} does not know the id
// on a set but names it as the compressor's on a get.
constexpr U H = U::Handled;
constexpr U RO = U::ReadOnly;
constexpr U NO = U::Unknown;
constexpr U DEC = U::DecompressorId;
constexpr U CMP = U::CompressorId;
// As an upper bound with a minimum of 0 this lets every 64-bit value through the range test, which
// leaves the check to the setter. JP2_PROP_LAYERS has 1 to 65535 instead, so 0 and 65536 both fail
// it.
constexpr uint64_t ANY = UINT64_MAX;

// Columns: id; compressor set, get; decompressor set, get; transcoder set,
// get; the indices a get looks at; the plain value range of the setters.
constexpr JP2_Property_Info_S kProperties[] = {
    {JP2_PROP_WIDTH, {H, H}, {RO, H}, {RO, H}, S::Component, 0, ANY},
    {JP2_PROP_HEIGHT, {H, H}, {RO, H}, {RO, H}, S::Component, 0, ANY},
    {JP2_PROP_COMPONENTS, {H, H}, {RO, H}, {RO, H}, S::Image, 0, ANY},
    {JP2_PROP_BIT_DEPTH, {H, H}, {RO, H}, {RO, H}, S::Component, 0, ANY},
    {JP2_PROP_SIGNED, {H, H}, {RO, H}, {RO, H}, S::Component, 0, 1},
    {JP2_PROP_TILE_WIDTH, {H, H}, {RO, H}, {RO, H}, S::Image, 0, ANY},
    {JP2_PROP_TILE_HEIGHT, {H, H}, {RO, H}, {RO, H}, S::Image, 0, ANY},
    {JP2_PROP_TILE_COUNT, {RO, H}, {NO, H}, {NO, H}, S::Image, 0, ANY},
    {JP2_PROP_WRAPPER, {H, H}, {RO, H}, {H, H}, S::Image, 0, 2},
    {JP2_PROP_GRID_WIDTH, {RO, H}, {RO, H}, {RO, H}, S::Image, 0, ANY},
    {JP2_PROP_GRID_HEIGHT, {RO, H}, {RO, H}, {RO, H}, S::Image, 0, ANY},
    {JP2_PROP_IMAGE_X_OFFSET, {H, H}, {RO, H}, {RO, H}, S::Image, 0, ANY},
    {JP2_PROP_IMAGE_Y_OFFSET, {H, H}, {RO, H}, {RO, H}, S::Image, 0, ANY},
    {JP2_PROP_TILE_X_OFFSET, {H, H}, {RO, H}, {RO, H}, S::Image, 0, ANY},
    {JP2_PROP_TILE_Y_OFFSET, {H, H}, {RO, H}, {RO, H}, S::Image, 0, ANY},
    {JP2_PROP_WIDE_SAMPLES, {H, H}, {H, H}, {NO, NO}, S::Image, 0, ANY},
    {JP2_PROP_COLOURSPACE, {H, H}, {H, H}, {H, H}, S::Image, 0, ANY},
    {JP2_PROP_BYTE_ORDER, {H, H}, {H, H}, {RO, DEC}, S::Image, 0, 1},
    {JP2_PROP_REDUCE, {DEC, DEC}, {H, NO}, {H, NO}, S::TileComponent, 0, ANY},
    {JP2_PROP_ENLARGE, {DEC, DEC}, {H, NO}, {H, NO}, S::TileComponent, 0, ANY},
    {JP2_PROP_INPUT_CACHE, {DEC, NO}, {H, NO}, {NO, NO}, S::TileComponent, 0, ANY},
    {JP2_PROP_EXPAND_1BIT, {NO, NO}, {H, H}, {NO, NO}, S::Image, 0, ANY},
    // Numbers without a property that the transcoder answers as read-only.
    {28, {NO, NO}, {NO, NO}, {RO, NO}, S::TileComponent, 0, ANY},
    {29, {NO, NO}, {NO, NO}, {RO, NO}, S::TileComponent, 0, ANY},
    {JP2_PROP_INPUT_LINE_CALLBACK, {H, H}, {CMP, CMP}, {CMP, CMP}, S::Image, 0, ANY},
    {JP2_PROP_INPUT_LINE_PARAM, {H, H}, {CMP, CMP}, {CMP, CMP}, S::Image, 0, ANY},
    {JP2_PROP_WRITE_CALLBACK, {H, H}, {CMP, CMP}, {H, CMP}, S::Image, 0, ANY},
    {JP2_PROP_WRITE_PARAM, {H, H}, {CMP, CMP}, {H, CMP}, S::Image, 0, ANY},
    {JP2_PROP_DECODED_LINE_CALLBACK, {DEC, DEC}, {H, H}, {RO, DEC}, S::Image, 0, ANY},
    {JP2_PROP_DECODED_LINE_PARAM, {DEC, DEC}, {H, H}, {RO, DEC}, S::Image, 0, ANY},
    {JP2_PROP_ABORT_CALLBACK, {DEC, DEC}, {H, H}, {RO, DEC}, S::TileComponent, 0, ANY},
    {JP2_PROP_ABORT_PARAM, {DEC, DEC}, {H, H}, {RO, DEC}, S::TileComponent, 0, ANY},
    // Taken by the public boundary of every handle (api_guard.h).
    {JP2_PROP_MESSAGE_CALLBACK, {H, NO}, {H, NO}, {H, NO}, S::Image, 0, ANY},
    {JP2_PROP_MESSAGE_PARAM, {H, NO}, {H, NO}, {H, NO}, S::Image, 0, ANY},
    {JP2_PROP_WARNING_CALLBACK, {H, NO}, {H, NO}, {H, NO}, S::Image, 0, ANY},
    {JP2_PROP_MARKERS, {H, H}, {RO, H}, {RO, H}, S::TileComponent, 0, 3},
    {JP2_PROP_PROGRESSION, {H, H}, {RO, H}, {H, H}, S::TileComponent, 0, 4},
    {JP2_PROP_LAYERS, {H, H}, {RO, H}, {RO, H}, S::TileComponent, 1, 65535},
    {JP2_PROP_TARGET_BYTES, {H, H}, {NO, CMP}, {NO, CMP}, S::Image, 0, ANY},
    {JP2_PROP_QUALITY, {H, H}, {NO, CMP}, {NO, CMP}, S::TileComponent, 1, 100},
    {JP2_PROP_VISUAL_WEIGHTING, {H, H}, {CMP, CMP}, {CMP, CMP}, S::TileComponent, 0, ANY},
    {JP2_PROP_QUANT_OPTION, {H, NO}, {NO, NO}, {NO, NO}, S::TileComponent, 0, 1},
    {JP2_PROP_TLM, {H, H}, {CMP, CMP}, {NO, NO}, S::Image, 0, ANY},
    {JP2_PROP_GUARD_BITS, {H, H}, {RO, H}, {RO, H}, S::TileComponent, 0, 7},
    {JP2_PROP_REVERSIBLE, {H, H}, {RO, H}, {RO, H}, S::TileComponent, 0, 1},
    {JP2_PROP_LEVELS, {H, H}, {RO, H}, {RO, H}, S::TileComponent, 0, 32},
    {JP2_PROP_BLOCK_WIDTH, {H, H}, {RO, H}, {RO, H}, S::TileComponent, 0, ANY},
    {JP2_PROP_BLOCK_HEIGHT, {H, H}, {RO, H}, {RO, H}, S::TileComponent, 0, ANY},
    {JP2_PROP_BLOCK_STYLE, {H, H}, {RO, H}, {RO, H}, S::TileComponent, 0, ANY},
    {JP2_PROP_QUANT_STYLE, {H, H}, {RO, H}, {RO, NO}, S::TileComponent, 0, 2},
};

// Stands in for ids without a row. Its range admits everything, so the refusal has to come from
// the use columns and not from the range test.
constexpr JP2_Property_Info_S kUnknown = {0, {NO, NO}, {NO, NO}, {NO, NO}, S::TileComponent,
                                          0, ANY};

}  // namespace

// Returns a reference to static data, so the result is never null and stays valid. The id in the
// fallback entry is 0 whatever was asked for, so it does not tell which id was looked up.
const JP2_Property_Info_S& JP2_Property_Find(long id) {
    // The first matching row wins; a second row with the same id would never be reached.
    for (const JP2_Property_Info_S& info : kProperties)
        if (info.id == id) return info;
    return kUnknown;
}

// For JP2_PROP_QUALITY the decompressor's get column is CompressorId, which gives
// JP2_ERR_COMPRESSOR_PROPERTY, while its set column is Unknown and gives JP2_ERR_UNKNOWN_PROPERTY.
// The caller thus learns whether the id belongs to another handle or means nothing to this one.
long JP2_Property_Refusal(JP2_Prop_Use use) {
    switch (use) {
        case JP2_Prop_Use::Handled:
            return JP2_OK;
        case JP2_Prop_Use::ReadOnly:
            return JP2_ERR_READ_ONLY;
        case JP2_Prop_Use::DecompressorId:
            return JP2_ERR_DECOMPRESSOR_PROPERTY;
        case JP2_Prop_Use::CompressorId:
            return JP2_ERR_COMPRESSOR_PROPERTY;
        case JP2_Prop_Use::Unknown:
            break;
    }
    // A value outside the enumeration also lands here and is refused.
    return JP2_ERR_UNKNOWN_PROPERTY;
}
