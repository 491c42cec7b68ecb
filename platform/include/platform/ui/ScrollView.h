// A scroll view: content larger than the bounds, moved by the content offset
// (the bounds' origin) and, with a delegate that names a view for zooming,
// scaled between the minimum and maximum zoom scales. The zoomed view keeps
// its bounds; its transform scales it about its top-left corner at (0, 0)
// and the content size follows its scaled size.
#pragma once

#include <memory>

#include "platform/ui/View.h"

namespace paperon::platform::ui {

class ScrollView;

// Every method is optional; the defaults do nothing (no zooming).
class ScrollViewDelegate {
  public:
    virtual ~ScrollViewDelegate() = default;
    virtual View* viewForZooming(ScrollView&) { return nullptr; }
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginZooming(ScrollView&, View*) {}
    virtual void scrollViewDidZoom(ScrollView&) {}
    virtual void scrollViewDidEndZooming(ScrollView&, View*, double /*scale*/) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool /*decelerate*/) {}
};

class ScrollView : public View {
  public:
    using View::View;
    std::string kind() const override { return "ScrollView"; }

    void setScrollDelegate(std::weak_ptr<ScrollViewDelegate> d) { scrollDelegate_ = std::move(d); }
    std::shared_ptr<ScrollViewDelegate> scrollDelegate() const { return scrollDelegate_.lock(); }

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size s);
    EdgeInsets contentInset() const { return inset_; }
    void setContentInset(EdgeInsets e);
    Point contentOffset() const { return bounds().origin; }
    // Tells the delegate it scrolled when the offset changed.
    void setContentOffset(Point p, bool animated = false);

    double zoomScale() const { return zoom_; }
    // Clamped into [minimum, maximum]; without a view for zooming nothing
    // changes. Tells the delegate it zoomed.
    void setZoomScale(double scale, bool animated = false);
    double minimumZoomScale() const { return minZoom_; }
    void setMinimumZoomScale(double s);
    double maximumZoomScale() const { return maxZoom_; }
    void setMaximumZoomScale(double s);

    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool e) { scrollEnabled_ = e; }
    bool bounces = true;
    bool showsHorizontalScrollIndicator = true;
    bool showsVerticalScrollIndicator = true;

    // Test drivers for what fingers do. A pinch multiplies the scale the
    // pinch began with by `factor` (clamped), with the delegate's calls
    // around it; false when nothing can zoom.
    bool pinch(double factor);
    // A drag that ends at `offset`, clamped into the scrollable range;
    // false when scrolling is off or the view cannot be touched.
    bool dragTo(Point offset);
    // The largest offset the content allows (never below the inset's origin).
    Point maximumContentOffset() const;

  private:
    bool touchable() const;
    std::weak_ptr<ScrollViewDelegate> scrollDelegate_;
    Size contentSize_;
    EdgeInsets inset_;
    double zoom_ = 1;
    double minZoom_ = 1;
    double maxZoom_ = 1;
    bool scrollEnabled_ = true;
};

}  // namespace paperon::platform::ui
