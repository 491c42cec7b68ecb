/*
 * Offers small helpers for localized text, text measuring and pixel conversion.
 */
#include "platform/vp/Utility.h"

#include <algorithm>

#include "platform/DeviceFacts.h"
#include "platform/Strings.h"
#include "platform/ui/Font.h"

namespace paperon::platform::vp {

std::string Utility::localizedString(std::string_view key) {
    return Strings::shared()->localized(key);
}

// Width and height are capped separately after measuring; the limit plays no part in the measuring
// itself.
ui::Size Utility::getTextSize(const std::string& text, double fontSize, ui::Size maxSize) {
    ui::Size size = ui::measureText(text, ui::Font::system(fontSize));
    return {std::min(size.width, maxSize.width), std::min(size.height, maxSize.height)};
}

// At scale 2, 3 pixels give 1.5; a scale of 0 or less leaves the value unchanged.
double Utility::realPX(double pixels) {
    double scale = DeviceFacts::current().screenScale;
    return scale > 0 ? pixels / scale : pixels;
}

}  // namespace paperon::platform::vp
