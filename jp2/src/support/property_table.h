// The one table of property ids shared by the three handles: for each id,
// what the compressor, the decompressor and the transcoder do with a set and
// a get, which indices a get looks at, and the plain value range its setters
// check. An id missing from the table is unknown to every handle.
#pragma once

#include <cstdint>

#include "jp2/jp2.h"

// What a handle does with one id, for a set or a get.
enum class JP2_Prop_Use : uint8_t {
    Unknown,         // -9
    Handled,         // the handle's own setter or getter
    ReadOnly,        // -22 (set only)
    DecompressorId,  // -25: belongs to the decompressor
    CompressorId     // -26: belongs to the compressor
};

// The indices a get looks at: none, the component, or tile and component.
enum class JP2_Prop_Scope : uint8_t { Image, Component, TileComponent };

struct JP2_Prop_Access_S {
    JP2_Prop_Use set;
    JP2_Prop_Use get;
};

struct JP2_Property_Info_S {
    long id;
    JP2_Prop_Access_S compress;
    JP2_Prop_Access_S decompress;
    JP2_Prop_Access_S transcode;
    JP2_Prop_Scope scope;
    // Values a setter accepts, outside which it answers -8; ids whose values
    // follow another rule (sets, powers of two, bit masks) admit every value here.
    uint64_t min_value;
    uint64_t max_value;
};

// The entry of `id`, or an entry unknown to every handle (scope TileComponent).
const JP2_Property_Info_S& JP2_Property_Find(long id);

// 0 when the handle handles the id, else the status the use calls for.
long JP2_Property_Refusal(JP2_Prop_Use use);

inline bool JP2_Property_In_Range(const JP2_Property_Info_S& info, uint64_t value) {
    return value >= info.min_value && value <= info.max_value;
}
