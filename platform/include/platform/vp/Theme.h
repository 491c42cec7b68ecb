// The kit's theme: named colours and fonts of a light and a dark look, and
// bindings that apply them again whenever the look changes. A binding's block
// runs once when it is made and after every change, in the order bound, as
// long as its owner lives; binding the same owner and key again replaces the
// block. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

namespace paperon::platform::vp {

enum class ThemeStyle { Light = 0, Dark = 1 };

class Theme {
  public:
    using Color = ui::Color;
    using Font = ui::Font;

    static ThemeStyle style();
    // Changes the look and reruns every live binding (also when unchanged:
    // the platform reports a change whenever the trait collection is set).
    static void setStyle(ThemeStyle style);

    // Colours of the current look.
    static Color primaryColor();
    static Color whiteColor();
    static Color backgroundColor_B1();
    static Color backgroundColor_B2();
    static Color backgroundColor_B5();
    static Color backgroundColor_B8();  // rows of a grouped list
    static Color backgroundColor_B9();
    static Color iconColor_I2();  // disabled icons
    static Color iconColor_I3();  // icons
    static Color textColor_T2();  // secondary text, disabled titles
    static Color textColor_T4();
    static Color textColor_T8();     // secondary text on dark panels
    static Color dividerColor_P1();  // a selected row
    static Color dividerColor_P2();
    static Color dividerColor_P3();
    // light in the light look, dark in the dark one.
    static Color colorWithLightDark(Color light, Color dark);
    // "#RRGGBB", "#RRGGBBAA", "0xRRGGBB" or "RRGGBB"; clear for anything else.
    static Color colorWithHexString(const std::string& hex);

    static Font standardGeneralFont_GF1();  // titles of bars
    static Font standardGeneralFont_GF2();
    static Font standardGeneralFont_GF3();
    static Font standardWeakFont_WF1();
    static Font standardWeakFont_WF2();
    static Font standardImportantFont_IF3();

    // Binds block to owner under key: runs it now and after every change
    // while owner lives. REQUIRES: owner is not null.
    static void bind(const std::shared_ptr<const void>& owner, const std::string& key,
                     std::function<void()> block);
    // Live bindings (for tests).
    static size_t bindingCount();
    // Forgets every binding and returns to the light look (tests).
    static void reset();
};

}  // namespace paperon::platform::vp
