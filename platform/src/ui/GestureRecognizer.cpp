/*
 * Drives gesture recognizers by explicit calls and tells their targets about each accepted step.
 * The begin, change, end and cancel methods check whether a gesture is running, convert the point
 * from the view to window coordinates and hand it to move(), which stores state and location and
 * runs the actions. Continuous gestures need begin() first; a step out of order returns false and
 * changes nothing.
 */
#include "platform/ui/GestureRecognizer.h"

#include "platform/ui/Application.h"
#include "platform/ui/View.h"

namespace paperon::platform::ui {

void GestureRecognizer::addTarget(Action action) {
    requireMainThread("GestureRecognizer::addTarget");
    if (action) actions_.push_back(std::move(action));
}

void GestureRecognizer::setEnabled(bool e) {
    requireMainThread("GestureRecognizer::setEnabled");
    if (!e && enabled_ && inGesture()) {
        enabled_ = true;
        // The cancel must go out before enabled_ turns false, since move() refuses to fire for a
        // disabled recognizer.
        move(GestureState::Cancelled, location_);
    }
    enabled_ = e;
}

// location_ is kept in window coordinates, and a null view asks for just those.
Point GestureRecognizer::locationInView(const View* v) const {
    return v ? v->convertPointFrom(location_, nullptr) : location_;
}

bool GestureRecognizer::canFire() const {
    if (!enabled_ || !view_) return false;
    for (const View* v = view_; v; v = v->superview()) {
        if (v->isHidden() || !v->isUserInteractionEnabled() || v->alpha() < 0.01) return false;
    }
    return true;
}

// State and location are set before the actions run, because the actions read them from the
// recognizer they are given. When canFire() says no, both keep their old values.
bool GestureRecognizer::move(GestureState to, Point windowPoint) {
    requireMainThread("GestureRecognizer driver");
    if (!canFire()) return false;
    state_ = to;
    location_ = windowPoint;
    const auto actions = actions_;  // an action may add targets
    for (auto const& a : actions) a(*this);
    return true;
}

bool TapGestureRecognizer::tap(Point p) {
    if (!view()) return false;
    return move(GestureState::Ended, view()->convertPoint(p, nullptr));
}

bool LongPressGestureRecognizer::begin(Point p) {
    if (!view() || inGesture()) return false;
    return move(GestureState::Began, view()->convertPoint(p, nullptr));
}

bool LongPressGestureRecognizer::change(Point p) {
    if (!view() || !inGesture()) return false;
    return move(GestureState::Changed, view()->convertPoint(p, nullptr));
}

bool LongPressGestureRecognizer::end(Point p) {
    if (!view() || !inGesture()) return false;
    return move(GestureState::Ended, view()->convertPoint(p, nullptr));
}

// There is no new point on cancel, so the last window location is sent again.
bool LongPressGestureRecognizer::cancel() {
    if (!inGesture()) return false;
    return move(GestureState::Cancelled, locationInView(nullptr));
}

bool PanGestureRecognizer::begin(Point p) {
    if (!view() || inGesture()) return false;
    // Checked ahead of move() so that a refused begin leaves the start point, translation and
    // velocity of the last gesture alone.
    if (!canFire()) return false;
    start_ = p;
    translation_ = {};
    velocity_ = {};
    return move(GestureState::Began, view()->convertPoint(p, nullptr));
}

bool PanGestureRecognizer::change(Point p, Point velocity) {
    if (!view() || !inGesture()) return false;
    velocity_ = velocity;
    return move(GestureState::Changed, view()->convertPoint(p, nullptr));
}

bool PanGestureRecognizer::end(Point p, Point velocity) {
    if (!view() || !inGesture()) return false;
    velocity_ = velocity;
    return move(GestureState::Ended, view()->convertPoint(p, nullptr));
}

bool PanGestureRecognizer::cancel() {
    if (!inGesture()) return false;
    return move(GestureState::Cancelled, locationInView(nullptr));
}

// translation_ is a correction added to the distance from start_, not the translation itself.
Point PanGestureRecognizer::translationInView(const View*) const {
    if (!view()) return translation_;
    const Point now = locationInView(view());
    return {now.x - start_.x + translation_.x, now.y - start_.y + translation_.y};
}

// Picks the correction that makes translationInView() return t right now. Started at x 10 and now
// at 40, a reset to 0 stores -30; moving on to 45 then reads 5.
void PanGestureRecognizer::setTranslation(Point t, const View*) {
    requireMainThread("PanGestureRecognizer::setTranslation");
    if (!view()) return;
    const Point now = locationInView(view());
    translation_ = {t.x - (now.x - start_.x), t.y - (now.y - start_.y)};
}

bool PinchGestureRecognizer::begin(Point p) {
    if (!view() || inGesture() || !canFire()) return false;
    scale_ = 1;
    velocity_ = 0;
    return move(GestureState::Began, view()->convertPoint(p, nullptr));
}

bool PinchGestureRecognizer::change(double scale, Point p, double velocity) {
    if (!view() || !inGesture()) return false;
    // Replaces the old scale rather than multiplying it, so callers pass the total since begin(),
    // which set it to 1.
    scale_ = scale;
    velocity_ = velocity;
    return move(GestureState::Changed, view()->convertPoint(p, nullptr));
}

bool PinchGestureRecognizer::end(Point p) {
    if (!view() || !inGesture()) return false;
    velocity_ = 0;
    return move(GestureState::Ended, view()->convertPoint(p, nullptr));
}

bool PinchGestureRecognizer::cancel() {
    if (!inGesture()) return false;
    return move(GestureState::Cancelled, locationInView(nullptr));
}

}  // namespace paperon::platform::ui
