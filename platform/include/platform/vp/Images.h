// Images of the framework's bundle: "<name>@3x.png", "<name>@2x.png" or
// "<name>.png" in the bundle folder (AppFolders' bundleFolder()), the one
// drawn for the screen's scale first, or, when the bundle has no such
// picture, a placeholder of a usual icon size (24 by 24 points, a grey frame
// on transparency) so screens lay out and draw the same either way; the
// names that fell back are remembered. Tinted forms draw the picture's
// coverage in one colour, except that what a picture draws black inside its
// coverage shows white (a check on a tinted disc).
#pragma once

#include <string>
#include <vector>

#include "platform/ui/Image.h"

namespace paperon::platform::vp {

class Images {
  public:
    // Selects the bundle that imageNamed() searches, by a class of the
    // framework ("PaperonMenuViewManager"); other names select nothing and
    // leave only placeholders. Main thread only.
    static void setBundleForClass(const std::string& className);
    static const std::string& bundleClass();

    // The named picture (scale 2 for "@2x" files) or a placeholder.
    static ui::Image imageNamed(const std::string& name);
    static ui::Image imageNamed(const std::string& name, ui::Color tint);
    // True when the picture came from the bundle, not a placeholder.
    static bool bundleHas(const std::string& name);
    // The names imageNamed() found no picture for since the last
    // forgetMissing(), in name order. Main thread only.
    static std::vector<std::string> missing();
    static void forgetMissing();
    static ui::Image placeholder();
    // The same image at the disabled alpha (LABEL_DISABLED_ALPHA), for controls
    // that cannot be used.
    static ui::Image unableImage(const ui::Image& image);
};

}  // namespace paperon::platform::vp
