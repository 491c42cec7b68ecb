// Reading tile-parts: each header, then the packet headers of the tiles
// that meet the region, in codestream order or straight through the TLM
// lengths. Code-block data is only located here.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "decompress/decoder_tile.h"
#include "support/message.h"

namespace {

constexpr uint16_t kEOC = 0xFFD9;

// The resolutions the walk needs: all of them, unless the order puts
// resolutions outermost so that a reduced walk can stop after the last one
// needed. Progression changes (POC) may put the packets of a higher
// resolution before those of a lower one (another volume, or one of its own
// order), so a tile that has them is walked through every resolution.
uint64_t resolutionEnd(const JP2_Handle_Decompress_S* h, uint64_t tile, bool reduced) {
    const JP2_Tile_S& t = h->image->tiles->tiles[tile];
    const JP2_Decoder_Tile_S& d = h->tiles[tile];
    const bool byResolution =
        t.progression == 1 || t.progression == 2 || (t.progression == 0 && t.layers == 1);
    const bool stopsEarly = reduced && byResolution && h->cs.tiles[tile].change_count == 0;
    uint64_t e = 0;
    for (uint16_t c = 0; c < h->image->components; ++c) {
        const uint64_t levels = t.components[c].levels;
        e = std::max(e, stopsEarly ? levels - d.components[c].dropped : levels);
    }
    if (!byResolution) e = std::max<uint64_t>(e, h->cs.max_levels);
    return e + 1;
}

long walkVolumes(JP2_Handle_Decompress_S* h, uint64_t tile) {
    JP2_Decoder_Tile_S& d = h->tiles[tile];
    const JP2_Tile_S& t = h->image->tiles->tiles[tile];
    JP2_Tile_State_S& st = h->cs.tiles[tile];
    return JP2_Prog_Walk_Tile_Volumes(&d.walker, t, st, h->image->components,
                                      resolutionEnd(h, tile, true), JP2_ERR_INTERNAL);
}

bool walksEveryPacket(const JP2_Handle_Decompress_S* h, uint64_t tile) {
    return resolutionEnd(h, tile, true) == resolutionEnd(h, tile, false);
}

bool readable(JP2_Handle_Decompress_S* h, uint64_t position) {
    unsigned char byte = 0;
    return JP2_Cache_Read_UChar(h->cache, position, &byte) == JP2_OK;
}

// A tile-part whose packet headers, read to their end or broken off by a
// marker inside them, account for less data than the tile-part holds. Data
// claimed past its end is refused while the packets are read; the byte after
// it may hold a last header's stuffed bit. Headers that run off the data
// (the reader looks a byte ahead) are the data's end, told as such.
void noteMismatch(JP2_Handle_Decompress_S* h, uint64_t tile, long status, uint64_t position,
                  uint64_t end) {
    JP2_Part_Mismatch_S& m = h->tiles[tile].mismatch;
    const JP2_Tile_State_S& st = h->cs.tiles[tile];
    if (m.found || end == 0 || st.data_unsure || st.data_position >= end) return;
    const bool brokenOff =
        status == JP2_ERR_BYTE_READ && readable(h, JP2_Read_Bits_Get_Position(h->bits));
    if (status == JP2_OK ? walksEveryPacket(h, tile) : brokenOff)
        m = {1, position, st.data_position, end};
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

// After a whole tile-part, data that ends before the end-of-codestream
// marker: a file cut at its very end, the pictures complete as far as their
// tile-parts go. Tile-parts cut short are told where their packets end.
void checkEndMarker(JP2_Handle_Decompress_S* h, uint64_t end) {
    if (end == 0 || !readable(h, end - 1)) return;
    uint16_t marker = 0;
    if (JP2_Cache_Read_UShort(h->cache, end, &marker) == JP2_OK) return;
    const uint64_t ends = readable(h, end) ? end + 1 : end;
    jp2::warn(h->memory, JP2_ERR_DATA_ENDED,
              "the codestream ends at byte %llu, after a whole tile-part, without its end "
              "marker (EOC)",
              static_cast<unsigned long long>(ends));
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
    noteMismatch(h, tile, status, position, *end);
    // A tile-part of Psot 0 runs to the end marker, which follows its last packet.
    if (*end == 0 && status == JP2_OK && walksEveryPacket(h, tile))
        checkEndMarker(h, st.data_position);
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
        if (end <= position) return JP2_OK;
        if (JP2_Cache_Read_UShort(h->cache, end, &marker) != JP2_OK) {
            checkEndMarker(h, end);
            return JP2_OK;
        }
        if (marker == kEOC) return JP2_OK;
        position = end;
    }
}

long JP2_TLM_Read_Tile_Parts_and_Packet_Headers(JP2_Handle_Decompress_S* h) {
    uint64_t position = h->first_tile_part;
    bool runsToEnd = false;  // the last tile-part read has Psot 0
    for (uint64_t z = 0; z < h->tlm.slot_count; ++z) {
        const JP2_TLM_Slot_S& slot = h->tlm.slots[z];
        for (uint64_t i = 0; i < slot.count; ++i) {
            const uint64_t tile = slot.tiles[i];
            if (tile >= h->image->tile_count) return JP2_ERR_MALFORMED;
            runsToEnd = false;
            if (h->tiles[tile].intersects) {
                uint64_t end = 0;
                long status =
                    JP2_Decomp_Read_Single_Tile_Part_Header_and_Packets(h, position, &end);
                if (status != JP2_OK) return status;
                runsToEnd = end == 0;
            }
            position += slot.lengths[i];
        }
    }
    if (!runsToEnd) checkEndMarker(h, position);  // else told after its packets
    return JP2_OK;
}

void JP2_Decomp_Warn_Inconsistent_Headers(JP2_Handle_Decompress_S* h, uint64_t tile) {
    const JP2_Decoder_Tile_S& d = h->tiles[tile];
    if (!d.read) return;
    const JP2_Pass_Excess_S& e = d.walker.excess;
    const JP2_Part_Mismatch_S& m = d.mismatch;
    if (e.blocks == 0 && !m.found) return;
    using ull = unsigned long long;
    char passes[JP2_MESSAGE_CAPACITY] = "", more[48] = "", part[JP2_MESSAGE_CAPACITY] = "";
    if (e.blocks > 1) std::snprintf(more, sizeof more, ", as do %llu more", ull{e.blocks - 1});
    if (e.blocks > 0)
        std::snprintf(passes, sizeof passes,
                      "code-block %llu of band %u, component %llu, resolution %llu, precinct "
                      "%llu, layer %u (header at byte %llu): %llu coding passes where its "
                      "bit-planes allow %llu%s",
                      ull{e.block}, e.band, ull{e.component}, ull{e.resolution}, ull{e.precinct},
                      unsigned{e.layer}, ull{e.header_at}, ull{e.passes}, ull{e.allowed}, more);
    if (m.found)
        std::snprintf(part, sizeof part,
                      "the tile-part at byte %llu ends %llu bytes past its packets", ull{m.part_at},
                      ull{m.part_end - m.reached});
    char head[80];
    std::snprintf(head, sizeof head, "tile %llu: the packet headers are inconsistent: ", ull{tile});
    // The passes first, as they name the packet; the tile-part's end as well
    // when the text holds both.
    const bool both =
        e.blocks > 0 && m.found &&
        std::strlen(head) + std::strlen(passes) + 2 + std::strlen(part) < JP2_MESSAGE_CAPACITY;
    jp2::warn(h->memory, JP2_ERR_MALFORMED, "%s%s%s%s", head, e.blocks > 0 ? passes : part,
              both ? "; " : "", both ? part : "");
}
