/*
 * Keeps a tree of layers with their look and their running animations. Parents own their sublayers
 * through shared pointers and children point back with a raw pointer, so insertion, removal and
 * destruction must keep both sides in step. An animation is stored with its key, id and start
 * time, and a delayed task on the main queue ends it unless it repeats forever. The stored values
 * are never advanced here: valueAt() and pointAt() compute the value for a given time.
 */
#include "platform/ui/Layer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/ui/Application.h"

namespace paperon::platform::ui {

Layer::~Layer() {
    // Sublayers may outlive this layer through other owners and must not keep a dangling parent
    // pointer.
    for (auto& sub : sublayers_) sub->superlayer_ = nullptr;
}

void Layer::setFrame(Rect const& f) {
    requireMainThread("Layer::setFrame");
    frame_ = f;
}

void Layer::setAffineTransform(Transform const& t) {
    requireMainThread("Layer::setAffineTransform");
    transform_ = t;
}

void Layer::setOpacity(double o) {
    requireMainThread("Layer::setOpacity");
    opacity_ = std::clamp(o, 0.0, 1.0);
}

void Layer::setHidden(bool h) {
    requireMainThread("Layer::setHidden");
    hidden_ = h;
}

void Layer::setZPosition(double z) {
    requireMainThread("Layer::setZPosition");
    zPosition_ = z;
}

void Layer::setBackgroundColor(std::optional<Color> c) {
    requireMainThread("Layer::setBackgroundColor");
    background_ = c;
}

void Layer::setBorderColor(Color c) {
    requireMainThread("Layer::setBorderColor");
    borderColor_ = c;
}

void Layer::setBorderWidth(double w) {
    requireMainThread("Layer::setBorderWidth");
    borderWidth_ = std::max(w, 0.0);
}

void Layer::setCornerRadius(double r) {
    requireMainThread("Layer::setCornerRadius");
    cornerRadius_ = std::max(r, 0.0);
}

void Layer::setMasksToBounds(bool m) {
    requireMainThread("Layer::setMasksToBounds");
    masksToBounds_ = m;
}

void Layer::setContents(Image image) {
    requireMainThread("Layer::setContents");
    contents_ = std::move(image);
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
    // The largest index is clamped to the end of the list.
    insertSublayer(layer, std::numeric_limits<size_t>::max());
}

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, size_t index) {
    requireMainThread("Layer::insertSublayer");
    if (!layer || layer.get() == this) return;
    // Walks up from this layer before anything is changed, so a throw leaves both trees as they
    // were.
    for (Layer* up = this; up; up = up->superlayer_) {
        if (up == layer.get()) throw std::logic_error("Layer::insertSublayer: would make a cycle");
    }
    std::shared_ptr<Layer> keep = layer;  // the old parent may hold the last reference
    keep->removeFromSuperlayer();
    // The index counts after the layer has left its old place: moving A in [A, B, C] to 2 gives
    // [B, C, A].
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    keep->superlayer_ = this;
}

void Layer::removeFromSuperlayer() {
    requireMainThread("Layer::removeFromSuperlayer");
    if (!superlayer_) return;
    // The list is taken first, because the next line clears the pointer that leads to it.
    auto& list = superlayer_->sublayers_;
    superlayer_ = nullptr;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() == this) {
            list.erase(it);  // may destroy this layer: nothing follows
            return;
        }
    }
}

std::vector<std::shared_ptr<Layer>> Layer::sublayersInDrawingOrder() const {
    std::vector<std::shared_ptr<Layer>> out = sublayers_;
    // A stable sort keeps insertion order among equal z positions: A at 1, B and C at 0 are drawn
    // B, C, A.
    std::stable_sort(out.begin(), out.end(),
                     [](auto const& a, auto const& b) { return a->zPosition_ < b->zPosition_; });
    return out;
}

void Layer::addAnimation(Animation animation, const std::string& key) {
    requireMainThread("Layer::addAnimation");
    // One animation per key: the old one is removed, and its didStop(false) runs before the new
    // one is stored.
    removeAnimation(key);
    // The id tells this run from a later one under the same key, so the timer of a replaced
    // animation finds nothing to finish.
    const uint64_t id = nextAnimationId_++;
    const bool endless = std::isinf(animation.repeatCount);
    const double passes = animation.repeatCount > 0 ? animation.repeatCount : 1;
    // A repeat count of zero or less plays once. 0.5 seconds with 3 repeats ends after 1500 ms.
    const double seconds = animation.duration * passes;
    animations_.push_back({key, std::move(animation), id, Application::shared().clock().nowMs()});
    if (endless) return;
    // The waiting task must not keep the layer alive; if the layer is gone, the task does nothing.
    std::weak_ptr<Layer> weak = weak_from_this();
    const auto ms = static_cast<int64_t>(std::llround(std::max(seconds, 0.0) * 1000));
    Application::shared().mainQueue().postAfter(ms, [weak, id] {
        if (auto self = weak.lock()) self->finishAnimation(id);
    });
}

void Layer::finishAnimation(uint64_t id) {
    auto it = std::find_if(animations_.begin(), animations_.end(),
                           [id](Running const& r) { return r.id == id; });
    if (it == animations_.end()) return;
    // Copied because erasing destroys the entry, and called last because the callback may change
    // the list and invalidate the iterator.
    auto didStop = it->animation.didStop;
    // Otherwise the animation stays listed after its end, until it is removed by key or replaced.
    if (it->animation.removedOnCompletion) animations_.erase(it);
    if (didStop) didStop(true);
}

void Layer::removeAnimation(const std::string& key) {
    requireMainThread("Layer::removeAnimation");
    auto it = std::find_if(animations_.begin(), animations_.end(),
                           [&](Running const& r) { return r.key == key; });
    if (it == animations_.end()) return;
    auto didStop = it->animation.didStop;
    animations_.erase(it);
    if (didStop) didStop(false);
}

void Layer::removeAllAnimations() {
    requireMainThread("Layer::removeAllAnimations");
    while (!animations_.empty()) removeAnimation(animations_.front().key);
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (auto const& r : animations_) keys.push_back(r.key);
    return keys;
}

// The pointer leads into the list, so adding or removing animations can leave it dangling.
const Animation* Layer::animation(const std::string& key) const {
    for (auto const& r : animations_) {
        if (r.key == key) return &r.animation;
    }
    return nullptr;
}

// The time is not capped at the duration; it keeps growing while the animation is listed.
std::optional<double> Layer::animationElapsed(const std::string& key) const {
    for (auto const& r : animations_) {
        if (r.key == key) return (Application::shared().clock().nowMs() - r.startMs) / 1000.0;
    }
    return std::nullopt;
}

namespace {

// Where `seconds` falls among `count` evenly spread key frames: the frame
// before it and the fraction of the way to the next.
std::pair<size_t, double> keyFrameAt(double seconds, double duration, size_t count) {
    // Past the end, the last frame is held with fraction 0. Callers make sure count is at least 1,
    // or count - 1 would wrap around.
    if (count < 2 || duration <= 0 || seconds >= duration) return {count - 1, 0};
    if (seconds <= 0) return {0, 0};
    const double position = seconds / duration * static_cast<double>(count - 1);
    // The cap keeps index + 1 a valid frame even if rounding lifts the position to the last one.
    const auto index = std::min(static_cast<size_t>(position), count - 2);
    return {index, position - static_cast<double>(index)};
}

}  // namespace

// With values 0, 10, 0 over 2 seconds, 1.5 seconds is position 1.5: halfway from 10 to 0, so 5.
// Without values, it runs from fromValue to toValue.
double Animation::valueAt(double seconds) const {
    const std::vector<double> frames =
        values.empty() ? std::vector<double>{fromValue, toValue} : values;
    const auto [index, t] = keyFrameAt(seconds, duration, frames.size());
    // Must return here: on the last frame there is no index + 1 to read.
    if (t == 0) return frames[index];
    return frames[index] + (frames[index + 1] - frames[index]) * t;
}

Point Animation::pointAt(double seconds) const {
    if (path.empty()) return {};
    const auto [index, t] = keyFrameAt(seconds, duration, path.size());
    if (t == 0) return path[index];
    return {path[index].x + (path[index + 1].x - path[index].x) * t,
            path[index].y + (path[index + 1].y - path[index].y) * t};
}

void ShapeLayer::setPath(Path p) {
    requireMainThread("ShapeLayer::setPath");
    path_ = std::move(p);
}

void ShapeLayer::setFillColor(std::optional<Color> c) {
    requireMainThread("ShapeLayer::setFillColor");
    fill_ = c;
}

void ShapeLayer::setStrokeColor(std::optional<Color> c) {
    requireMainThread("ShapeLayer::setStrokeColor");
    stroke_ = c;
}

void ShapeLayer::setLineWidth(double w) {
    requireMainThread("ShapeLayer::setLineWidth");
    lineWidth_ = std::max(w, 0.0);
}

void ShapeLayer::setLineCap(LineCap c) {
    requireMainThread("ShapeLayer::setLineCap");
    lineCap_ = c;
}

void ShapeLayer::setLineJoin(LineJoin j) {
    requireMainThread("ShapeLayer::setLineJoin");
    lineJoin_ = j;
}

void ShapeLayer::setFillRule(FillRule r) {
    requireMainThread("ShapeLayer::setFillRule");
    fillRule_ = r;
}

}  // namespace paperon::platform::ui
