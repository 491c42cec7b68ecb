/*
 * Keeps a value between two limits, works out where the track and thumb lie, and plays a user's
 * drag through slideTo(). Of the methods here only slideTo() sends EventValueChanged; setValue()
 * and the limit setters change the value silently.
 */
#include "platform/ui/Slider.h"

#include <algorithm>

#include "platform/ui/Application.h"

namespace paperon::platform::ui {

void Slider::setValue(double v, bool) {
    requireMainThread("Slider::setValue");
    value_ = std::clamp(v, min_, max_);
}

void Slider::setMinimumValue(double v) {
    requireMainThread("Slider::setMinimumValue");
    min_ = v;
    // A minimum above the maximum pulls the maximum up, so the clamp gets ordered limits. In a
    // range of 0 to 1, a minimum of 5 makes both limits and the value 5.
    max_ = std::max(max_, v);
    value_ = std::clamp(value_, min_, max_);
}

void Slider::setMaximumValue(double v) {
    requireMainThread("Slider::setMaximumValue");
    max_ = v;
    min_ = std::min(min_, v);
    value_ = std::clamp(value_, min_, max_);
}

void Slider::setContinuous(bool c) {
    requireMainThread("Slider::setContinuous");
    continuous_ = c;
}

void Slider::setMinimumTrackTintColor(std::optional<Color> c) {
    requireMainThread("Slider::setMinimumTrackTintColor");
    minTint_ = c;
}

void Slider::setMaximumTrackTintColor(std::optional<Color> c) {
    requireMainThread("Slider::setMaximumTrackTintColor");
    maxTint_ = c;
}

void Slider::setThumbTintColor(std::optional<Color> c) {
    requireMainThread("Slider::setThumbTintColor");
    thumbTint_ = c;
}

void Slider::setThumbImage(Image image, unsigned state) {
    requireMainThread("Slider::setThumbImage");
    if (image.empty()) {
        // Dropping the entry makes thumbImage() fall back to the StateNormal image for this state.
        thumbs_.erase(state);
    } else {
        thumbs_[state] = std::move(image);
    }
}

Image Slider::thumbImage(unsigned state) const {
    auto it = thumbs_.find(state);
    if (it == thumbs_.end()) it = thumbs_.find(StateNormal);
    return it == thumbs_.end() ? Image{} : it->second;
}

Rect Slider::trackRectForBounds(Rect const& b) const {
    // Bounds of 100 by 30 give a track at {2, 13} that is 96 wide and 4 high.
    return {b.minX() + 2, b.minY() + (b.height() - 4) / 2, std::max(b.width() - 4, 0.0), 4};
}

Rect Slider::thumbRectForBounds(Rect const&, Rect const& track, double value) const {
    const Image image = thumbImage(state());
    const Size s = image.empty() ? Size{28, 28} : image.size();
    const double span = max_ - min_;
    // Equal limits leave no span to divide by, so the thumb rests at the start.
    const double f = span > 0 ? (std::clamp(value, min_, max_) - min_) / span : 0;
    // Undoes the track's margin of 2 so the thumb reaches both edges: with a track 96 wide and a
    // thumb of 28, x runs from 0 to 72.
    const double x = track.minX() - 2 + f * (track.width() + 4 - s.width);
    return {x, track.midY() - s.height / 2, s.width, s.height};
}

bool Slider::slideTo(double v, int steps) {
    requireMainThread("Slider::slideTo");
    if (!canBeTouched()) return false;
    // Action handlers may drop the last outside reference, so this one keeps the slider alive
    // until the end.
    auto keep = shared_from_this();
    const double start = value_;
    const double target = std::clamp(v, min_, max_);
    const int n = std::max(steps, 1);
    setHighlighted(true);
    bool changed = false;
    for (int i = 1; i <= n; ++i) {
        // The last step takes the target itself, so rounding cannot miss it. From 0 to 1 in 4
        // steps the values are 0.25, 0.5, 0.75 and 1.
        const double next = i == n ? target : start + (target - start) * i / n;
        if (next == value_) continue;
        value_ = next;
        changed = true;
        if (continuous_) sendActions(EventValueChanged);
    }
    setHighlighted(false);
    // A slider that is not continuous reports once, after the highlight is gone, and only if the
    // value moved.
    if (!continuous_ && changed) sendActions(EventValueChanged);
    return true;
}

}  // namespace paperon::platform::ui
