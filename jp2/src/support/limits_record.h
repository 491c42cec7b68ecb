// The limits record: how much a file may make the codec hold. Every
// allocation whose size comes from a file (image and tile geometry, the
// per-tile code-block and precinct records, boxes read into memory and
// metadata handed out) is checked against it first, so a few header bytes
// cannot ask for gigabytes. A null record means the defaults.
#pragma once

#include <cstdint>

#include "coding/coding_structures.h"
#include "jp2/jp2.h"

// Defaults: a 60000 x 60000 scan and a 16-bit A0 page at 1200 dpi
// (39732 x 56173) fit with room to spare. Lines: 2^16 samples admit that
// page landscape (56173 across) and the 60000-wide scan; a code-block strip
// that wide is at most 2^16 x 1024 cells, the strip cap of the decoder.
constexpr uint64_t JP2_DEFAULT_LIMIT_IMAGE_PIXELS = uint64_t{1} << 32;
constexpr uint64_t JP2_DEFAULT_LIMIT_TILE_SAMPLES = uint64_t{1} << 36;
constexpr uint64_t JP2_DEFAULT_LIMIT_BLOCK_LAYERS = uint64_t{1} << 28;
constexpr uint64_t JP2_DEFAULT_LIMIT_BOX_BYTES = uint64_t{1} << 26;
constexpr uint64_t JP2_DEFAULT_LIMIT_METADATA_BYTES = uint64_t{1} << 28;
constexpr uint64_t JP2_DEFAULT_LIMIT_LINE_SAMPLES = uint64_t{1} << 16;
// Components and tiles: the most a codestream can declare (Csiz 16384, and
// the 65535 tiles that tile indices can number), so the defaults refuse
// nothing the format allows; a caller that wants less sets less.
constexpr uint64_t JP2_DEFAULT_LIMIT_COMPONENTS = 16384;
constexpr uint64_t JP2_DEFAULT_LIMIT_TILES = 65535;

void JP2_Limits_Default(JP2_Limits_S* limits);
// `limits`, or the defaults when it is null.
const JP2_Limits_S* JP2_Limits_Or_Default(const JP2_Limits_S* limits);

// Each returns 0 or JP2_ERR_DECODE_LIMIT; overflowing arithmetic counts as
// beyond the limit.
// (Xsiz - XOsiz) x (Ysiz - YOsiz), each component's width in samples, the
// components and the tiles.
// REQUIRES: XOsiz < Xsiz and YOsiz < Ysiz, XTOsiz <= XOsiz and YTOsiz <= YOsiz,
// every XRsiz read.
long JP2_Limits_Check_Image(const JP2_Limits_S* limits, const JP2_Image_S* image);
// Samples of every component inside tile `tile`'s rectangle (tx0..ty1 set).
long JP2_Limits_Check_Tile_Samples(const JP2_Limits_S* limits, const JP2_Image_S* image,
                                   uint64_t tile);
// Adds tile `tile`'s code-block and precinct records times its layers (with
// its coding styles as read) to *held, and checks the sum.
long JP2_Limits_Check_Tile_Blocks(const JP2_Limits_S* limits, const JP2_Image_S* image,
                                  uint64_t tile, uint64_t* held);
long JP2_Limits_Check_Box(const JP2_Limits_S* limits, uint64_t bytes);
long JP2_Limits_Check_Metadata(const JP2_Limits_S* limits, uint64_t bytes);

// The records JP2_Limits_Check_Tile_Blocks counts for one tile; UINT64_MAX
// when the count overflows.
uint64_t JP2_Limits_Tile_Block_Records(const JP2_Image_S* image, uint64_t tile);
