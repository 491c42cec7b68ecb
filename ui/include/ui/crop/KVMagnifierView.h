// The crop screen's loupe: a circle 80 points across that shows the point
// under the finger one and a half times larger, under a crosshair, at the top
// of the crop view on the side away from the finger. Main thread only.
//
// The loupe draws the view it magnifies into its own layer's contents when
// asked (setNeedsDisplay), not on every render: a view that changes later is
// shown as it was at the last request.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

namespace Kelvane::Mobile::UI {

class KVMagnifierView : public paperon::platform::ui::View {
  public:
    using Point = paperon::platform::ui::Point;
    using Rect = paperon::platform::ui::Rect;
    using View = paperon::platform::ui::View;

    static constexpr double kSide = 80;
    static constexpr double kMagnification = 1.5;

    // Always the frame (0, 0, 80, 80), a (0, 122/255, 1) border of width 1,
    // corner radius 40 and clipping, with the crosshair above the contents.
    KVMagnifierView();
    // The frame asked for is not used; the loupe keeps its own size.
    explicit KVMagnifierView(const Rect& ignored);
    std::string kind() const override { return "KVMagnifierView"; }

    // The view shown magnified, drawn alone (not its superviews). The loupe
    // keeps it in an off-screen holder of its own, so a view given here
    // leaves any tree it was in.
    const std::shared_ptr<View>& KVviewToMagnify() const { return viewToMagnify_; }
    void setKVviewToMagnify(std::shared_ptr<View> view);

    // The point shown at the centre, in the coordinates of the magnified
    // view. Setting it places the loupe: centred at (40, 40) when x lies
    // beyond the middle of KVframeRect, else at (its width - 40, 40).
    Point KVtouchPoint() const { return touchPoint_; }
    void setKVtouchPoint(Point point);

    // The crop view's frame; the magnified view takes it as its frame.
    Rect KVframeRect() const { return frameRect_; }
    void setKVframeRect(const Rect& rect);

    // Lines through the middle and a circle inset by a third of each side,
    // on whole numbers: for 80 by 80, lines at 40 and a circle 28 across.
    const std::shared_ptr<paperon::platform::ui::ShapeLayer>& crosshair() const {
        return crosshair_;
    }

    // Redraws the contents now: the magnified view, the touch point at the
    // centre, scaled by 1.5; nothing where the view has no content. Without
    // a view to magnify the contents are cleared.
    void setNeedsDisplay();

  private:
    std::shared_ptr<View> viewToMagnify_;
    // Holds the magnified view while it is drawn (the renderer draws a view
    // through its superview's placement).
    std::shared_ptr<View> stage_;
    std::shared_ptr<paperon::platform::ui::ShapeLayer> crosshair_;
    Point touchPoint_;
    Rect frameRect_;
};

}  // namespace Kelvane::Mobile::UI
