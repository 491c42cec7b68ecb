// The compressor handle record and its life (start, end), shared by the
// property, setter and coding files.
#pragma once

#include <cstdint>

#include "boxes/metadata_boxes.h"
#include "coding/tier1_encoder.h"
#include "compress/comp_params.h"
#include "support/block_cache.h"
#include "support/io_wrappers.h"

constexpr uint64_t JP2_MAX_FEATURES = 1024;
constexpr uint64_t JP2_MAX_TILES = 65535;         // tile indices of a codestream are 16-bit
constexpr uint64_t JP2_MAX_EXTENT = 0xFFFFFFFFu;  // grid values of a codestream are 32-bit

struct JP2_Comp_Driver_S;

struct JP2_Palette_Copy_S {
    uint16_t entries;
    uint8_t columns;
    uint8_t* depth;
    uint8_t* is_signed;
    int64_t* values;  // columns * entries, column-major
};

struct JP2_Handle_Compress_S {
    long tag;
    JP2_Memory_S* memory;
    JP2_Image_S* image;
    JP2_External_Cache_S* external;
    uint16_t features[JP2_MAX_FEATURES];
    uint64_t feature_count;
    JP2_Callback_Input_Line input_line;
    void* input_param;
    JP2_Comp_Params_S params;
    JP2_Write_Comp_S output;
    JP2_Buffered_Box_S* boxes;
    JP2_Channel_Def_S* channel_defs;
    uint64_t channel_def_count;
    JP2_Palette_Copy_S* palette;
    uint8_t coding_failed;
    JP2_MSE_Tables_S mse;       // distortion tables of the tier-1 coder
    void* raw_block;            // what the alloc callback returned for the up-front block
    JP2_Comp_Driver_S* driver;  // work objects while coding (compress_driver.h)
    // Halvings of the byte target's steps beyond those its ratio asks for,
    // after a pull-mode coding that every pass left short of the target.
    uint8_t retry_halvings;
};

long JP2_Compress_Handle_Start(JP2_Handle_Compress_S** handle, JP2_Callback_Malloc alloc,
                               void* alloc_param, JP2_Callback_Free free_fn, void* free_param,
                               uint16_t components);
long JP2_Compress_Handle_End(JP2_Handle_Compress_S* handle);

// Per-tile parameter sets and the grid (the encoder's input-stage geometry).
long JP2_Format_SetGrid(JP2_Handle_Compress_S* handle);
long JP2_Format_SetTiles(JP2_Handle_Compress_S* handle);

// Property table.
long JP2_Compress_Handle_SetProp(JP2_Handle_Compress_S* handle, long id, uint64_t value, long tile,
                                 long component);
long JP2_Compress_Handle_GetProp(JP2_Handle_Compress_S* handle, long id, uint64_t* value, long tile,
                                 long component);

// Parameter check run at image start.
long JP2_Comp_Check_Parameters(JP2_Handle_Compress_S* handle);

void JP2_Compress_Free_Palette(JP2_Handle_Compress_S* handle);
void JP2_Compress_Free_Boxes(JP2_Handle_Compress_S* handle);
