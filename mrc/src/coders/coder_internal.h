// What the layer coders share: the coder handle, the per-coder entry points
// the dispatch calls, the reduced layer size and the write target.
#pragma once

#include <cstdint>

#include "mrc/coders.h"

struct JPM_Coder_S {
    long coder;   // JPM_CODER_* id, fixed at creation
    void* state;  // the coder's private block, owned by the handle
};

namespace mrc::coders {

// ceil(size / factor), a factor of 0 counting as 1.
inline uint64_t ReducedSize(uint64_t size, uint64_t factor) {
    if (factor <= 1) return size;
    return size / factor + (size % factor != 0 ? 1 : 0);
}

inline uint64_t PackedBytes(uint64_t width) { return width / 8 + (width % 8 != 0 ? 1 : 0); }

// Stores one mask line of `count` pixels as the Flate and raw layers keep
// bitonal rows, 1 = white: grey lines (text 0) packed, packed lines (1 = black)
// complemented. `stored` holds PackedBytes(count) bytes.
inline void StoreBitonalRow(unsigned char* stored, const unsigned char* line, uint64_t count,
                            long lineColourspace) {
    if (lineColourspace == JPM_COLOURSPACE_GREY) {
        JPM_Misc_Convert_Grey_To_Min_Is_Black(stored, line, count);
        return;
    }
    for (uint64_t i = 0, bytes = PackedBytes(count); i < bytes; ++i)
        stored[i] = static_cast<unsigned char>(~line[i]);
}

// Writes `length` bytes at the codestream's absolute `offset` into the
// layer's box, or through its direct callback when it has no box but a
// callback. *written is the count taken. Returns the box's status (0 for the
// direct callback, whose count alone tells a short write).
long WriteLayerBytes(const JPM_Layer_Props_S* layer, JPM_Memory_S* memory,
                     const unsigned char* bytes, uint64_t offset, uint64_t length,
                     uint64_t* written);

}  // namespace mrc::coders

// Per-coder entry points, all with the arguments of JPM_Coder_New.
#define PAPERON_MRC_CODER_ENTRIES(name)                                                            \
    long JPM_Coder_##name##_Init(JPM_Coder_S* coder, uint64_t width, uint64_t height,              \
                                 long line_colourspace, JPM_Callback_Line* callback, void** param, \
                                 JPM_Layer_Props_S* layer, unsigned long mode,                     \
                                 JPM_Memory_S* memory);                                            \
    long JPM_Coder_##name##_Finish(JPM_Coder_S* coder, JPM_Memory_S* memory);

PAPERON_MRC_CODER_ENTRIES(fax)
PAPERON_MRC_CODER_ENTRIES(jpg)
PAPERON_MRC_CODER_ENTRIES(jb2)
PAPERON_MRC_CODER_ENTRIES(jp2)
PAPERON_MRC_CODER_ENTRIES(flate)
PAPERON_MRC_CODER_ENTRIES(raw)
PAPERON_MRC_CODER_ENTRIES(png)

#undef PAPERON_MRC_CODER_ENTRIES
