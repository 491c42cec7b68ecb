// Finds the EXIF Orientation tag of a JPEG file held in memory.
#pragma once

#include <cstddef>

namespace paperon::platform {

// The tag's value (1..8) from the first EXIF APP1 segment before the scan, or 0
// when there is none or the data is malformed. Every offset is bounds-checked.
int exifOrientation(const unsigned char* data, size_t size);

}  // namespace paperon::platform
