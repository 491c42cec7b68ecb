// Fonts are a size in points and a weight; text is measured with the
// renderer's own stroke font so that sizes and drawings agree.
#pragma once

#include <string>

#include "platform/ui/Geometry.h"

namespace paperon::platform::ui {

struct Font {
    double size = 17;
    bool bold = false;
    bool operator==(Font const&) const = default;

    static Font system(double size) { return {size, false}; }
    static Font boldSystem(double size) { return {size, true}; }
    double lineHeight() const { return size * 1.2; }
};

// The size of one line of UTF-8 text in points (characters outside ASCII
// count as '?').
Size measureText(const std::string& text, const Font& font);

// The text as one line drawn in `width` points: whole when it fits, else cut
// short at a character and ended with "..." (the stroke font has no ellipsis).
std::string fitText(const std::string& text, const Font& font, double width);

// The stroke font's scale factor for a font drawn at `pixelsPerPoint`.
double strokeFontScale(const Font& font, double pixelsPerPoint);

enum class TextAlignment : int { Left = 0, Center = 1, Right = 2 };

}  // namespace paperon::platform::ui
