// The small enumerations that travel with pages and documents. Each is an
// int on the wire (app bridges and the engine exchange the numbers), so a
// value outside the named ones may be stored and is handled where it is used.
#pragma once

#include "common/Image.h"

namespace Kelvane::Mobile {

// Coder of the mask layer.
enum class BitonalCoder : int { MMR = 0, JBIG2 = 1 };

// Coder of the foreground and background layers.
enum class ImageCoder : int { JPEG = 0, JPEG2000 = 1 };

// PDF/A conformance; the engine takes the same numbers.
enum class PDFAVersion : int {
    None = 0,
    PDFA_1A = 1,
    PDFA_1B = 2,
    PDFA_2A = 3,
    PDFA_2U = 4,
    PDFA_2B = 5,
    PDFA_3A = 6,
    PDFA_3U = 7,
    PDFA_3B = 8,
};

// Clockwise quarter turns of the page display.
enum class PageRotation : int { Rotate0 = 0, Rotate90 = 1, Rotate180 = 2, Rotate270 = 3 };

// A page in a document counts as compressed.
enum class CompressionState : int { Uncompressed = 0, Compressing = 1, Compressed = 2 };

}  // namespace Kelvane::Mobile
