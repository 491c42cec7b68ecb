// Reading the main header and the tile-part headers of a codestream: the
// marker segments fill the image, tile and tile-component records; the
// reader records where PPM, PPT and tile-part data lie and where each
// tile-part's packet headers and packet data begin. Reads go through the
// input cache at absolute offsets; a failure keeps its reason in the
// handle's message channel (support/message.h).
//
// A tile's component records are made when its first tile-part header is
// read, as a copy of the main header's defaults, so that a codestream that
// declares many tiles costs memory only for the tiles it actually holds.
#pragma once

#include <cstdint>

#include "boxes/file_reader.h"
#include "coding/coding_structures.h"
#include "jp2/jp2.h"
#include "support/block_cache.h"
#include "support/limits_record.h"

constexpr uint16_t JP2_MAX_CODESTREAM_COMPONENTS = 16384;
// Tile-component records of all tiles together: a bound on what a file can
// make the reader hold.
constexpr uint64_t JP2_MAX_TILE_COMPONENT_RECORDS = uint64_t{1} << 18;

// The reader's name for a public code.
enum JP2_Codestream_Status : long { JP2_ERR_BYTE_READ = JP2_ERR_DATA_ENDED };

struct JP2_Progression_Change_S {
    uint32_t order, component_start, component_end, layer_end, resolution_start, resolution_end;
};

// Positions and lengths of the PPM or PPT segments, by their Z index.
struct JP2_Segment_Table_S {
    uint64_t position[256];
    uint64_t length[256];
    uint64_t count;  // highest Z + 1
};

struct JP2_Tile_State_S {
    uint8_t made;        // component records exist
    uint8_t* cod_level;  // precedence per component (1..4)
    uint8_t* qcd_level;
    JP2_Progression_Change_S* changes;
    uint64_t change_count, change_capacity;
    JP2_Segment_Table_S* ppt;  // null until the tile has a PPT segment
    uint8_t ppt_started;
    uint64_t parts_read;  // tile-part headers of the tile read to their SOD
    // The current tile-part.
    uint64_t header_position, header_limit, data_position, part_end;
    // Packet walker state.
    uint64_t change_index;
    uint64_t byte_count;
    // The tile-part may end past the data: each packet's data is checked,
    // and the first one cut short is told once (data_cut).
    uint8_t data_unsure, data_cut;
};

struct JP2_Codestream_S;
// Receives each TLM segment of the main header (data position after Ltlm, Ltlm).
typedef long (*JP2_TLM_Callback)(JP2_Codestream_S* cs, uint64_t position, uint64_t length,
                                 void* param);

struct JP2_Codestream_S {
    JP2_Memory_S* memory;
    JP2_Cache_S* cache;
    JP2_Image_S* image;  // sized for `capacity` components
    uint16_t capacity;
    uint16_t rsiz;
    uint8_t max_levels;
    uint8_t any_mct;
    uint8_t seen_cod, seen_qcd, seen_siz;
    // Main-header values every tile starts from.
    JP2_Tile_S tile_defaults;
    JP2_Tile_Component_S* component_defaults;
    uint8_t* default_cod_level;
    uint8_t* default_qcd_level;
    JP2_Progression_Change_S* default_changes;
    uint64_t default_change_count, default_change_capacity;
    JP2_Tile_State_S* tiles;
    uint64_t records_made;
    JP2_Segment_Table_S ppm;
    uint64_t ppm_cursor;  // offset in the PPM data of the next tile-part's Nppm
    uint64_t first_tile_part;
    JP2_Marker_List_S* comments;  // optional: the main header's COM markers
    JP2_File_Reader_S* comment_owner;
    JP2_TLM_Callback tlm;
    void* tlm_param;
    const JP2_Limits_S* limits;  // null: the defaults
};

// The three letters of a marker ("SIZ"), or null for a marker without a name here.
const char* JP2_Codestream_Marker_Name(uint16_t marker);

// Keeps the reason of a failure in the segment of `marker` whose parameters
// begin at `position` (behind Lmar), unless one is kept, and returns `status`.
long JP2_Codestream_Fail(JP2_Codestream_S* cs, long status, uint16_t marker, uint64_t position,
                         const char* format, ...) __attribute__((format(printf, 5, 6)));

// REQUIRES: `image` made by JP2_Image_New for `capacity` components.
long JP2_Codestream_Init(JP2_Codestream_S* cs, JP2_Memory_S* memory, JP2_Cache_S* cache,
                         JP2_Image_S* image, uint16_t capacity);
long JP2_Codestream_Free(JP2_Codestream_S* cs);

long JP2_Codestream_Read_Main_Header(JP2_Codestream_S* cs, uint64_t* position);
long JP2_Codestream_Read_Tile_Header(JP2_Codestream_S* cs, uint64_t* end, uint64_t position,
                                     uint64_t* tile);
long JP2_Codestream_Get_Number_Components(JP2_Cache_S* cache, uint64_t* count);

// The segments' data joined in Z order, whatever their order in the file.
// Offset: where file position `at` lies in it; a segment's end counts as the
// start of the next segment, and a position in no segment as the end of all.
uint64_t JP2_Segment_Table_Offset(const JP2_Segment_Table_S* table, uint64_t at);
// Position: the file position of data offset `offset`, the start of the next
// segment at a segment's end, the end of the last one at or past the end.
uint64_t JP2_Segment_Table_Position(const JP2_Segment_Table_S* table, uint64_t offset);
// The current tile-part's packet-header position and limit from the PPM
// segments (the next Nppm) or from the tile's PPT segments.
long JP2_Codestream_PPM_Headers(JP2_Codestream_S* cs, JP2_Tile_State_S* t);
void JP2_Codestream_PPT_Headers(JP2_Tile_State_S* t);

// Makes tile `t`'s component records from the main header's values (once).
long JP2_Codestream_Make_Tile(JP2_Codestream_S* cs, uint64_t t);

// Marker segment handlers: `position` is the first byte after Lmar; `tile`
// is used when `in_tile` is 1. The bytes consumed are not reported.
long JP2_Codestream_Read_SIZ(JP2_Codestream_S* cs, uint64_t length, uint64_t position);
long JP2_Codestream_Read_COD(JP2_Codestream_S* cs, uint64_t length, int in_tile, uint64_t position,
                             uint64_t tile);
long JP2_Codestream_Read_COC(JP2_Codestream_S* cs, uint64_t length, int in_tile, uint64_t position,
                             uint64_t tile);
long JP2_Codestream_Read_QCD(JP2_Codestream_S* cs, uint64_t length, int in_tile, uint64_t position,
                             uint64_t tile);
long JP2_Codestream_Read_QCC(JP2_Codestream_S* cs, uint64_t length, int in_tile, uint64_t position,
                             uint64_t tile);
long JP2_Codestream_Read_POC(JP2_Codestream_S* cs, uint64_t length, int in_tile, uint64_t position,
                             uint64_t tile);
long JP2_Codestream_Read_PPM(JP2_Codestream_S* cs, uint64_t length, uint64_t position);
long JP2_Codestream_Read_PPT(JP2_Codestream_S* cs, uint64_t length, uint64_t position,
                             uint64_t tile);
long JP2_Codestream_Read_RGN(JP2_Codestream_S* cs, uint64_t length, int in_tile, uint64_t position,
                             uint64_t tile);
long JP2_Codestream_Read_COM(JP2_Codestream_S* cs, uint64_t length, uint64_t position);
// Refuses a codestream whose capabilities ask for the high-throughput block
// decoder (JP2_ERR_HIGH_THROUGHPUT); other capabilities are left to the
// segments that use them.
long JP2_Codestream_Read_CAP(JP2_Codestream_S* cs, uint64_t length, uint64_t position);
// -19 for Lsot other than 10 or a tile index beyond the tile count; end 0 for Psot 0.
long JP2_Codestream_Read_SOT(JP2_Codestream_S* cs, uint64_t length, uint64_t position,
                             uint64_t marker_position, uint64_t* tile, uint64_t* end);
