// The limits the JPEG 2000 fuzz targets (and their regression test) decode
// under: a few megapixels in few small tiles of few components and short lines,
// so that every input the limits admit decodes in a few milliseconds and within the
// fuzzer's memory. An out-of-memory or a timeout is then a fault of the
// decoder and not a large but valid image, and the fuzzer runs hundreds of
// inputs a second instead of a dozen.
#pragma once

#include "jp2/jp2.h"

namespace paperon::fuzz {

inline JP2_Limits_S jp2FuzzLimits() {
    JP2_Limits_S limits{};
    JP2_Decompress_GetDefaultLimits(&limits);
    limits.image_pixels = uint64_t{1} << 21;  // 1448 x 1448
    // A decode works a tile at a time in strips as wide as the tile: small
    // tiles with short lines bound what one input costs before any sample
    // comes out.
    limits.tile_samples = uint64_t{1} << 14;  // a 128 x 128 grey tile, 73 x 73 in colour
    limits.line_samples = uint64_t{1} << 9;
    // Every component and every tile has its records from the header on,
    // whatever the decode then reaches: a 1 x 1 image of 257 components
    // took 20-60 ms a run (records allocated, cleared and freed for each),
    // and 65535 tiles of a few samples cost megabytes of tile records.
    limits.components = 16;
    limits.tiles = 256;
    // Code-block and precinct records times layers: with the small tiles
    // this bounds the layers, resolutions and code-blocks one input decodes.
    limits.block_layers = uint64_t{1} << 13;
    limits.box_bytes = uint64_t{1} << 20;
    limits.metadata_bytes = uint64_t{1} << 20;
    return limits;
}

}  // namespace paperon::fuzz
