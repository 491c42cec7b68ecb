/*
 * Scrolls by moving the view's own bounds origin and zooms by scaling a view that the delegate
 * picks. dragTo() and pinch() play a user's gesture: they check that the view can be touched and
 * wrap the change in the delegate's begin and end calls. setContentOffset() and setZoomScale()
 * make the change itself.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>

#include "platform/ui/Application.h"

namespace paperon::platform::ui {

void ScrollView::setContentSize(Size s) {
    requireMainThread("ScrollView::setContentSize");
    contentSize_ = s;
}

void ScrollView::setContentInset(EdgeInsets e) {
    requireMainThread("ScrollView::setContentInset");
    inset_ = e;
}

void ScrollView::setContentOffset(Point p, bool) {
    requireMainThread("ScrollView::setContentOffset");
    // An unchanged offset sends no scroll notice. The offset is not limited here; dragTo() clamps
    // before calling.
    if (p == contentOffset()) return;
    Rect b = bounds();
    b.origin = p;
    setBounds(b);
    if (auto d = scrollDelegate()) d->scrollViewDidScroll(*this);
}

void ScrollView::setMinimumZoomScale(double s) {
    requireMainThread("ScrollView::setMinimumZoomScale");
    minZoom_ = s;
}

void ScrollView::setMaximumZoomScale(double s) {
    requireMainThread("ScrollView::setMaximumZoomScale");
    maxZoom_ = s;
}

void ScrollView::setZoomScale(double scale, bool) {
    requireMainThread("ScrollView::setZoomScale");
    auto d = scrollDelegate();
    View* target = d ? d->viewForZooming(*this) : nullptr;
    if (!target) return;
    // The two setters accept limits in either order, and std::clamp needs the lower one first.
    const double s = std::clamp(scale, std::min(minZoom_, maxZoom_), std::max(minZoom_, maxZoom_));
    zoom_ = s;
    const Size unscaled = target->bounds().size;
    target->setTransform(Transform::scale(s, s));
    // A 200 by 100 target at scale 2 gets its centre at {200, 100} and a content size of 400 by
    // 200, so it starts at the content's origin.
    target->setCenter({unscaled.width * s / 2, unscaled.height * s / 2});
    contentSize_ = {unscaled.width * s, unscaled.height * s};
    d->scrollViewDidZoom(*this);
}

bool ScrollView::touchable() const {
    // One hidden, disabled or almost transparent ancestor is enough to block touches.
    for (const View* v = this; v; v = v->superview()) {
        if (v->isHidden() || !v->isUserInteractionEnabled() || v->alpha() < 0.01) return false;
    }
    return true;
}

bool ScrollView::pinch(double factor) {
    requireMainThread("ScrollView::pinch");
    auto d = scrollDelegate();
    View* target = d ? d->viewForZooming(*this) : nullptr;
    if (!target || !touchable() || minZoom_ == maxZoom_) return false;
    d->scrollViewWillBeginZooming(*this, target);
    setZoomScale(zoom_ * factor);
    // Reports the clamped scale, which can differ from the one the pinch asked for.
    d->scrollViewDidEndZooming(*this, target, zoom_);
    return true;
}

Point ScrollView::maximumContentOffset() const {
    const Size b = bounds().size;
    // Content 1000 high with a bottom inset of 20 in a view of 600 gives 420. Short content gives
    // the negated top inset, the same as the lower limit in dragTo(), so it stays put.
    return {std::max(-inset_.left, contentSize_.width + inset_.right - b.width),
            std::max(-inset_.top, contentSize_.height + inset_.bottom - b.height)};
}

bool ScrollView::dragTo(Point offset) {
    requireMainThread("ScrollView::dragTo");
    if (!scrollEnabled_ || !touchable()) return false;
    const Point most = maximumContentOffset();
    const Point p{std::clamp(offset.x, -inset_.left, most.x),
                  std::clamp(offset.y, -inset_.top, most.y)};
    if (auto d = scrollDelegate()) d->scrollViewWillBeginDragging(*this);
    setContentOffset(p);
    if (auto d = scrollDelegate()) d->scrollViewDidEndDragging(*this, false);
    return true;
}

}  // namespace paperon::platform::ui
