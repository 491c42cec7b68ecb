// The transcoder handle: an input read as far as its packet headers, the
// requested changes (level change, progression per tile, wrapper, colour
// label, metadata boxes), and the output callback. A handle transcodes once.
//
// Nothing is decoded: packet headers are parsed only to learn where every
// packet header and every code-block contribution lies; the output copies
// those bytes in the new order behind rewritten marker segments.
#pragma once

#include <cstdint>

#include "boxes/file_reader.h"
#include "boxes/metadata_boxes.h"
#include "codestream/codestream_reader.h"
#include "coding/coding_structures.h"
#include "coding/progression.h"
#include "jp2/jp2.h"
#include "support/block_cache.h"
#include "support/io_wrappers.h"
#include "support/limits_record.h"
#include "support/read_bits.h"

// The transcoder's names for public codes.
enum JP2_Transcode_Status : long {
    JP2_TC_ERR_WRITE = JP2_ERR_WRITE,
    JP2_TC_ERR_LEVELS = JP2_ERR_LEVEL_CHANGE,
    JP2_TC_ERR_NOT_FILE = JP2_ERR_NEEDS_WRAPPER,
    JP2_TC_ERR_NOT_JPX = JP2_ERR_NEEDS_JPX,
    JP2_TC_ERR_DONE = JP2_ERR_TRANSCODED,
    JP2_TC_ERR_PALETTE = JP2_ERR_PALETTE_LEVELS,
    JP2_TC_ERR_SIGNATURE = JP2_ERR_SIGNATURE,
    JP2_TC_ERR_WRAPPER = JP2_ERR_WRAPPER
};

constexpr uint8_t JP2_TC_NOT_REQUESTED = 0xFF;

// One marker segment of a tile-part header: the input offset of its marker.
struct JP2_TC_Segment_S {
    uint16_t marker;
    uint16_t length;  // Lmar; 0 for markers without a segment
    uint64_t offset;
};

// Where one tile-part's packet headers lay in the input: [start, end).
struct JP2_TC_Range_S {
    uint64_t start, end;
};

struct JP2_TC_Tile_S {
    uint8_t requested;  // progression asked for (property 61), or JP2_TC_NOT_REQUESTED
    uint8_t has_cod;    // the tile's headers hold a COD
    uint8_t read;       // resolution arrays and packet walker exist
    uint8_t has_data;
    JP2_Packet_Walker_S walker;
    JP2_TC_Segment_S* segments;
    uint64_t segment_count, segment_capacity;
    JP2_TC_Range_S* parts;
    uint64_t part_count, part_capacity;
    uint64_t part_end;  // highest input offset a tile-part of the tile reaches
    // Bytes the tile-parts hold past their last packet, which no packet
    // carries into the output: their sum and the first such tile-part.
    uint64_t unread_bytes, unread_part, unread_first;
};

// The level change split between the reference grid and the subsampling
// factors (a reduction of a tiled image whose tile size cannot be halved
// often enough).
struct JP2_TC_Levels_S {
    int change;           // negative: dropped levels; positive: added levels
    unsigned grid_shift;  // levels applied to the reference grid
    unsigned sub_shift;   // levels applied to the subsampling factors
};

struct JP2_Handle_Transcode_S {
    long tag;
    JP2_Memory_S* memory;
    JP2_Read_Data_S* source;
    JP2_Cache_S* cache;
    JP2_Read_Bits_S* bits;
    JP2_Image_S* image;
    uint16_t capacity;
    JP2_File_Reader_S file;
    JP2_Codestream_S cs;
    uint8_t cs_ready;
    uint8_t input_wrapper, output_wrapper;
    JP2_TC_Levels_S levels;
    JP2_TC_Tile_S* tiles;
    JP2_Write_Comp_S output;
    // Input positions.
    uint64_t codestream_start;
    uint64_t codestream_box;         // offset of the codestream box header (file input)
    uint64_t codestream_box_length;  // 0: to the end of the input
    uint64_t first_sot;
    // Colour label of a bare codestream (property 20).
    uint64_t colour_label;
    uint8_t palette;
    uint8_t ipr;
    JP2_Buffered_Box_S* boxes;
    uint8_t transcoded;
    // The status of a start that refused the input after the handle existed;
    // every later call but End returns it.
    long start_status;
    // Code-block and precinct records x layers held for the tiles read; the
    // limits (the decompressor's defaults unless the caller set them) bound
    // what a file can make us hold.
    uint64_t block_records;
    JP2_Limits_S limits;
    // While transcoding.
    JP2_Image_S* out_image;
    JP2_Cache_S* headers;    // packet headers of the tile being written, as they go out
    JP2_Cache_S* data;       // its code-block bytes, each block's layers one after the other
    unsigned char* scratch;  // one packet header or a piece of code-block bytes
    uint64_t scratch_size;
    JP2_Write_Comp_S sink;  // every output write goes through here to the caller's callback
    uint8_t write_failed;
    unsigned char* work;   // one marker segment (JP2_TC_WORK_SIZE bytes)
    uint8_t* progression;  // per tile: the order written (requested, else the input's)
};

// Start and end (transcode_start.cpp). `heard` gives the message callback
// and its param (null: none); a refusal of the input is delivered.
long JP2_Transcode_Handle_Start(JP2_Handle_Transcode_S** handle, JP2_Callback_Malloc alloc,
                                void* alloc_param, JP2_Callback_Free free_fn, void* free_param,
                                JP2_Callback_Read read, void* read_param,
                                const JP2_Limits_S* limits, const JP2_Message_S* heard);
long JP2_Transcode_Handle_End(JP2_Handle_Transcode_S* h);

// Properties (transcode_properties.cpp).
long JP2_Transcode_Handle_SetProp(JP2_Handle_Transcode_S* h, long id, uint64_t value, long tile);
long JP2_Transcode_Handle_GetProp(JP2_Handle_Transcode_S* h, long id, uint64_t* value, long tile,
                                  long component);
// The output's grid values (Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz, XTOsiz,
// YTOsiz) from the input's and the level change; -40 when one would not fit
// its 32-bit field.
long JP2_Transcode_Output_Grid(const JP2_Handle_Transcode_S* h, uint64_t grid[8]);
// The smallest decomposition level count of every tile-component known so far.
unsigned JP2_Transcode_Min_Levels(const JP2_Handle_Transcode_S* h);
unsigned JP2_Transcode_Max_Levels(const JP2_Handle_Transcode_S* h);

// Metadata boxes (transcode_metadata.cpp): buffered, written in front of the
// codestream box.
long JP2_Transcode_Buffer_Box(JP2_Handle_Transcode_S* h, const char type[5],
                              const unsigned char* prefix, uint64_t prefix_length,
                              const unsigned char* data, uint64_t length);
long JP2_Transcode_Buffer_UUID_Info(JP2_Handle_Transcode_S* h, const unsigned char* uuids,
                                    uint16_t count, const unsigned char* url, uint64_t url_length);
long JP2_Transcode_Buffer_Labeled_XML(JP2_Handle_Transcode_S* h, const unsigned char* label,
                                      uint64_t label_length, const JP2_Labeled_XML_S* items,
                                      uint64_t count, int collection);
void JP2_Transcode_Free_Boxes(JP2_Handle_Transcode_S* h);

// Marker segments (transcode_segments.cpp). Rewrites in place one segment
// (marker and length included, *length bytes, room for JP2_TC_SEGMENT_GROWTH
// more) for the level change; a COD also gets `progression`. -19 for a
// segment too short for what it declares or a quantisation style that
// cannot shrink or grow.
constexpr uint64_t JP2_TC_SEGMENT_GROWTH = 256;
constexpr uint64_t JP2_TC_WORK_SIZE = 65537 + JP2_TC_SEGMENT_GROWTH;
long JP2_Transcode_Alter_Segment(const JP2_Handle_Transcode_S* h, unsigned char* bytes,
                                 uint64_t* length, uint8_t progression);
// The rewritten main header from the codestream start up to the first SOT.
long JP2_Transcode_Write_Main_Header(JP2_Handle_Transcode_S* h, uint64_t* position);

// Reading every tile-part of the input (transcode_tile_parts.cpp).
long JP2_Transcode_Read_Tile_Parts(JP2_Handle_Transcode_S* h);
// The per-tile arrays of the run (walkers, partitions, segment lists); the
// tile records with their requested progressions stay until End.
void JP2_Transcode_Release_Tile_Arrays(JP2_Handle_Transcode_S* h);
void JP2_Transcode_Release_Tiles(JP2_Handle_Transcode_S* h);

// Output of one tile: its header and its packets in the requested order
// (transcode_tile_output.cpp); *position advances.
long JP2_Transcode_Write_Tile(JP2_Handle_Transcode_S* h, uint64_t tile, uint64_t* position);
// The output image record with every tile's component records (transcode_output_image.cpp).
long JP2_Transcode_Build_Output_Image(JP2_Handle_Transcode_S* h);
void JP2_Transcode_Release_Output_Image(JP2_Handle_Transcode_S* h);
// Per-precinct header positions and block positions of `tile` moved into the
// output image, headers copied into h->headers and block bytes into h->data
// (transcode_packet_map.cpp). REQUIRES: the output tile's resolution arrays.
long JP2_Transcode_Map_Packets(JP2_Handle_Transcode_S* h, uint64_t tile);
// Where a packet-header position of `tile` lies in the order the headers
// run: the file position, or, for headers in PPM or PPT segments (which may
// stand in the file in any order), the offset in their data joined in Z order.
uint64_t JP2_Transcode_Header_Place(const JP2_Handle_Transcode_S* h, uint64_t tile,
                                    uint64_t position);

// Everything in front of the codestream (transcode_file.cpp); *position advances.
long JP2_Transcode_Write_File_Side(JP2_Handle_Transcode_S* h, uint64_t* position);

// The whole output (transcode_image.cpp).
long JP2_Transcode_Run(JP2_Handle_Transcode_S* h);
// The digests of what each kept resolution is decoded from, instead of an
// output (transcode_digest.cpp).
long JP2_Transcode_Run_Digest(JP2_Handle_Transcode_S* h, JP2_Callback_Digest fn, void* param);

// Every status of an output write: the callback's failure is -3.
long JP2_Transcode_Write(JP2_Handle_Transcode_S* h, const unsigned char* bytes, uint64_t offset,
                         uint64_t length);
// An input read that must be complete: -2 when the input ends first.
long JP2_Transcode_Read(JP2_Handle_Transcode_S* h, uint64_t offset, uint64_t length,
                        unsigned char* out);
// Read statuses of the shared readers as the transcoder reports them
// (the input ending early is -2).
long JP2_Transcode_Map_Read_Status(long status);
