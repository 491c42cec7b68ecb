/*
 * Turns the input lines of a tile into coder samples: each line is read, converted to the sample
 * type of its component's path, and passed on to the wavelet transform, or straight to a band
 * buffer when there is no decomposition. With the component transform on, the lines of components
 * 0 to 2 wait in the stage until the third has come, and are then transformed together and handed
 * over in order. JP2_Format_Pull_Request stands apart: it works out which samples a component
 * needs for a given row.
 */
#include "transform/input_lines.h"

#include <algorithm>
#include <cstring>

#include "support/checked_math.h"
#include "transform/input_stage.h"

struct JP2_Input_Stage_S {
    uint16_t count;
    bool mct;
    bool swap;
    JP2_Input_Component_S* components;
    int32_t* shifted;       // one line of the widest component
    unsigned char** lines;  // per component: the line in its path's type
    uint64_t pending;       // components 0 and 1 of the current row already collected (0..2)
};

namespace {

void convert(const JP2_Input_Component_S* c, int path, const int32_t* in, unsigned char* out) {
    switch (path) {
        case JP2_WAVELET_53_LONG:
            std::memcpy(out, in, c->width * 4);
            break;
        case JP2_WAVELET_53_SHORT:
            for (uint64_t i = 0; i < c->width; ++i)
                reinterpret_cast<int16_t*>(out)[i] = static_cast<int16_t>(in[i]);
            break;
        case JP2_WAVELET_97_FLOAT:
            JP2_Format_Scale_Float(in, c->width, c->guard_bits, c->depth,
                                   reinterpret_cast<float*>(out));
            break;
        default:
            JP2_Format_Scale_Fixed(in, c->width, c->guard_bits, c->depth,
                                   reinterpret_cast<int16_t*>(out));
            break;
    }
}

// Works in place on the three collected lines. Component 0 speaks for all three because
// JP2_Input_Stage_New refuses different widths or paths.
void transform(JP2_Input_Stage_S* s) {
    const uint64_t n = s->components[0].width;
    unsigned char** l = s->lines;
    switch (JP2_Format_Path(&s->components[0])) {
        case JP2_WAVELET_53_LONG:
            JP2_Format_RCT(reinterpret_cast<int32_t*>(l[0]), reinterpret_cast<int32_t*>(l[1]),
                           reinterpret_cast<int32_t*>(l[2]), n);
            break;
        case JP2_WAVELET_53_SHORT:
            JP2_Format_RCT_Short(reinterpret_cast<int16_t*>(l[0]), reinterpret_cast<int16_t*>(l[1]),
                                 reinterpret_cast<int16_t*>(l[2]), n);
            break;
        case JP2_WAVELET_97_FLOAT:
            JP2_Format_ICT_Float(reinterpret_cast<float*>(l[0]), reinterpret_cast<float*>(l[1]),
                                 reinterpret_cast<float*>(l[2]), n);
            break;
        default:
            JP2_Format_ICT_Fixed(reinterpret_cast<int16_t*>(l[0]), reinterpret_cast<int16_t*>(l[1]),
                                 reinterpret_cast<int16_t*>(l[2]), n);
            break;
    }
}

long handOver(JP2_Input_Stage_S* s, uint16_t c) {
    const JP2_Input_Component_S& comp = s->components[c];
    if (comp.levels > 0) return JP2_Wavelet_Comp_Next_Line(comp.wavelet, s->lines[c]);
    return JP2_Band_Buffer_Put_Next_Line(comp.band, s->lines[c], comp.width);
}

}  // namespace

int JP2_Format_Path(const JP2_Input_Component_S* c) {
    if (c->reversible) return c->wide ? JP2_WAVELET_53_LONG : JP2_WAVELET_53_SHORT;
    return c->wide ? JP2_WAVELET_97_FLOAT : JP2_WAVELET_97_FIXED;
}

long JP2_Input_Stage_New(JP2_Input_Stage_S** stage, JP2_Memory_S* memory,
                         const JP2_Input_Component_S* components, uint16_t count, bool mct,
                         bool swap) {
    if (!stage || !components || count == 0 || (mct && count < 3)) return JP2_ERR_INTERNAL;
    *stage = nullptr;
    if (mct)
        for (uint16_t c = 1; c < 3; ++c)
            if (components[c].width != components[0].width ||
                JP2_Format_Path(&components[c]) != JP2_Format_Path(&components[0]))
                return JP2_ERR_INTERNAL;
    auto* s = jp2::allocArray<JP2_Input_Stage_S>(memory, 1);
    if (!s) return JP2_ERR_MEMORY;
    s->count = count;
    s->mct = mct;
    s->swap = swap;
    s->components = jp2::allocArray<JP2_Input_Component_S>(memory, count);
    s->lines = jp2::allocArray<unsigned char*>(memory, count);
    uint64_t widest = 1;
    long status = (s->components && s->lines) ? JP2_OK : JP2_ERR_MEMORY;
    for (uint16_t c = 0; c < count && status == JP2_OK; ++c) {
        // Copies the description only: the wavelet and band it points to stay with the caller and
        // are not freed by JP2_Input_Stage_Delete.
        s->components[c] = components[c];
        widest = std::max(widest, components[c].width);
        // Four bytes hold a sample of any path, the widest being int32 and float; a width of 100
        // takes 400 bytes.
        s->lines[c] =
            jp2::allocArray<unsigned char>(memory, std::max<uint64_t>(components[c].width, 1) * 4);
        if (!s->lines[c]) status = JP2_ERR_MEMORY;
    }
    if (status == JP2_OK && !(s->shifted = jp2::allocArray<int32_t>(memory, widest)))
        status = JP2_ERR_MEMORY;
    if (status != JP2_OK) {
        JP2_Input_Stage_Delete(&s, memory);
        return status;
    }
    *stage = s;
    return JP2_OK;
}

long JP2_Input_Stage_Delete(JP2_Input_Stage_S** stage, JP2_Memory_S* memory) {
    if (!stage || !*stage) return JP2_ERR_NULL_ARGUMENT;
    JP2_Input_Stage_S* s = *stage;
    *stage = nullptr;
    if (s->lines)
        for (uint16_t c = 0; c < s->count; ++c) jp2::freeArray(memory, s->lines[c]);
    jp2::freeArray(memory, s->lines);
    jp2::freeArray(memory, s->components);
    jp2::freeArray(memory, s->shifted);
    jp2::freeArray(memory, s);
    return JP2_OK;
}

long JP2_Format_Comp(JP2_Input_Stage_S* s, uint16_t c, const unsigned char* line) {
    if (!s || !line || c >= s->count) return JP2_ERR_INTERNAL;
    // Without mct, and for components from 3 on, a line goes straight through and may come in any
    // order relative to the others.
    const bool collected = s->mct && c <= 2;
    if (collected && c != s->pending)
        return JP2_ERR_INTERNAL;  // components 0, 1, 2 of a row come in order
    const JP2_Input_Component_S& comp = s->components[c];
    // shifted is shared by all components, so it is converted before the next line comes in. A
    // failed read leaves pending alone, and the same component may be sent again.
    long status =
        JP2_Format_Read_Shifted(line, comp.width, comp.depth, comp.is_signed, s->swap, s->shifted);
    if (status != JP2_OK) return status;
    convert(&comp, JP2_Format_Path(&comp), s->shifted, s->lines[c]);
    if (!collected) return handOver(s, c);
    if (c < 2) {
        ++s->pending;
        return JP2_OK;
    }
    // Reset before the work that can fail, so the next row starts with component 0 whatever
    // happens here.
    s->pending = 0;
    transform(s);
    for (uint16_t k = 0; k < 3 && status == JP2_OK; ++k) status = handOver(s, k);
    return status;
}

bool JP2_Format_Pull_Request(const JP2_Image_S* image, const JP2_Tile_S* tile, uint16_t c,
                             uint64_t y, JP2_Pull_Request_S* r) {
    // A subsampling of 0 is treated as 1, which also avoids dividing by zero.
    const uint64_t xr = image->xrsiz[c] ? image->xrsiz[c] : 1,
                   yr = image->yrsiz[c] ? image->yrsiz[c] : 1;
    // y is on the reference grid; with yr 2 the odd rows hold no sample of this component, and r
    // is left as it was.
    if (y % yr != 0) return false;
    // Rows count from the first one inside the image: y 6, yr 2 and yosiz 3 give 3 - 2 = 1.
    r->row = y / yr - jp2::ceilDiv(image->yosiz, yr);
    r->first_column = jp2::ceilDiv(tile->tx0, xr) - jp2::ceilDiv(image->xosiz, xr);
    // Example with xr 2, xosiz 1, tx0 5 and tx1 12: first_column is 3 - 1 = 2 and count is 6 - 3 =
    // 3, for grid columns 6, 8 and 10.
    r->count = jp2::ceilDiv(tile->tx1, xr) - jp2::ceilDiv(tile->tx0, xr);
    return true;
}
