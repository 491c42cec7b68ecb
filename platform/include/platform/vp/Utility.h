// The kit's helpers: texts from the framework's string table, text sizes,
// one device pixel in points, the greyed form of an image, and the kit's
// alpha and margin constants.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/Geometry.h"

namespace paperon::platform::vp {

// Alpha of a label while its control is highlighted or disabled, of an image
// while highlighted, and the normal margin between items, in points.
inline constexpr double LABEL_HIGHLIGHTED_ALPHA = 0.5;
inline constexpr double LABEL_DISABLED_ALPHA = 0.3;
inline constexpr double IMAGE_HIGHLIGHTED_ALPHA = 0.5;
inline constexpr double ITEM_MARGIN_NORMAL = 16.0;

class Utility {
  public:
    // The key's text from the shipped string table; the key itself when the
    // table has no such key.
    static std::string localizedString(std::string_view key);
    // The size of one line of text in the system font of fontSize, measured
    // with the renderer's font, each side capped by maxSize.
    static ui::Size getTextSize(const std::string& text, double fontSize, ui::Size maxSize);
    // points for `pixels` device pixels of the current screen (realPX(1) is
    // one device pixel).
    static double realPX(double pixels);
};

}  // namespace paperon::platform::vp
