// The limits the JPEG 2000 fuzz targets (and their regression test) decode
// under: a few megapixels in small tiles and short lines, so that every
// input the limits admit decodes in a few milliseconds and within the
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
    limits.block_layers = uint64_t{1} << 13;
    limits.box_bytes = uint64_t{1} << 20;
    limits.metadata_bytes = uint64_t{1} << 20;
    return limits;
}

}  // namespace paperon::fuzz
