// The window: the root of the visible tree, as large as the screen. The root
// controller's view fills it; presented controllers' views are added above.
#pragma once

#include <memory>

#include "platform/ui/View.h"

namespace paperon::platform::ui {

class ViewController;

class Window : public View {
  public:
    explicit Window(Rect const& frame) : View(frame) {}
    std::string kind() const override { return "Window"; }

    const std::shared_ptr<ViewController>& rootViewController() const { return root_; }
    // Shows the controller's view filling the window and calls its
    // viewWillAppear and viewDidAppear at once; the former root's view goes
    // (with its disappearance calls).
    void setRootViewController(std::shared_ptr<ViewController> controller);
    // The controller shown on top: the last one presented over the root.
    ViewController* topMostViewController() const;

    // The view a touch at p (window coordinates) lands on, or null.
    View* viewAt(Point p) { return hitTest(p); }
    // A finger's tap at p: from the view hit upwards, the first enabled tap
    // recogniser fires, or the first control that can be touched is tapped.
    // False when nothing took the tap.
    bool tap(Point p);

    // A finger on the glass, for views that follow touches themselves: down
    // picks the view hit (false when none), moves and the lift go to that
    // view whatever lies under the finger then. Points in window coordinates.
    bool touchDown(Point p);
    bool touchMove(Point p);
    bool touchUp(Point p);
    bool touchCancel();

  private:
    std::shared_ptr<ViewController> root_;
    std::weak_ptr<View> touched_;
    Point lastTouch_;
};

}  // namespace paperon::platform::ui
