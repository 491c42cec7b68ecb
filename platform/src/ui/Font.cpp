#include "platform/ui/Font.h"

#include <opencv2/imgproc.hpp>

namespace paperon::platform::ui {
namespace {

// Cap height of the simplex stroke font at scale 1, in pixels.
constexpr double kStrokeCapHeight = 21.0;

std::string asciiOnly(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if ((c & 0xC0) != 0x80) {
            out += '?';  // one mark per multi-byte character
        }
    }
    return out;
}

}  // namespace

double strokeFontScale(const Font& font, double pixelsPerPoint) {
    // A font's cap height is about 0.7 of its size.
    return font.size * 0.7 * pixelsPerPoint / kStrokeCapHeight;
}

Size measureText(const std::string& text, const Font& font) {
    if (text.empty()) return {0, font.lineHeight()};
    int baseline = 0;
    const double scale = strokeFontScale(font, 1);
    const cv::Size s = cv::getTextSize(asciiOnly(text), cv::FONT_HERSHEY_SIMPLEX, scale,
                                       font.bold ? 2 : 1, &baseline);
    return {static_cast<double>(s.width), font.lineHeight()};
}

std::string fitText(const std::string& text, const Font& font, double width) {
    if (measureText(text, font).width <= width) return text;
    std::string cut = text;
    while (!cut.empty() && measureText(cut + "...", font).width > width) {
        // Whole characters: continuation bytes go with the byte that starts them.
        while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80)
            cut.pop_back();
        if (!cut.empty()) cut.pop_back();
    }
    while (!cut.empty() && cut.back() == ' ') cut.pop_back();
    return cut + "...";
}

}  // namespace paperon::platform::ui
