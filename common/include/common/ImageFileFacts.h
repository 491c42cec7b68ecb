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

// The resolutions a file may state and be taken at, in dots per inch; the
// image model keeps its own (300) for a file that states none of them.
constexpr int kMinStatedDpi = 10, kMaxStatedDpi = 10000;

struct ImageFileFacts {
    // Dots per inch (horizontal, vertical) when the file states them: a JPEG's
    // JFIF density in dots per inch or per centimetre, a PNG's pHYs in pixels
    // per metre, a TIFF page's resolution tags in inches or centimetres.
    // Aspect-only densities and values outside kMinStatedDpi to kMaxStatedDpi
    // state nothing.
    std::optional<std::pair<int, int>> resolution;
    // A resolution the file states outside that range, in dots per inch, so
    // that a reader can say it was not taken.
    std::optional<std::pair<double, double>> resolutionOutOfRange;
    // A JPEG whose coded data ends before its end-of-image marker.
    bool truncated = false;
};

// `page` counts a TIFF file's pages from 0; other files have page 0 alone.
ImageFileFacts imageFileFacts(const unsigned char* data, size_t size, int page = 0);

// Where a walk along a TIFF file's chain of directories stands. Handed to
// imageFileFacts for a file's pages in their order, it has each page's
// directory reached from the one before instead of from the first, so that
// the facts of every page cost time in proportion to the pages.
struct TiffDirectoryWalk {
    int page = 0;
    size_t directory = 0;  // the offset of that page's directory; 0: not yet found
};
ImageFileFacts imageFileFacts(const unsigned char* data, size_t size, int page,
                              TiffDirectoryWalk* walk);
// Reads the file whole; a file that cannot be read states nothing.
ImageFileFacts imageFileFactsOf(std::string const& path, int page = 0);

// Writes the resolution into encoded JPEG (JFIF density, a JFIF segment
// added when there is none) or PNG (one pHYs chunk) bytes. Other bytes, and
// values outside 1 to 65535 dpi, are left alone; false then.
bool stampResolution(std::vector<unsigned char>& bytes, int horizontalDpi, int verticalDpi);

}  // namespace Kelvane::Mobile
