// Tile-level packet headers and the writing of one packet.
#include "coding/packet_emitter.h"

#include <algorithm>

namespace {

JP2_Precinct_Trees_S** treesOf(JP2_Tile_Packets_S* p, uint16_t c) { return p->trees[c]; }

uint64_t precinctCount(const JP2_Resolution_S& res) {
    return res.precincts_across * res.precincts_down;
}

// Turns a short read into an error, since the cache reports the bytes it got separately from its
// status.
long readExactly(JP2_Cache_S* cache, uint64_t offset, uint64_t length, unsigned char* to) {
    uint64_t got = 0;
    long status = JP2_Cache_Read(cache, offset, length, &got, to);
    if (status != JP2_OK || got != length)
        return JP2_ERR_INTERNAL;  // the cache holds less than recorded
    return JP2_OK;
}

// The layer's bytes of block k, copied through the scratch buffer.
long writeBlock(JP2_Packet_Output_S* out, const JP2_Block_Array_S* blocks, uint64_t k,
                uint16_t layer) {
    // A block's layers lie back to back from its code position, so this layer starts at the sum of
    // the lengths before it: with lengths 10, 0 and 7, layer 2 starts 10 bytes in.
    uint64_t offset = JP2_Block_Array_Get_Code_Position(blocks, k, 0);
    for (uint16_t l = 0; l < layer; ++l) offset += JP2_Block_Array_Get_Code_Length(blocks, k, l);
    uint64_t left = JP2_Block_Array_Get_Code_Length(blocks, k, layer);
    // A layer longer than the scratch buffer goes out in pieces. The loop needs a scratch size
    // above 0 to advance; _JP2_Prog_Comp_Packet ensures that by first fitting a non-empty header
    // into the same buffer.
    while (left > 0) {
        const uint64_t n = std::min(left, out->scratch_size);
        if (long s = readExactly(out->data, offset, n, out->scratch); s != JP2_OK) return s;
        if (long s = JP2_Write_Comp_Array(out->output, out->scratch, out->position, n); s != JP2_OK)
            return s;
        out->position += n;
        offset += n;
        left -= n;
    }
    return JP2_OK;
}

}  // namespace

long JP2_Tile_Packets_New(JP2_Tile_Packets_S* p, JP2_Memory_S* memory, const JP2_Image_S* image,
                          uint64_t tile) {
    if (!p || !image || !image->tiles || tile >= image->tiles->count) return JP2_ERR_INTERNAL;
    *p = JP2_Tile_Packets_S{memory, image, tile, nullptr, 0};
    const JP2_Tile_S& t = image->tiles->tiles[tile];
    // Delete can clean up after a failure at any later step because it skips null entries. This
    // relies on allocArray handing out zeroed memory; a null entry also stands for a resolution
    // without precincts.
    p->trees = jp2::allocArray<JP2_Precinct_Trees_S**>(memory, image->components);
    if (!p->trees) return JP2_ERR_MEMORY;
    for (uint16_t c = 0; c < image->components; ++c) {
        const JP2_Tile_Component_S& tc = t.components[c];
        if (!tc.resolutions) return JP2_Tile_Packets_Delete(p), JP2_ERR_INTERNAL;
        p->trees[c] = jp2::allocArray<JP2_Precinct_Trees_S*>(memory, tc.levels + 1u);
        if (!p->trees[c]) return JP2_Tile_Packets_Delete(p), JP2_ERR_MEMORY;
        for (unsigned r = 0; r <= tc.levels; ++r) {
            const uint64_t n = precinctCount(tc.resolutions[r]);
            if (n == 0) continue;
            p->trees[c][r] = jp2::allocArray<JP2_Precinct_Trees_S>(memory, n);
            if (!p->trees[c][r]) return JP2_Tile_Packets_Delete(p), JP2_ERR_MEMORY;
        }
    }
    return JP2_OK;
}

void JP2_Tile_Packets_Delete(JP2_Tile_Packets_S* p) {
    if (!p || !p->trees) return;
    // The sizes are taken from the image again, so the image must outlive this record and keep the
    // levels and precinct counts it had in New.
    const JP2_Tile_S& t = p->image->tiles->tiles[p->tile];
    for (uint16_t c = 0; c < p->image->components; ++c) {
        if (!p->trees[c]) continue;
        const JP2_Tile_Component_S& tc = t.components[c];
        for (unsigned r = 0; r <= tc.levels; ++r) {
            if (!p->trees[c][r]) continue;
            const uint64_t n = tc.resolutions ? precinctCount(tc.resolutions[r]) : 0;
            for (uint64_t i = 0; i < n; ++i) JP2_Packet_Free_Trees(&p->trees[c][r][i], p->memory);
            jp2::freeArray(p->memory, p->trees[c][r]);
        }
        jp2::freeArray(p->memory, p->trees[c]);
    }
    jp2::freeArray(p->memory, p->trees);
}

long JP2_Packet_Make_Header(JP2_Tile_Packets_S* p, uint16_t c, unsigned r, uint64_t precinct,
                            uint16_t layer, uint64_t* header_length, unsigned char* buffer,
                            uint64_t capacity, uint64_t* body_length) {
    if (!p || !p->trees || !header_length || !body_length || c >= p->image->components)
        return JP2_ERR_INTERNAL;
    *header_length = *body_length = 0;
    const JP2_Tile_S& t = p->image->tiles->tiles[p->tile];
    const JP2_Tile_Component_S& tc = t.components[c];
    // The order of the tests matters: r must be known to be in range before it indexes the
    // resolutions.
    if (r > tc.levels || precinct >= precinctCount(tc.resolutions[r]) || layer >= t.layers)
        return JP2_ERR_INTERNAL;
    JP2_Resolution_S& res = tc.resolutions[r];
    JP2_Packet_Header_Args_S args{};
    args.band_count = res.band_count;
    args.layer = layer;
    args.layers = t.layers;
    args.roi_shift = tc.roi_shift;
    args.flags = JP2_Packet_Flags_S{tc.style[2], tc.style[0], t.sop, t.eph};
    // One counter serves the whole tile, so these numbers follow the order of building;
    // _JP2_Prog_Comp_Packet later writes its own number over them.
    args.counter = &p->counter;
    return JP2_Packet_Make_Precinct_Header(&res.precincts[precinct], &treesOf(p, c)[r][precinct],
                                           p->memory, &args, buffer, capacity, header_length,
                                           body_length);
}

long _JP2_Prog_Comp_Packet(JP2_Packet_Output_S* out, JP2_Precinct_S* p, uint8_t bands,
                           uint16_t layer, const JP2_Tile_S* tile) {
    if (!out || !p || !tile || layer >= tile->layers || !p->layer_values[0] || !p->layer_values[1])
        return JP2_ERR_INTERNAL;
    const uint64_t length = p->layer_values[0][layer];
    if (length == 0) return JP2_OK;  // a precinct outside its resolution has no packet
    if (length > out->scratch_size) return JP2_ERR_INTERNAL;
    if (long s = readExactly(out->headers, p->layer_values[1][layer], length, out->scratch);
        s != JP2_OK)
        return s;
    unsigned char* h = out->scratch;
    // The number sits in the last two bytes of the six-byte SOP segment, high byte first: packet
    // 258 stores 0x01 and 0x02. A header that does not begin with that segment is written as it
    // was read.
    if (tile->sop && length >= 6 && h[0] == 0xFF && h[1] == 0x91 && h[2] == 0x00 && h[3] == 0x04) {
        h[4] = static_cast<unsigned char>(out->counter >> 8);
        h[5] = static_cast<unsigned char>(out->counter & 0xFF);
    }
    // Packets without an SOP segment count too, while the early return for length 0 uses up no
    // number.
    ++out->counter;
    // The header has to go out before the blocks, both for the packet's layout and because
    // writeBlock reuses the scratch buffer.
    if (long s = JP2_Write_Comp_Array(out->output, h, out->position, length); s != JP2_OK) return s;
    out->position += length;
    for (unsigned b = 0; b < bands && b < p->band_count; ++b) {
        const JP2_Block_Array_S* blocks = p->bands[b].blocks;
        // A band without a block array is passed over, as is a block that adds nothing to this
        // layer.
        for (uint64_t k = 0; blocks && k < blocks->count; ++k) {
            if (JP2_Block_Array_Get_Code_Length(blocks, k, layer) == 0) continue;
            if (long s = writeBlock(out, blocks, k, layer); s != JP2_OK) return s;
        }
    }
    return JP2_OK;
}
