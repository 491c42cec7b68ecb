// A PNG or PNM picture read whole through the system's image decoder
// (platform/ImageSamples.h), as grey or RGB samples of 8 or 16 bits, for a
// coder that asks for its rows in any order. Palettes become RGB, grey below
// 8 bits is stretched to 8, a PNM's maximum value other than 255 or 65535 is
// scaled to it, and opacity is dropped. A PNG's ICC profile (iCCP) is kept as
// it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace paperon::tools {

struct Raster {
    uint32_t width = 0, height = 0;
    unsigned channels = 1;  // 1 grey, 3 RGB
    unsigned depth = 8;     // 8, or 16 in the machine's byte order
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> iccProfile;  // empty without one

    size_t rowBytes() const { return size_t{width} * channels * (depth / 8); }
    const unsigned char* row(uint32_t y) const { return bytes.data() + y * rowBytes(); }
};

// Reads `path`; returns "" or the reason it cannot be read, naming the file.
std::string ReadRaster(const std::string& path, Raster* raster);

}  // namespace paperon::tools
