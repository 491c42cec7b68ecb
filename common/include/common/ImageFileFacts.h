// What an image file says about itself beside its pixels: the resolution it
// states and whether its JPEG data is whole. Works on the file's bytes, which
// come from outside: every length and offset is checked before use.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Kelvane::Mobile {

struct ImageFileFacts {
    // Dots per inch (horizontal, vertical) when the file states them: a JPEG's
    // JFIF density in dots per inch or per centimetre, a PNG's pHYs in pixels
    // per metre, a TIFF's first-page resolution tags in inches or centimetres.
    // Aspect-only densities and values outside 10 to 10000 dpi state nothing.
    std::optional<std::pair<int, int>> resolution;
    // A JPEG whose coded data ends before its end-of-image marker.
    bool truncated = false;
};

ImageFileFacts imageFileFacts(const unsigned char* data, size_t size);
// Reads the file whole; a file that cannot be read states nothing.
ImageFileFacts imageFileFactsOf(std::string const& path);

// Writes the resolution into encoded JPEG (JFIF density, a JFIF segment
// added when there is none) or PNG (one pHYs chunk) bytes. Other bytes, and
// values outside 1 to 65535 dpi, are left alone; false then.
bool stampResolution(std::vector<unsigned char>& bytes, int horizontalDpi, int verticalDpi);

}  // namespace Kelvane::Mobile
