// One output tile: a single tile-part whose header holds the input's tile
// segments rewritten (and a COD when only the progression changed), then
// its packets in the written order, then Psot patched.
#include <cstring>

#include "codestream/marker_codes.h"
#include "codestream/marker_writer.h"
#include "coding/packet_emitter.h"
#include "transcode/transcode_handle.h"

namespace {

using namespace jp2::marker;

void putBig(unsigned char* p, uint64_t v, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * (bytes - 1 - i)));
}

long writeBytes(JP2_Handle_Transcode_S* h, const unsigned char* bytes, uint64_t length,
                uint64_t* position) {
    long status = JP2_Transcode_Write(h, bytes, *position, length);
    if (status == JP2_OK) *position += length;
    return status;
}

long writeRecorded(JP2_Handle_Transcode_S* h, uint64_t t, const JP2_TC_Segment_S& seg,
                   uint64_t* position) {
    if (seg.marker == PLT || seg.marker == PPT || seg.marker == POC)
        return JP2_OK;  // the input's layout
    uint64_t size = seg.length == 0 ? 2 : 2 + uint64_t{seg.length};
    long status = JP2_Transcode_Read(h, seg.offset, size, h->work);
    if (status != JP2_OK) return status;
    if (seg.marker == COD || seg.marker == COC || seg.marker == QCD || seg.marker == QCC)
        status = JP2_Transcode_Alter_Segment(h, h->work, &size, h->progression[t]);
    return status == JP2_OK ? writeBytes(h, h->work, size, position) : status;
}

bool sameCodingStyle(const JP2_Tile_Component_S& a, const JP2_Tile_Component_S& b) {
    return a.levels == b.levels && a.xcb == b.xcb && a.ycb == b.ycb &&
           a.reversible == b.reversible && std::memcmp(a.style, b.style, sizeof a.style) == 0 &&
           std::memcmp(a.precinct, b.precinct, a.levels + 1u) == 0;
}

// The main header's COD now carries tile 0's order; another tile without a
// COD of its own that is written in another order needs one, and then COCs
// for the components the main header's COCs described.
long writeProgressionCod(JP2_Handle_Transcode_S* h, uint64_t t, uint64_t* position) {
    if (h->tiles[t].has_cod || h->progression[t] == h->progression[0]) return JP2_OK;
    const JP2_Tile_S& tile = h->out_image->tiles->tiles[t];
    JP2_Marker_Bytes_S out;
    long status = _JP2_Codestream_Write_COD(&tile, &out);
    const uint16_t n = h->out_image->components;
    for (uint16_t c = 1; status == JP2_OK && c < n; ++c)
        if (!sameCodingStyle(tile.components[c], tile.components[0]))
            status = _JP2_Codestream_Write_COC(&tile.components[c], c, n, &out);
    return status == JP2_OK ? writeBytes(h, out.bytes.data(), out.bytes.size(), position) : status;
}

long writeHeader(JP2_Handle_Transcode_S* h, uint64_t t, uint64_t* position) {
    unsigned char sot[12] = {0xFF, 0x90, 0x00, 0x0A};
    putBig(sot + 4, t, 2);
    sot[11] = 1;  // TPsot 0 of TNsot 1; Psot follows the packets
    long status = writeBytes(h, sot, sizeof sot, position);
    const JP2_TC_Tile_S& tile = h->tiles[t];
    for (uint64_t i = 0; status == JP2_OK && i < tile.segment_count; ++i)
        status = writeRecorded(h, t, tile.segments[i], position);
    if (status == JP2_OK) status = writeProgressionCod(h, t, position);
    const unsigned char sod[2] = {0xFF, 0x93};
    return status == JP2_OK ? writeBytes(h, sod, 2, position) : status;
}

long writePackets(JP2_Handle_Transcode_S* h, uint64_t t, uint64_t* position) {
    JP2_Packet_Output_S out{&h->sink,   *position,       h->headers, h->data,
                            h->scratch, h->scratch_size, 0};
    long status = JP2_Prog_Comp_Tile(&out, h->out_image, t);
    if (status != JP2_OK) return h->write_failed ? long{JP2_TC_ERR_WRITE} : status;
    *position = out.position;
    return JP2_OK;
}

}  // namespace

long JP2_Transcode_Write_Tile(JP2_Handle_Transcode_S* h, uint64_t t, uint64_t* position) {
    JP2_Image_S* out = h->out_image;
    uint64_t records = 0;  // the output holds one tile at a time
    long status = JP2_Limits_Check_Tile_Blocks(&h->limits, out, t, &records);
    if (status == JP2_OK)
        status = JP2_Tile_Allocate_Resolution_to_Block_Arrays(out->tiles, h->memory, out, t);
    if (status == JP2_OK) status = JP2_Transcode_Map_Packets(h, t);
    const uint64_t start = *position;
    if (status == JP2_OK) status = writeHeader(h, t, position);
    if (status == JP2_OK) status = writePackets(h, t, position);
    if (status == JP2_OK && *position - start > 0xFFFFFFFFu) status = JP2_ERR_LIMIT;
    if (status == JP2_OK) {
        unsigned char psot[4];
        putBig(psot, *position - start, 4);
        status = JP2_Transcode_Write(h, psot, start + 6, 4);
    }
    JP2_Tile_Free_Resolution_to_Block_Arrays(out->tiles, h->memory, out, t);
    return status;
}
