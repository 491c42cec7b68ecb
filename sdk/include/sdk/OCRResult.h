// One page of OCR text as an outside OCR engine delivers it: blocks of lines
// of characters, each with its box in pixels of the page image. Plain
// records filled by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Kelvane::Mobile {

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct TextChar {
    Rect rect;
    char16_t character = 0;  // one UTF-16 code unit
};

struct TextLine {
    Rect rect;
    float fontSize = 0;
    std::vector<TextChar> chars;
};

struct TextBlock {
    Rect rect;
    std::vector<TextLine> lines;
};

struct OCRResult {
    size_t width = 0;  // page size in pixels
    size_t height = 0;
    size_t resolution = 0;  // dots per inch
    std::vector<TextBlock> blocks;
};

class OCRResultTransformation {
  public:
    virtual ~OCRResultTransformation() = default;
    virtual void transform(OCRResult const& result) = 0;
};

}  // namespace Kelvane::Mobile
