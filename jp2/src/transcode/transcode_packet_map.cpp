// Moving one tile's packets from the input's partition to the output's:
// every packet header is located (start recorded by the packet walk, end
// found from the next header or the packet body), copied into the header
// store with room for a SOP marker, and every code-block's layers are copied
// into the data store one after the other, as the packet writer reads them.
#include <algorithm>

#include "coding/block_array.h"
#include "transcode/transcode_handle.h"

namespace {

struct Packet {
    uint64_t start;
    uint16_t c;
    uint8_t r;
    uint16_t l;
    uint64_t p;
};

const unsigned char kSop[6] = {0xFF, 0x91, 0x00, 0x04, 0x00, 0x00};
const unsigned char kEph[2] = {0xFF, 0x92};

uint64_t precinctCount(const JP2_Resolution_S& res) {
    return res.precincts_across * res.precincts_down;
}

JP2_Precinct_S& precinctOf(const JP2_Tile_S& tile, const Packet& k) {
    return tile.components[k.c].resolutions[k.r].precincts[k.p];
}

bool inTables(const JP2_Handle_Transcode_S* h, uint64_t t) {
    return h->cs.ppm.count > 0 || (h->cs.tiles[t].ppt && h->cs.tiles[t].ppt->count > 0);
}

const JP2_Segment_Table_S* tableOf(const JP2_Handle_Transcode_S* h, uint64_t t) {
    return h->cs.ppm.count > 0 ? &h->cs.ppm : h->cs.tiles[t].ppt;
}

// Every packet the walk read, sorted by where its header runs.
long collect(JP2_Handle_Transcode_S* h, uint64_t t, Packet** list, uint64_t* count) {
    const JP2_Tile_S& tile = h->image->tiles->tiles[t];
    uint64_t n = 0;
    for (uint16_t c = 0; c < h->image->components; ++c)
        for (unsigned r = 0; r <= tile.components[c].levels; ++r)
            n += precinctCount(tile.components[c].resolutions[r]);
    *count = 0;
    *list = jp2::allocArray<Packet>(h->memory, n * tile.layers);
    if (!*list && n * tile.layers > 0) return JP2_ERR_MEMORY;
    for (uint16_t c = 0; c < h->image->components; ++c)
        for (unsigned r = 0; r <= tile.components[c].levels; ++r) {
            const JP2_Resolution_S& res = tile.components[c].resolutions[r];
            for (uint64_t p = 0; p < precinctCount(res); ++p)
                for (uint16_t l = 0; l < tile.layers; ++l)
                    if (!res.precincts[p].empty &&
                        JP2_Precinct_Array_Get_Processed(&res.precincts[p], l))
                        (*list)[(*count)++] = Packet{
                            JP2_Transcode_Header_Place(h, t, res.precincts[p].layer_values[0][l]),
                            c, static_cast<uint8_t>(r), l, p};
        }
    std::sort(*list, *list + *count,
              [](const Packet& a, const Packet& b) { return a.start < b.start; });
    return JP2_OK;
}

// The end of the tile-part's run of headers holding the header starting at
// `start`. In a PPM or PPT table a header may go on in the next segment.
uint64_t holderEnd(const JP2_Handle_Transcode_S* h, uint64_t t, uint64_t start) {
    uint64_t end = 0;
    const JP2_TC_Tile_S& tile = h->tiles[t];
    for (uint64_t i = 0; i < tile.part_count; ++i)
        if (tile.parts[i].start <= start && start < tile.parts[i].end) end = tile.parts[i].end;
    return end;
}

uint64_t bodyLength(const JP2_Precinct_S& p, uint16_t l) {
    uint64_t sum = 0;
    for (unsigned b = 0; b < p.band_count; ++b)
        for (uint64_t k = 0; p.bands[b].blocks && k < p.bands[b].blocks->count; ++k)
            sum += JP2_Block_Array_Get_Code_Length(p.bands[b].blocks, k, l);
    return sum;
}

long storeBytes(JP2_Cache_S* cache, uint64_t* cursor, const unsigned char* bytes, uint64_t length) {
    uint64_t written = 0;
    long status = JP2_Cache_Write(cache, *cursor, length, &written, bytes);
    if (status != JP2_OK || written != length)
        return status != JP2_OK ? status : long{JP2_ERR_MEMORY};
    *cursor += length;
    return JP2_OK;
}

// Input bytes [from, from + length) appended to `cache`, through the work buffer.
long copyInput(JP2_Handle_Transcode_S* h, JP2_Cache_S* cache, uint64_t* cursor, uint64_t from,
               uint64_t length) {
    while (length > 0) {
        const uint64_t n = std::min<uint64_t>(length, JP2_TC_WORK_SIZE);
        long status = JP2_Transcode_Read(h, from, n, h->work);
        if (status == JP2_OK) status = storeBytes(cache, cursor, h->work, n);
        if (status != JP2_OK) return status;
        from += n;
        length -= n;
    }
    return JP2_OK;
}

// The header bytes of [from, to), offsets in a PPM or PPT table's data
// joined in Z order: the segments' data only, the markers between them left
// out, as the decoder reads them.
long copyTable(JP2_Handle_Transcode_S* h, const JP2_Segment_Table_S& table, uint64_t* cursor,
               uint64_t from, uint64_t to) {
    for (uint64_t i = 0, before = 0; i < table.count; before += table.length[i++]) {
        const uint64_t a = std::max(from, before);
        const uint64_t b = std::min(to, before + table.length[i]);
        if (a >= b) continue;
        if (long status = copyInput(h, h->headers, cursor, table.position[i] + (a - before), b - a);
            status != JP2_OK)
            return status;
    }
    return JP2_OK;
}

struct Stores {
    uint64_t header_cursor = 0, data_cursor = 0, longest = 0;
};

long mapHeader(JP2_Handle_Transcode_S* h, uint64_t t, const Packet& k, uint64_t limit, Stores& s) {
    const JP2_Tile_S& in = h->image->tiles->tiles[t];
    const JP2_Tile_S& out = h->out_image->tiles->tiles[t];
    const JP2_Precinct_S& src = precinctOf(in, k);
    uint64_t start = k.start, end = limit;
    if (!inTables(h, t)) {
        const uint64_t body = bodyLength(src, k.l);
        if (body > limit - start) return JP2_ERR_MALFORMED;
        end = limit - body;
        unsigned char marker[2] = {};
        if (end - start >= 6 && JP2_Transcode_Read(h, start, 2, marker) == JP2_OK &&
            marker[0] == 0xFF && marker[1] == 0x91)
            start += 6;
    }
    if (end <= start) return JP2_ERR_MALFORMED;
    JP2_Precinct_S& dst = precinctOf(out, k);
    const uint64_t at = s.header_cursor;
    long status = out.sop ? storeBytes(h->headers, &s.header_cursor, kSop, 6) : long{JP2_OK};
    const uint64_t copied = s.header_cursor;
    if (status == JP2_OK)
        status = inTables(h, t) ? copyTable(h, *tableOf(h, t), &s.header_cursor, start, end)
                                : copyInput(h, h->headers, &s.header_cursor, start, end - start);
    if (status != JP2_OK) return status;
    if (s.header_cursor == copied) return JP2_ERR_MALFORMED;
    dst.layer_values[0][k.l] = s.header_cursor - at;
    dst.layer_values[1][k.l] = at;
    s.longest = std::max(s.longest, s.header_cursor - at);
    return JP2_OK;
}

long mapHeaders(JP2_Handle_Transcode_S* h, uint64_t t, Stores& s) {
    const JP2_Tile_S& out = h->out_image->tiles->tiles[t];
    Packet* list = nullptr;
    uint64_t count = 0;
    long status = collect(h, t, &list, &count);
    for (uint64_t i = 0; status == JP2_OK && i < count; ++i) {
        const Packet& k = list[i];
        if (k.r > out.components[k.c].levels) continue;  // a dropped level
        uint64_t limit = holderEnd(h, t, k.start);
        if (i + 1 < count) limit = std::min(limit, list[i + 1].start);
        if (limit <= k.start)
            status = JP2_ERR_MALFORMED;
        else
            status = mapHeader(h, t, k, limit, s);
    }
    jp2::freeArray(h->memory, list);
    return status;
}

long mapBlocks(JP2_Handle_Transcode_S* h, const JP2_Precinct_S& src, JP2_Precinct_S& dst,
               uint16_t layers, Stores& s) {
    if (src.band_count != dst.band_count) return JP2_ERR_MALFORMED;
    for (unsigned b = 0; b < src.band_count; ++b) {
        const JP2_Block_Array_S* from = src.bands[b].blocks;
        JP2_Block_Array_S* to = dst.bands[b].blocks;
        if (!from || !to) {
            if (from != to) return JP2_ERR_MALFORMED;
            continue;
        }
        if (from->count != to->count) return JP2_ERR_MALFORMED;
        for (uint64_t k = 0; k < from->count; ++k) {
            JP2_Block_Array_Set_Code_Position(to, k, 0, s.data_cursor);
            for (uint16_t l = 0; l < layers; ++l) {
                const uint64_t length = JP2_Block_Array_Get_Code_Length(from, k, l);
                JP2_Block_Array_Set_Code_Length(to, k, l, length);
                long status = copyInput(h, h->data, &s.data_cursor,
                                        JP2_Block_Array_Get_Code_Position(from, k, l), length);
                if (status != JP2_OK) return status;
            }
        }
    }
    return JP2_OK;
}

long mapResolutionBlocks(JP2_Handle_Transcode_S* h, uint64_t t, uint16_t c, unsigned r, Stores& s) {
    const JP2_Tile_S& in = h->image->tiles->tiles[t];
    const JP2_Resolution_S& from = in.components[c].resolutions[r];
    const JP2_Resolution_S& to = h->out_image->tiles->tiles[t].components[c].resolutions[r];
    if (from.precincts_across != to.precincts_across || from.precincts_down != to.precincts_down)
        return JP2_ERR_MALFORMED;
    for (uint64_t p = 0; p < precinctCount(from); ++p) {
        if (from.precincts[p].empty != to.precincts[p].empty) return JP2_ERR_MALFORMED;
        if (long status = mapBlocks(h, from.precincts[p], to.precincts[p], in.layers, s);
            status != JP2_OK)
            return status;
    }
    return JP2_OK;
}

// Every packet the input lacks gets an empty one: added levels, and the
// layers of a tile whose data ends before its last packets (a writer may
// stop there). Skipping them would be harmless only in the input's order;
// in another, the packets after them would be read in their place.
long mapAbsent(JP2_Handle_Transcode_S* h, uint64_t t, Stores& s) {
    const JP2_Tile_S& out = h->out_image->tiles->tiles[t];
    const uint64_t at = s.header_cursor;
    const unsigned char zero = 0;
    long status = out.sop ? storeBytes(h->headers, &s.header_cursor, kSop, 6) : long{JP2_OK};
    if (status == JP2_OK) status = storeBytes(h->headers, &s.header_cursor, &zero, 1);
    if (status == JP2_OK && out.eph) status = storeBytes(h->headers, &s.header_cursor, kEph, 2);
    if (status != JP2_OK) return status;
    const uint64_t length = s.header_cursor - at;
    s.longest = std::max(s.longest, length);
    for (uint16_t c = 0; c < h->image->components; ++c)
        for (unsigned r = 0; r <= out.components[c].levels; ++r) {
            const JP2_Resolution_S& res = out.components[c].resolutions[r];
            for (uint64_t p = 0; p < precinctCount(res); ++p)
                for (uint16_t l = 0; !res.precincts[p].empty && l < out.layers; ++l) {
                    if (res.precincts[p].layer_values[0][l] != 0) continue;
                    res.precincts[p].layer_values[0][l] = length;
                    res.precincts[p].layer_values[1][l] = at;
                }
        }
    return JP2_OK;
}

long fitScratch(JP2_Handle_Transcode_S* h, uint64_t longest) {
    const uint64_t wanted = std::max<uint64_t>(longest, JP2_TC_WORK_SIZE);
    if (wanted <= h->scratch_size) return JP2_OK;
    jp2::freeArray(h->memory, h->scratch);
    h->scratch = jp2::allocArray<unsigned char>(h->memory, wanted);
    h->scratch_size = h->scratch ? wanted : 0;
    return h->scratch ? long{JP2_OK} : long{JP2_ERR_MEMORY};
}

}  // namespace

uint64_t JP2_Transcode_Header_Place(const JP2_Handle_Transcode_S* h, uint64_t t,
                                    uint64_t position) {
    return inTables(h, t) ? JP2_Segment_Table_Offset(tableOf(h, t), position) : position;
}

long JP2_Transcode_Map_Packets(JP2_Handle_Transcode_S* h, uint64_t t) {
    JP2_Cache_Empty(h->headers);
    JP2_Cache_Empty(h->data);
    Stores s;
    long status = JP2_OK;
    const JP2_Tile_S& out = h->out_image->tiles->tiles[t];
    const JP2_Tile_S& in = h->image->tiles->tiles[t];
    // Blocks first: it also proves the two partitions agree on every kept level.
    for (uint16_t c = 0; status == JP2_OK && c < h->image->components; ++c)
        for (unsigned r = 0;
             status == JP2_OK && r <= std::min(in.components[c].levels, out.components[c].levels);
             ++r)
            status = mapResolutionBlocks(h, t, c, r, s);
    if (status == JP2_OK) status = mapHeaders(h, t, s);
    if (status == JP2_OK) status = mapAbsent(h, t, s);
    if (status == JP2_OK) status = fitScratch(h, s.longest);
    return status;
}
