// The limits the JPEG 2000 fuzz targets (and their regression test) decode
// under: small enough that every input the limits admit decodes within the
// fuzzer's memory and time budget, so that an out-of-memory or a timeout
// is a fault of the decoder and not a large but valid image.
#pragma once

#include "jp2/jp2.h"

namespace paperon::fuzz {

inline JP2_Limits_S jp2FuzzLimits() {
    JP2_Limits_S limits{};
    JP2_Decompress_GetDefaultLimits(&limits);
    limits.image_pixels = uint64_t{1} << 22;
    limits.tile_samples = uint64_t{1} << 22;
    limits.block_layers = uint64_t{1} << 20;
    limits.box_bytes = uint64_t{1} << 20;
    limits.metadata_bytes = uint64_t{1} << 20;
    return limits;
}

}  // namespace paperon::fuzz
