#include "platform/ui/Layer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/ui/Application.h"

namespace paperon::platform::ui {

Layer::~Layer() {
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
    insertSublayer(layer, std::numeric_limits<size_t>::max());
}

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, size_t index) {
    requireMainThread("Layer::insertSublayer");
    if (!layer || layer.get() == this) return;
    for (Layer* up = this; up; up = up->superlayer_) {
        if (up == layer.get()) throw std::logic_error("Layer::insertSublayer: would make a cycle");
    }
    std::shared_ptr<Layer> keep = layer;  // the old parent may hold the last reference
    keep->removeFromSuperlayer();
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    keep->superlayer_ = this;
}

void Layer::removeFromSuperlayer() {
    requireMainThread("Layer::removeFromSuperlayer");
    if (!superlayer_) return;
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
    std::stable_sort(out.begin(), out.end(),
                     [](auto const& a, auto const& b) { return a->zPosition_ < b->zPosition_; });
    return out;
}

void Layer::addAnimation(Animation animation, const std::string& key) {
    requireMainThread("Layer::addAnimation");
    removeAnimation(key);
    const uint64_t id = nextAnimationId_++;
    const bool endless = std::isinf(animation.repeatCount);
    const double passes = animation.repeatCount > 0 ? animation.repeatCount : 1;
    const double seconds = animation.duration * passes;
    animations_.push_back({key, std::move(animation), id});
    if (endless) return;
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
    auto didStop = it->animation.didStop;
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

const Animation* Layer::animation(const std::string& key) const {
    for (auto const& r : animations_) {
        if (r.key == key) return &r.animation;
    }
    return nullptr;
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
