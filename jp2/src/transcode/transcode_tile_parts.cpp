// Reading every tile-part of the input: its header segments are recorded
// for the rewrite, and its packet headers are decoded only to learn where
// each packet header and each code-block contribution lies.
#include <algorithm>

#include "codestream/marker_codes.h"
#include "decompress/decoder_tile.h"
#include "transcode/transcode_handle.h"

namespace {

using namespace jp2::marker;

constexpr long kDataPastEnd = JP2_ERR_ZERO_STEP;
constexpr long kEmptyVolume = JP2_ERR_IMAGE_OFFSET;

template <typename T>
long append(JP2_Memory_S* memory, T*& array, uint64_t& count, uint64_t& capacity, const T& value) {
    if (count == capacity) {
        const uint64_t grown = capacity == 0 ? 16 : capacity * 2;
        void* block = JP2_Memory_Realloc(memory, array, capacity * sizeof(T), grown * sizeof(T));
        if (!block) {
            array = nullptr;
            count = capacity = 0;
            return JP2_ERR_MEMORY;
        }
        array = static_cast<T*>(block);
        capacity = grown;
    }
    array[count++] = value;
    return JP2_OK;
}

// The segments between SOT and SOD; each is at least two bytes, so their
// number is bounded by the tile-part's own size.
long recordSegments(JP2_Handle_Transcode_S* h, JP2_TC_Tile_S& tile, uint64_t sot, uint64_t* sod) {
    uint64_t at = sot + 12;
    for (;;) {
        uint16_t marker = 0, length = 0;
        if (JP2_Cache_Read_UShort(h->cache, at, &marker) != JP2_OK) return JP2_ERR_SHORT_READ;
        if (marker == SOD) break;
        const bool bare = marker >= 0xFF30 && marker <= 0xFF3F;
        if (!bare && JP2_Cache_Read_UShort(h->cache, at + 2, &length) != JP2_OK)
            return JP2_ERR_SHORT_READ;
        if (!bare && length < 2) return JP2_ERR_MALFORMED;
        if (marker == COD) tile.has_cod = 1;
        long status = append(h->memory, tile.segments, tile.segment_count, tile.segment_capacity,
                             JP2_TC_Segment_S{marker, length, at});
        if (status != JP2_OK) return status;
        at += 2 + uint64_t{length};
    }
    *sod = at;
    return JP2_OK;
}

long prepareTile(JP2_Handle_Transcode_S* h, uint64_t t) {
    JP2_TC_Tile_S& tile = h->tiles[t];
    if (tile.read) return JP2_OK;
    JP2_Image_S* img = h->image;
    long status = JP2_Limits_Check_Tile_Blocks(&h->limits, img, t, &h->block_records);
    if (status == JP2_OK)
        status = JP2_Tile_Allocate_Resolution_to_Block_Arrays(img->tiles, h->memory, img, t);
    if (status != JP2_OK) return status;
    status = JP2_Dequant_Calculate_Step_Sizes(img, t);
    if (status < 0) return status;
    if ((status = JP2_Packet_Walker_New(&tile.walker, &h->cs, h->bits, t)) != JP2_OK) return status;
    tile.read = 1;
    return JP2_OK;
}

// The tile's volumes in order: its progression over everything, or its
// progression changes one after the other.
long walkVolumes(JP2_Handle_Transcode_S* h, uint64_t t) {
    const JP2_Tile_S& tile = h->image->tiles->tiles[t];
    JP2_Tile_State_S& st = h->cs.tiles[t];
    uint64_t e = 0;
    for (uint16_t c = 0; c < h->image->components; ++c)
        e = std::max<uint64_t>(e, tile.components[c].levels);
    return JP2_Prog_Walk_Tile_Volumes(&h->tiles[t].walker, tile, st, h->image->components, e + 1,
                                      JP2_ERR_MALFORMED);
}

long walkStatus(long status) {
    if (status == kDataPastEnd || status == kEmptyVolume) return JP2_ERR_MALFORMED;
    return JP2_Transcode_Map_Read_Status(status);
}

using ull = unsigned long long;

// Every byte a tile-part claims must exist: a cut input is not rewritable.
long checkPresent(JP2_Handle_Transcode_S* h, uint64_t end, uint64_t position) {
    unsigned char last = 0;
    if (end == 0 || JP2_Cache_Read_UChar(h->cache, end - 1, &last) == JP2_OK) return JP2_OK;
    return jp2::fail(h->memory, JP2_ERR_SHORT_READ,
                     "the tile-part at byte %llu ends at byte %llu, past the end of the data",
                     ull{position}, ull{end});
}

// A code-block given more coding passes than its bit-planes hold shows a
// packet header read out of step with its writer: from there on where each
// packet ends is a guess, which other readers guess otherwise (they split
// such passes into more codeword segments). Copied, the packets would read
// as other data or not at all, so the tile is not rewritten.
long refuseExcess(JP2_Handle_Transcode_S* h, uint64_t t) {
    const JP2_Pass_Excess_S& e = h->tiles[t].walker.excess;
    if (e.blocks == 0) return JP2_OK;
    return jp2::fail(h->memory, JP2_ERR_MALFORMED,
                     "tile %llu: the packet headers are inconsistent: code-block %llu of band "
                     "%u, component %llu, resolution %llu, precinct %llu, layer %u (header at "
                     "byte %llu) has %llu coding passes where its bit-planes allow %llu; the "
                     "packets cannot be told apart for sure: not rewritten",
                     ull{t}, ull{e.block}, e.band, ull{e.component}, ull{e.resolution},
                     ull{e.precinct}, unsigned{e.layer}, ull{e.header_at}, ull{e.passes},
                     ull{e.allowed});
}

// Bytes of a tile-part past its last packet are in no packet. Zero bytes
// are padding, which the output leaves out (told once the tile-parts are
// read). Anything else is data the packet headers do not account for: they
// were read otherwise than written, so where the packets end is a guess
// (readers that guess otherwise found copies of such packets running past
// their tile-part), and the tile is not rewritten.
long noteUnread(JP2_Handle_Transcode_S* h, uint64_t t, uint64_t position, uint64_t end,
                uint64_t reached) {
    if (end == 0 || reached >= end) return JP2_OK;
    unsigned char chunk[4096];
    for (uint64_t at = reached; at < end;) {
        const uint64_t n = std::min<uint64_t>(end - at, sizeof chunk);
        if (long status = JP2_Transcode_Read(h, at, n, chunk); status != JP2_OK) return status;
        for (uint64_t i = 0; i < n; ++i)
            if (chunk[i] != 0)
                return jp2::fail(h->memory, JP2_ERR_MALFORMED,
                                 "tile %llu: the packet headers are inconsistent: the tile-part at "
                                 "byte %llu ends %llu bytes past its packets, and byte %llu is no "
                                 "padding; where its packets end is unsure: not rewritten",
                                 ull{t}, ull{position}, ull{end - reached}, ull{at + i});
        at += n;
    }
    JP2_TC_Tile_S& tile = h->tiles[t];
    if (tile.unread_bytes == 0) tile.unread_part = position, tile.unread_first = end - reached;
    tile.unread_bytes += end - reached;
    return JP2_OK;
}

void warnUnread(JP2_Handle_Transcode_S* h) {
    for (uint64_t t = 0; t < h->image->tile_count; ++t) {
        const JP2_TC_Tile_S& tile = h->tiles[t];
        if (tile.unread_bytes == 0) continue;
        if (tile.unread_bytes == tile.unread_first)
            jp2::warn(h->memory, JP2_ERR_MALFORMED,
                      "tile %llu: the tile-part at byte %llu ends %llu zero bytes past its "
                      "packets; the output leaves them out",
                      ull{t}, ull{tile.unread_part}, ull{tile.unread_first});
        else
            jp2::warn(h->memory, JP2_ERR_MALFORMED,
                      "tile %llu: its tile-parts end %llu zero bytes past their packets (the "
                      "first, at byte %llu, %llu bytes); the output leaves them out",
                      ull{t}, ull{tile.unread_bytes}, ull{tile.unread_part},
                      ull{tile.unread_first});
    }
}

long readTilePart(JP2_Handle_Transcode_S* h, uint64_t position, uint64_t* end, uint64_t* t) {
    unsigned char sot[12];
    if (JP2_Transcode_Read(h, position, 12, sot) != JP2_OK)
        return jp2::fail(h->memory, JP2_ERR_SHORT_READ,
                         "the data ends inside the SOT marker segment at byte %llu", ull{position});
    long status = JP2_Codestream_Read_Tile_Header(&h->cs, end, position, t);
    if (status != JP2_OK) return JP2_Transcode_Map_Read_Status(status);
    if (*end != 0 && *end < position + 14)  // SOT and SOD at least
        return jp2::fail(h->memory, JP2_ERR_MALFORMED,
                         "SOT marker segment at byte %llu: Psot %llu cannot hold SOT and SOD",
                         ull{position}, ull{*end - position});
    if ((status = checkPresent(h, *end, position)) != JP2_OK) return status;
    JP2_TC_Tile_S& tile = h->tiles[*t];
    uint64_t sod = 0;
    if ((status = recordSegments(h, tile, position, &sod)) != JP2_OK)
        return jp2::fail(h->memory, status,
                         "the header of the tile-part at byte %llu (tile %llu): %s", ull{position},
                         ull{*t},
                         status == JP2_ERR_MALFORMED ? "a marker segment's length is below 2"
                                                     : jp2::statusWords(status));
    if ((status = prepareTile(h, *t)) != JP2_OK) return status;
    JP2_Tile_State_S& st = h->cs.tiles[*t];
    const uint64_t start = JP2_Transcode_Header_Place(h, *t, st.header_position);
    if ((status = walkStatus(walkVolumes(h, *t))) != JP2_OK) return status;
    if ((status = refuseExcess(h, *t)) != JP2_OK) return status;
    if ((status = noteUnread(h, *t, position, *end, st.data_position)) != JP2_OK) return status;
    const uint64_t stop = std::max(start, JP2_Transcode_Header_Place(h, *t, st.header_position));
    if ((status = append(h->memory, tile.parts, tile.part_count, tile.part_capacity,
                         JP2_TC_Range_S{start, stop})) != JP2_OK)
        return status;
    // With Psot 0 the tile-part runs to EOC: its bytes are the packets read.
    const uint64_t reached = *end != 0 ? *end : std::max(st.data_position, sod + 2);
    if ((status = checkPresent(h, reached, position)) != JP2_OK) return status;
    tile.part_end = std::max(tile.part_end, reached);
    tile.has_data = 1;
    return JP2_OK;
}

}  // namespace

long JP2_Transcode_Read_Tile_Parts(JP2_Handle_Transcode_S* h) {
    uint64_t position = h->first_sot;
    for (;;) {
        uint16_t marker = 0;
        if (JP2_Cache_Read_UShort(h->cache, position, &marker) != JP2_OK)
            return jp2::fail(h->memory, JP2_ERR_SHORT_READ,
                             "the codestream ends at byte %llu, where a tile-part (SOT) or EOC "
                             "should follow",
                             ull{position});
        if (marker == EOC) return warnUnread(h), JP2_OK;
        if (marker != SOT)
            return jp2::fail(h->memory, JP2_ERR_MALFORMED,
                             "0x%04X stands at byte %llu, where a tile-part (SOT) or EOC should "
                             "follow",
                             unsigned{marker}, ull{position});
        uint64_t end = 0, tile = 0;
        long status = readTilePart(h, position, &end, &tile);
        if (status != JP2_OK) return status;
        if (end == 0) return warnUnread(h), JP2_OK;
        position = end;
    }
}

void JP2_Transcode_Release_Tile_Arrays(JP2_Handle_Transcode_S* h) {
    if (!h->tiles) return;
    JP2_Image_S* img = h->image;
    for (uint64_t t = 0; t < img->tile_count; ++t) {
        JP2_TC_Tile_S& tile = h->tiles[t];
        if (tile.read) JP2_Packet_Walker_Delete(&tile.walker);
        tile.read = 0;
        if (img->tiles && t < img->tiles->count)
            JP2_Tile_Free_Resolution_to_Block_Arrays(img->tiles, h->memory, img, t);
        jp2::freeArray(h->memory, tile.segments);
        jp2::freeArray(h->memory, tile.parts);
        tile.segment_count = tile.segment_capacity = tile.part_count = tile.part_capacity = 0;
    }
}

void JP2_Transcode_Release_Tiles(JP2_Handle_Transcode_S* h) {
    JP2_Transcode_Release_Tile_Arrays(h);
    jp2::freeArray(h->memory, h->tiles);
}
