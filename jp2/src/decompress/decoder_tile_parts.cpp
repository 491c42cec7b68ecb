// Reading tile-parts: each header, then the packet headers of the tiles
// that meet the region, in codestream order or straight through the TLM
// lengths. Code-block data is only located here.
#include <algorithm>

#include "decompress/decoder_tile.h"
#include "support/message.h"

namespace {

constexpr uint16_t kEOC = 0xFFD9;

// The resolutions the walk needs: all of them, unless the order puts
// resolutions outermost so that the walk can stop after the last one needed.
uint64_t resolutionEnd(const JP2_Handle_Decompress_S* h, const JP2_Tile_S& t,
                       const JP2_Decoder_Tile_S& d) {
    const bool byResolution =
        t.progression == 1 || t.progression == 2 || (t.progression == 0 && t.layers == 1);
    uint64_t e = 0;
    for (uint16_t c = 0; c < h->image->components; ++c) {
        const uint64_t levels = t.components[c].levels;
        e = std::max(e, byResolution ? levels - d.components[c].dropped : levels);
    }
    if (!byResolution) e = std::max<uint64_t>(e, h->cs.max_levels);
    return e + 1;
}

long walkVolumes(JP2_Handle_Decompress_S* h, uint64_t tile) {
    JP2_Decoder_Tile_S& d = h->tiles[tile];
    const JP2_Tile_S& t = h->image->tiles->tiles[tile];
    JP2_Tile_State_S& st = h->cs.tiles[tile];
    return JP2_Prog_Walk_Tile_Volumes(&d.walker, t, st, h->image->components,
                                      resolutionEnd(h, t, d), JP2_ERR_INTERNAL);
}

long prepareTile(JP2_Handle_Decompress_S* h, uint64_t tile) {
    JP2_Decoder_Tile_S& d = h->tiles[tile];
    if (d.read) return JP2_OK;
    JP2_Image_S* img = h->image;
    long status = JP2_Limits_Check_Tile_Blocks(&h->limits, img, tile, &h->block_records);
    if (status != JP2_OK)
        return jp2::fail(h->memory, status,
                         "tile %llu: its code-blocks, with those of the tiles before, pass the "
                         "decoder's limit of code-block layers",
                         static_cast<unsigned long long>(tile));
    status = JP2_Tile_Allocate_Resolution_to_Block_Arrays(img->tiles, h->memory, img, tile);
    if (status != JP2_OK) return status;
    status = JP2_Dequant_Calculate_Step_Sizes(img, tile);
    if (status < 0) return status;
    if ((status = JP2_Packet_Walker_New(&d.walker, &h->cs, h->bits, tile)) != JP2_OK) return status;
    d.read = 1;
    return JP2_OK;
}

bool readable(JP2_Handle_Decompress_S* h, uint64_t position) {
    unsigned char byte = 0;
    return JP2_Cache_Read_UChar(h->cache, position, &byte) == JP2_OK;
}

// Data that ends inside a tile-part's header or its packet headers: the
// reading stops there and the tiles decode what was read, with a warning.
long dataEnded(JP2_Handle_Decompress_S* h, const char* where, uint64_t position) {
    jp2::warn(h->memory, JP2_ERR_DATA_ENDED,
              "the data ends inside %s of the tile-part at byte %llu%s%s", where,
              static_cast<unsigned long long>(position), jp2::hasReason(h->memory) ? ": " : "",
              jp2::keptReason(h->memory));
    jp2::forgetReason(h->memory);
    return JP2_ERR_BYTE_READ;
}

}  // namespace

long JP2_Decomp_Read_Single_Tile_Part_Header_and_Packets(JP2_Handle_Decompress_S* h,
                                                         uint64_t position, uint64_t* end) {
    uint64_t tile = 0;
    long status = JP2_Codestream_Read_Tile_Header(&h->cs, end, position, &tile);
    if ((status == JP2_ERR_SHORT_READ || status == JP2_ERR_BYTE_READ ||
         (status == JP2_ERR_MALFORMED && !readable(h, position + 11))) &&
        readable(h, position))
        return dataEnded(h, "the header", position);
    if (status != JP2_OK) return status;
    if (tile >= h->image->tile_count) return JP2_ERR_INTERNAL;
    if ((status = JP2_Partial_Decoding_Init(h, tile)) != JP2_OK) return status;
    if (!h->tiles[tile].intersects) return JP2_OK;
    if ((status = prepareTile(h, tile)) != JP2_OK) return status;
    JP2_Tile_State_S& st = h->cs.tiles[tile];
    st.data_unsure = *end == 0 || !readable(h, *end - 1);
    st.data_cut = 0;
    status = walkVolumes(h, tile);
    if (status != JP2_ERR_BYTE_READ) return status;
    if (!st.data_cut) return dataEnded(h, "the packets", position);
    jp2::forgetReason(h->memory);
    return status;
}

long JP2_Decomp_Read_All_Tile_Part_Headers_and_Packets(JP2_Handle_Decompress_S* h,
                                                       uint64_t position) {
    for (;;) {
        uint64_t end = 0;
        long status = JP2_Decomp_Read_Single_Tile_Part_Header_and_Packets(h, position, &end);
        if (status != JP2_OK) return status;
        uint16_t marker = 0;
        if (end <= position || JP2_Cache_Read_UShort(h->cache, end, &marker) != JP2_OK ||
            marker == kEOC)
            return JP2_OK;
        position = end;
    }
}

long JP2_TLM_Read_Tile_Parts_and_Packet_Headers(JP2_Handle_Decompress_S* h) {
    uint64_t position = h->first_tile_part;
    for (uint64_t z = 0; z < h->tlm.slot_count; ++z) {
        const JP2_TLM_Slot_S& slot = h->tlm.slots[z];
        for (uint64_t i = 0; i < slot.count; ++i) {
            const uint64_t tile = slot.tiles[i];
            if (tile >= h->image->tile_count) return JP2_ERR_MALFORMED;
            if (h->tiles[tile].intersects) {
                uint64_t end = 0;
                long status =
                    JP2_Decomp_Read_Single_Tile_Part_Header_and_Packets(h, position, &end);
                if (status != JP2_OK) return status;
            }
            position += slot.lengths[i];
        }
    }
    return JP2_OK;
}
