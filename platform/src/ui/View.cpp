/*
 * Implements the view tree: ownership, geometry, coordinate conversion, hit testing, layout and
 * touch forwarding. A parent holds its subviews by shared pointer, ordered back to front, while
 * each child has a plain pointer back that must be cleared or changed whenever the link is.
 * Position is stored as centre, bounds and transform, and the frame is worked out from them.
 * Adding and moving between parents go through insertSubview, which keeps both sides of the link
 * in step and sends the move callbacks.
 */
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "Bounds.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Window.h"

namespace paperon::platform::ui {

// Places content of size c inside b; content without a positive size gives an empty rectangle. For
// bounds 200 by 100 and content 100 by 100, aspect fit uses scale 1 and starts at x 50, while
// aspect fill uses scale 2 and starts at y -50, overflowing above and below.
Rect contentFrame(ContentMode mode, Rect const& b, Size c) {
    if (c.width <= 0 || c.height <= 0) return {};
    const double w = b.width(), h = b.height();
    switch (mode) {
        case ContentMode::ScaleToFill:
        case ContentMode::Redraw:
            return {b.minX(), b.minY(), w, h};
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            const double sx = w / c.width, sy = h / c.height;
            const double s =
                mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
            const double cw = c.width * s, ch = c.height * s;
            return {b.minX() + (w - cw) / 2, b.minY() + (h - ch) / 2, cw, ch};
        }
        default:
            break;
    }
    // The tables rely on the numeric order of the enum, with m - 4 as the index. Mode 4 gives 1
    // and 1, centred both ways; mode 7 gives 0 and 1, the left edge at mid height. Reordering the
    // enum means reordering both tables.
    const int m = static_cast<int>(mode);
    if (m < 4 || m > 12) return {};
    // Unscaled modes: horizontal place 0 left, 1 centre, 2 right; likewise vertical.
    static const int kHorizontal[] = {1, 1, 1, 0, 2, 0, 2, 0, 2};
    static const int kVertical[] = {1, 0, 2, 1, 1, 0, 0, 2, 2};
    const int hx = kHorizontal[m - 4], vy = kVertical[m - 4];
    const double x = hx == 0   ? b.minX()
                     : hx == 1 ? b.minX() + (w - c.width) / 2
                               : b.maxX() - c.width;
    const double y = vy == 0   ? b.minY()
                     : vy == 1 ? b.minY() + (h - c.height) / 2
                               : b.maxY() - c.height;
    return {x, y, c.width, c.height};
}

View::View() : layer_(std::make_shared<Layer>()) {
    requireMainThread("View::View");
    layer_->view_ = this;
}

View::View(Rect const& frame) : View() { setFrame(frame); }

View::~View() {
    // The layer, subviews and recognisers are shared and may outlive this view, so their plain
    // pointers to it are cleared here.
    layer_->view_ = nullptr;
    for (auto& sub : subviews_) sub->superview_ = nullptr;
    for (auto& g : gestures_) g->view_ = nullptr;
}

// The rectangle is built around the origin so that the transform acts about the centre, then moved
// into place. With no transform, bounds of 100 by 50 and centre (60, 45) give (10, 20, 100, 50).
// The bounds origin plays no part.
Rect View::frame() const {
    const Rect local{-bounds_.width() / 2, -bounds_.height() / 2, bounds_.width(),
                     bounds_.height()};
    const Transform t = transform();
    const Rect turned = t.isIdentity() ? local : t.apply(local);
    return turned.offsetBy(center_.x, center_.y);
}

void View::setFrame(Rect const& f) {
    requireMainThread("View::setFrame");
    center_ = f.center();
    // Only a change of size asks for layout; moving the view does not. The bounds origin is kept,
    // so a scrolled view stays scrolled.
    if (bounds_.size.width != f.width() || bounds_.size.height != f.height()) needsLayout_ = true;
    bounds_.size = {f.width(), f.height()};
    syncLayerFrame();
}

// Changing the bounds origin shifts the content inside the view, while its centre in the superview
// stays put.
void View::setBounds(Rect const& b) {
    requireMainThread("View::setBounds");
    if (bounds_.size != b.size) needsLayout_ = true;
    bounds_ = b;
    syncLayerFrame();
}

void View::setCenter(Point c) {
    requireMainThread("View::setCenter");
    center_ = c;
    syncLayerFrame();
}

void View::setTransform(Transform const& t) {
    requireMainThread("View::setTransform");
    layer_->setAffineTransform(t);
}

// Stores the frame without the transform, which the layer is given separately. Every setter that
// changes the centre or the bounds must call this.
void View::syncLayerFrame() {
    layer_->frame_ = {center_.x - bounds_.width() / 2, center_.y - bounds_.height() / 2,
                      bounds_.width(), bounds_.height()};
}

// The nearest view up the tree with a tint of its own decides, starting with this one. Clearing a
// tint with an empty optional therefore brings back the inherited colour.
Color View::tintColor() const {
    for (const View* v = this; v; v = v->superview_) {
        if (v->tint_) return *v->tint_;
    }
    return Color::rgba(0, 122.0 / 255, 1);
}

void View::setTintColor(std::optional<Color> c) {
    requireMainThread("View::setTintColor");
    tint_ = c;
}

void View::setContentMode(ContentMode m) {
    requireMainThread("View::setContentMode");
    contentMode_ = m;
}

void View::setTag(int t) {
    requireMainThread("View::setTag");
    tag_ = t;
}

void View::setUserInteractionEnabled(bool e) {
    requireMainThread("View::setUserInteractionEnabled");
    userInteraction_ = e;
}

void View::setAccessibilityIdentifier(std::string s) {
    requireMainThread("View::setAccessibilityIdentifier");
    axIdentifier_ = std::move(s);
}

void View::setAccessibilityLabel(std::string s) {
    requireMainThread("View::setAccessibilityLabel");
    axLabel_ = std::move(s);
}

void View::setAccessibilityValue(std::string s) {
    requireMainThread("View::setAccessibilityValue");
    axValue_ = std::move(s);
}

void View::setIsAccessibilityElement(bool e) {
    requireMainThread("View::setIsAccessibilityElement");
    axElement_ = e;
}

void View::addSubview(const std::shared_ptr<View>& view) {
    // The largest index stands for "at the end"; insertSubview clamps it to the list size.
    insertSubview(view, std::numeric_limits<size_t>::max());
}

void View::insertSubview(const std::shared_ptr<View>& view, size_t index) {
    requireMainThread("View::insertSubview");
    if (!view) return;
    // Catches cycles as well as self-insertion. A cycle would make the loops that climb superview_
    // run for ever.
    if (view.get() == this || isDescendantOf(view.get())) {
        throw std::logic_error("View::insertSubview: a view cannot contain itself");
    }
    // Holds the view through the move: erasing it from the old list may drop its last other owner,
    // and the argument may itself refer to an entry of that list.
    std::shared_ptr<View> keep = view;
    const Window* oldWindow = keep->window();
    if (keep->superview_ == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), keep);
        const auto at = static_cast<size_t>(it - subviews_.begin());
        subviews_.erase(it);
        // The index refers to the list before removal, so it shifts down when the view came from
        // an earlier place. Moving A to index 2 in A, B, C makes the index 1 and gives B, A, C.
        if (index != std::numeric_limits<size_t>::max() && at < index) --index;
    } else if (keep->superview_) {
        auto& list = keep->superview_->subviews_;
        list.erase(std::find(list.begin(), list.end(), keep));
    }
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    // Reordering within the same parent sends no callbacks. Otherwise superview_ is already set
    // when they run, and the window callback follows only if the window really changed.
    const bool moved = keep->superview_ != this;
    keep->superview_ = this;
    if (moved) keep->didMoveToSuperview();
    if (keep->window() != oldWindow) keep->notifyMovedToWindow();
}

// Returns the list size when v is absent; callers test for that value.
static size_t indexOf(const std::vector<std::shared_ptr<View>>& list, const View* v) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].get() == v) return i;
    }
    return list.size();
}

// An unknown sibling puts the view in front of all the others.
void View::insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling) {
    const size_t i = indexOf(subviews_, sibling);
    insertSubview(view, i == subviews_.size() ? i : i + 1);
}

// An unknown or null sibling puts the view behind all the others.
void View::insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling) {
    const size_t i = indexOf(subviews_, sibling);
    insertSubview(view, i == subviews_.size() ? 0 : i);
}

void View::removeFromSuperview() {
    requireMainThread("View::removeFromSuperview");
    if (!superview_) return;
    // The parent's list may hold the last reference, so this keeps the view alive until the
    // callbacks are done. The view must be owned by a shared_ptr.
    std::shared_ptr<View> keep = shared_from_this();
    // Must be read before superview_ is cleared, since the window is found by climbing it.
    const bool hadWindow = window() != nullptr;
    auto& list = superview_->subviews_;
    list.erase(std::find(list.begin(), list.end(), keep));
    superview_ = nullptr;
    didMoveToSuperview();
    if (hadWindow) notifyMovedToWindow();
}

// The end of the list is the front. Only the order changes, so no move callbacks are sent.
void View::bringSubviewToFront(const View* view) {
    requireMainThread("View::bringSubviewToFront");
    const size_t i = indexOf(subviews_, view);
    if (i == subviews_.size()) return;
    std::shared_ptr<View> keep = subviews_[i];
    subviews_.erase(subviews_.begin() + static_cast<std::ptrdiff_t>(i));
    subviews_.push_back(keep);
}

void View::sendSubviewToBack(const View* view) {
    requireMainThread("View::sendSubviewToBack");
    const size_t i = indexOf(subviews_, view);
    if (i == subviews_.size()) return;
    std::shared_ptr<View> keep = subviews_[i];
    subviews_.erase(subviews_.begin() + static_cast<std::ptrdiff_t>(i));
    subviews_.insert(subviews_.begin(), keep);
}

bool View::isDescendantOf(const View* view) const {
    for (const View* v = this; v; v = v->superview_) {
        if (v == view) return true;
    }
    return false;
}

// A view is in a window only if the topmost ancestor is one; a detached tree gives null, and a
// window gives itself.
Window* View::window() const {
    const View* top = this;
    while (top->superview_) top = top->superview_;
    return dynamic_cast<Window*>(const_cast<View*>(top));
}

void View::notifyMovedToWindow() {
    didMoveToWindow();
    for (auto& sub : subviews_) sub->notifyMovedToWindow();
}

// Searches this view first, then each subtree from back to front, so with duplicate tags the first
// in that order wins.
View* View::viewWithTag(int tag) {
    if (tag_ == tag) return this;
    for (auto& sub : subviews_) {
        if (View* v = sub->viewWithTag(tag)) return v;
    }
    return nullptr;
}

View* View::findByIdentifier(const std::string& identifier) {
    if (axIdentifier_ == identifier) return this;
    for (auto& sub : subviews_) {
        if (View* v = sub->findByIdentifier(identifier)) return v;
    }
    return nullptr;
}

bool View::isEffectivelyVisible() const {
    for (const View* v = this; v; v = v->superview_) {
        if (v->isHidden() || v->alpha() <= 0) return false;
    }
    return true;
}

// Maps the middle of the bounds to the centre. With bounds origin (0, 10), size 100 by 50 and
// centre (50, 25), the point (0, 10) becomes (-50, -25) and then (0, 0).
Point View::toSuperview(Point p) const {
    const Point local{p.x - bounds_.midX(), p.y - bounds_.midY()};
    const Point turned = transform().apply(local);
    return {turned.x + center_.x, turned.y + center_.y};
}

// Undoes toSuperview step by step in reverse: centre, transform, then bounds.
Point View::fromSuperview(Point p) const {
    const Point local = transform().inverted().apply(Point{p.x - center_.x, p.y - center_.y});
    return {local.x + bounds_.midX(), local.y + bounds_.midY()};
}

// Climbs to the top of the tree and then down to the target. A null target means the coordinates
// of the topmost view, whose own position is never applied. Both views should share a tree, or the
// two halves use different origins.
Point View::convertPoint(Point p, const View* to) const {
    for (const View* v = this; v->superview_; v = v->superview_) p = v->toSuperview(p);
    return to ? to->convertPointFrom(p, nullptr) : p;
}

Point View::convertPointFrom(Point p, const View* from) const {
    if (from) p = from->convertPoint(p, nullptr);
    // The path is collected going up but must be applied from the top down, as each step needs a
    // point in its superview's coordinates.
    std::vector<const View*> chain;
    for (const View* v = this; v->superview_; v = v->superview_) chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->fromSuperview(p);
    return p;
}

// Converts all four corners and returns the box around them, because a rotated view can make any
// corner the outermost one.
Rect View::convertRect(Rect const& r, const View* to) const {
    const Point p[4] = {
        convertPoint({r.minX(), r.minY()}, to), convertPoint({r.maxX(), r.minY()}, to),
        convertPoint({r.maxX(), r.maxY()}, to), convertPoint({r.minX(), r.maxY()}, to)};
    return boundsOf(p);
}

Rect View::convertRectFrom(Rect const& r, const View* from) const {
    const Point p[4] = {
        convertPointFrom({r.minX(), r.minY()}, from), convertPointFrom({r.maxX(), r.minY()}, from),
        convertPointFrom({r.maxX(), r.maxY()}, from), convertPointFrom({r.minX(), r.maxY()}, from)};
    return boundsOf(p);
}

Point Touch::locationInView(const View* v) const {
    return v ? v->convertPointFrom(windowLocation, nullptr) : windowLocation;
}

// By default touches climb to the superview until an override handles them. They carry window
// coordinates, so nothing needs converting on the way.
void View::touchesBegan(const std::vector<Touch>& t) {
    if (superview_) superview_->touchesBegan(t);
}
void View::touchesMoved(const std::vector<Touch>& t) {
    if (superview_) superview_->touchesMoved(t);
}
void View::touchesEnded(const std::vector<Touch>& t) {
    if (superview_) superview_->touchesEnded(t);
}
void View::touchesCancelled(const std::vector<Touch>& t) {
    if (superview_) superview_->touchesCancelled(t);
}

bool View::pointInside(Point p) const { return bounds_.contains(p); }

// Expects p in this view's own coordinates. The view is tested before its subviews, so a part of a
// subview that sticks out of its parent cannot be hit unless pointInside is overridden.
View* View::hitTest(Point p) {
    if (isHidden() || !userInteraction_ || alpha() < 0.01) return nullptr;
    if (!pointInside(p)) return nullptr;
    // Goes backwards because the last subview is in front.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        View* sub = it->get();
        if (View* hit = sub->hitTest(sub->fromSuperview(p))) return hit;
    }
    return this;
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g) {
    requireMainThread("View::addGestureRecognizer");
    if (!g || g->view_ == this) return;
    // A recogniser belongs to one view at a time, so it leaves its old view before joining this
    // one.
    if (g->view_) g->view_->removeGestureRecognizer(g.get());
    gestures_.push_back(g);
    g->view_ = this;
}

void View::removeGestureRecognizer(const GestureRecognizer* g) {
    requireMainThread("View::removeGestureRecognizer");
    for (auto it = gestures_.begin(); it != gestures_.end(); ++it) {
        if (it->get() == g) {
            (*it)->view_ = nullptr;
            gestures_.erase(it);
            return;
        }
    }
}

void View::layoutIfNeeded() {
    requireMainThread("View::layoutIfNeeded");
    if (needsLayout_) {
        // Cleared before the call, so that a request for layout made during layoutSubviews is kept
        // for the next pass.
        needsLayout_ = false;
        layoutSubviews();
    }
    const auto subs = subviews_;  // layout may change the list
    for (auto& sub : subs) sub->layoutIfNeeded();
}

EdgeInsets View::safeAreaInsets() const {
    const Window* w = window();
    if (!w || !Application::installed()) return {};
    const Rect screen = w->bounds();
    const Rect safe = Application::shared().screen().safeArea.inset(screen);
    // Both rectangles are in window coordinates here. A view starting at y 30 under a safe area
    // starting at y 50 gets a top inset of 20. One wholly outside the safe area gets zero insets.
    const Rect mine = convertRect(bounds_, nullptr);
    const Rect inner = mine.intersection(safe);
    if (inner.isEmpty()) return {};
    return {inner.minY() - mine.minY(), inner.minX() - mine.minX(), mine.maxY() - inner.maxY(),
            mine.maxX() - inner.maxX()};
}

Size View::sizeThatFits(Size) const { return bounds_.size; }

// Asks for the size with no limit in either direction and keeps the top left corner of the frame
// in place.
void View::sizeToFit() {
    const Size s = sizeThatFits(
        {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()});
    const Rect f = frame();
    setFrame({f.minX(), f.minY(), s.width, s.height});
}

void View::animate(double duration, const std::function<void()>& animations,
                   std::function<void(bool)> completion, double delay) {
    requireMainThread("View::animate");
    if (animations) animations();
    const double seconds = std::max(duration, 0.0) + std::max(delay, 0.0);
    const auto ms = static_cast<int64_t>(std::llround(seconds * 1000));
    Application::shared().mainQueue().postAfter(ms, [completion = std::move(completion)] {
        if (completion) completion(true);
    });
}

std::string View::dumpTree() const {
    std::string out;
    dump(out, 0);
    return out;
}

void View::dump(std::string& out, int depth) const {
    char line[256];
    const Rect f = frame();
    // The width argument with an empty string makes the indent: depth 2 gives four spaces.
    std::snprintf(line, sizeof line, "%*s%s '%s' (%.1f %.1f; %.1f %.1f)%s%s\n", depth * 2, "",
                  kind().c_str(), axIdentifier_.c_str(), f.minX(), f.minY(), f.width(), f.height(),
                  isHidden() ? " hidden" : "", alpha() < 1 ? " translucent" : "");
    out += line;
    for (auto const& sub : subviews_) sub->dump(out, depth + 1);
}

}  // namespace paperon::platform::ui
