// The decompressor handle: the input (read wrapper, cache, bit reader), the
// box and codestream readers, the properties, and the state of one region
// decode. Everything is owned by the handle and released by End.
#pragma once

#include <cstdint>

#include "boxes/file_reader.h"
#include "codestream/codestream_reader.h"
#include "coding/coding_structures.h"
#include "jp2/jp2.h"
#include "support/block_cache.h"
#include "support/io_wrappers.h"
#include "support/limits_record.h"
#include "support/read_bits.h"

struct JP2_Decoder_Tile_S;
struct JP2_T1_Decoder_S;

// The decompressor's names for public codes, and the metadata getters' 10.
enum JP2_Decompress_Status : long {
    JP2_ERR_COLOURSPACE_VALUE = JP2_ERR_VALUE,
    JP2_ERR_SCALING = JP2_ERR_LEVEL_CHANGE,
    JP2_METADATA_CUT = 10
};

// Largest line a tile-component may produce, and the largest strip of
// code-block rows one band may hold: decoding costs memory by width, and a
// few header bytes can declare any width.
constexpr uint64_t JP2_DECODE_MAX_LINE_SAMPLES = uint64_t{1} << 24;
constexpr uint64_t JP2_DECODE_MAX_STRIP_SAMPLES = uint64_t{1} << 26;

// TLM lengths by Ztlm.
struct JP2_TLM_Slot_S {
    uint64_t count;
    uint16_t* tiles;
    uint64_t* lengths;
};

struct JP2_TLM_Table_S {
    JP2_TLM_Slot_S* slots;  // 256 entries once a TLM segment was seen
    uint64_t slot_count;    // highest Ztlm + 1
};

// A region on some grid: left, right, top, bottom (right and bottom exclusive).
struct JP2_Box_S {
    uint64_t x0, x1, y0, y1;
};

// Per codestream component: its decoded grid after scaling.
struct JP2_Decomp_Component_S {
    uint64_t width, height;       // decoded size (properties 1 and 2)
    uint64_t origin_x, origin_y;  // first decoded column and row on the scaled grid
    JP2_Box_S region;             // the requested region in this component's decoded grid
};

struct JP2_Handle_Decompress_S {
    long tag;
    JP2_Memory_S* memory;
    JP2_Read_Data_S* source;
    JP2_Cache_S* cache;
    JP2_Read_Bits_S* bits;
    JP2_Image_S* image;
    uint16_t capacity;  // components the image record holds
    JP2_File_Reader_S file;
    JP2_Codestream_S cs;
    uint8_t cs_ready;
    uint64_t codestream_start;
    uint64_t first_tile_part;
    JP2_TLM_Table_S tlm;
    uint64_t colourspace;  // of the file (10/20 for a bare codestream)
    JP2_Limits_S limits;
    uint64_t block_records;  // held by the current region decode, against limits.block_layers
    // Properties.
    uint8_t wide_request;  // 16
    uint8_t big_endian;    // 21
    uint64_t reduce;       // 23: 2^n
    uint64_t enlarge;      // 24: 2^n
    uint8_t cache_style;   // 25
    uint8_t stretch;       // 26
    JP2_Callback_Decoded_Line line;
    void* line_param;
    JP2_Callback_Abort abort;
    void* abort_param;
    uint8_t no_colour_transform;
    JP2_Decomp_Component_S* components;  // one per codestream component
    JP2_Box_S grid_region;               // the region on the reference grid
    // One region decode.
    JP2_Decoder_Tile_S* tiles;  // per tile while a region is decoded
    JP2_T1_Decoder_S* t1;
    // Dequantisation a sample at a time and the output stage's separate
    // passes, which the tests hold the fast ones to (never set by a property).
    uint8_t plain_paths;
    // The buffer every metadata getter returns data in.
    unsigned char* metadata;
    uint64_t metadata_size;
    // The IPTC box last handed out: its index and its place among the UUID
    // boxes, so that asking for them in order takes time linear in their count.
    uint64_t iptc_index, iptc_entry;
    // The palette as the public record shows it (made on first demand).
    JP2_Palette_S palette_view;
    const int64_t** palette_columns;
};

// Start, end, and the main header (read again before every region decode,
// so that decodes on one handle do not depend on each other).
// `limits` is copied; null means the defaults. `heard` gives the message
// callback and its param (null: none); the start's own failure is delivered.
long JP2_Decompress_Handle_Start(JP2_Handle_Decompress_S** handle, JP2_Callback_Malloc alloc,
                                 void* alloc_param, JP2_Callback_Free free_fn, void* free_param,
                                 JP2_Callback_Read read, void* read_param,
                                 const JP2_Limits_S* limits, const JP2_Message_S* heard);
long JP2_Decompress_Handle_End(JP2_Handle_Decompress_S* h);
long JP2_Decomp_Read_Main_Header(JP2_Handle_Decompress_S* h);
long JP2_Decomp_Set_Cache_Style(JP2_Handle_Decompress_S* h, uint8_t style);
// The decoded component sizes and origins for the current scaling.
long JP2_Decomp_Compute_Component_Sizes(JP2_Handle_Decompress_S* h, uint64_t reduce,
                                        uint64_t enlarge);

long JP2_Decompress_Handle_SetProp(JP2_Handle_Decompress_S* h, long id, uint64_t value);
long JP2_Decompress_Handle_GetProp(JP2_Handle_Decompress_S* h, long id, uint64_t* value, long tile,
                                   long component);

// The codestream component behind output channel `component`.
uint16_t JP2_Decomp_Map_Component(const JP2_Handle_Decompress_S* h, uint64_t component);

// TLM table (filled from the main header).
void JP2_TLM_Table_Delete(JP2_TLM_Table_S* table, JP2_Memory_S* memory);
long JP2_TLM_Read_And_Add_Marker(JP2_Codestream_S* cs, uint64_t position, uint64_t length,
                                 void* param);

// Region decoding.
long JP2_Decompress_Decode_Region(JP2_Handle_Decompress_S* h, JP2_Region_S region);
long JP2_Partial_Decoding_Calculate_Regions(JP2_Handle_Decompress_S* h, const JP2_Region_S* region);
long JP2_Decompress_Component_Region(JP2_Handle_Decompress_S* h, JP2_Region_S* rect, long component,
                                     JP2_Region_S region);
long JP2_Decompress_Tile_Component_Region(JP2_Handle_Decompress_S* h, long tile, JP2_Region_S* rect,
                                          long component);
long JP2_Decompress_Precinct(JP2_Handle_Decompress_S* h, unsigned long* ppx, unsigned long* ppy,
                             long tile, long component, long resolution);
