// The marker segments the compressor writes around its packets: the main
// header (SOC, SIZ, QCD, QCC, COD, COC, RGN, COM, TLM), one tile-part header
// per tile (SOT, the tile's own QCD/QCC/COD/COC where they differ, SOD), the
// TLM lengths patched in at the end, and EOC. Never written: POC, PPM, PPT,
// CRG, PLM, PLT, RGN in a tile header, several tile-parts per tile.
// REQUIRES: the handle passed the parameter check and its tiles' component
// arrays (with quantisation values) exist. Write failures pass through.
#pragma once

#include <cstdint>
#include <vector>

#include "compress/compress_handle.h"

// Tiles whose lengths one TLM segment holds (Ltlm is 16-bit); an image with
// more tiles gets several TLM segments, numbered by Ztlm.
constexpr uint64_t JP2_TLM_TILES_PER_SEGMENT = 16382;

// Writes the main header from *position and advances it. With TLM on,
// *tlm_position receives the first TLM marker's offset (else 0).
long JP2_Codestream_Write_Main_Header(JP2_Handle_Compress_S* h, uint64_t* position,
                                      uint64_t* tlm_position);

// The exact size JP2_Codestream_Write_Tile_Header will write for `tile`.
long JP2_Codestream_Get_Tile_Header_Size(JP2_Handle_Compress_S* h, uint64_t tile, uint64_t* size);

// Writes SOT (Psot = header size + body_length, kept in the tile's
// part_value for TLM), the tile's differing QCD/QCC/COD/COC and SOD at
// `position`; *length = header bytes written. -35 when Psot exceeds 32 bits.
long JP2_Codestream_Write_Tile_Header(JP2_Handle_Compress_S* h, uint64_t tile, uint64_t body_length,
                                      uint64_t position, uint64_t* length);

// Patches every tile's Psot into the TLM space reserved at `tlm_position`.
long JP2_Codestream_Write_TLM_Lengths(JP2_Handle_Compress_S* h, uint64_t tlm_position);

// EOC at `position`; *length = 2.
long JP2_Codestream_Write_Final_Marker(JP2_Handle_Compress_S* h, uint64_t position,
                                       uint64_t* length);

// One marker segment each, appended to `out`; `c` is the component index
// (one byte, two when there are more than 256 components).
struct JP2_Marker_Bytes_S {
    std::vector<unsigned char> bytes;
};
long _JP2_Codestream_Write_QCD(const JP2_Tile_Component_S* tc, JP2_Marker_Bytes_S* out);
long _JP2_Codestream_Write_QCC(const JP2_Tile_Component_S* tc, uint16_t c, uint16_t components,
                               JP2_Marker_Bytes_S* out);
long _JP2_Codestream_Write_COD(const JP2_Tile_S* tile, JP2_Marker_Bytes_S* out);
long _JP2_Codestream_Write_COC(const JP2_Tile_Component_S* tc, uint16_t c, uint16_t components,
                               JP2_Marker_Bytes_S* out);
