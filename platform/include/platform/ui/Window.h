// The window: the root of the visible tree, as large as the screen.
#pragma once

#include <memory>

#include "platform/ui/View.h"

namespace paperon::platform::ui {

class Window : public View {
  public:
    explicit Window(Rect const& frame) : View(frame) {}
    std::string kind() const override { return "Window"; }

    // The view a touch at p (window coordinates) lands on, or null.
    View* viewAt(Point p) { return hitTest(p); }
};

}  // namespace paperon::platform::ui
