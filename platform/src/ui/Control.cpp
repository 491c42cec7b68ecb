/*
 * Keeps the interaction state of controls, runs their actions and lets buttons choose a look by
 * state. The enabled, selected and highlighted flags are folded into one bit mask by state(), and
 * such masks are the keys under which a button stores titles, colours and images. A flag that
 * really changes is followed by stateDidChange(), and tap() plays a full touch through the
 * highlight flag and sendActions(). Setters must run on the main thread.
 */
#include "platform/ui/Control.h"

#include <algorithm>

#include "platform/ui/Application.h"

namespace paperon::platform::ui {

void Control::setEnabled(bool e) {
    requireMainThread("Control::setEnabled");
    if (enabled_ == e) return;
    enabled_ = e;
    stateDidChange();
}

void Control::setSelected(bool s) {
    requireMainThread("Control::setSelected");
    if (selected_ == s) return;
    selected_ = s;
    stateDidChange();
}

void Control::setHighlighted(bool h) {
    requireMainThread("Control::setHighlighted");
    if (highlighted_ == h) return;
    highlighted_ = h;
    stateDidChange();
}

unsigned Control::state() const {
    unsigned s = StateNormal;
    if (highlighted_) s |= StateHighlighted;
    if (!enabled_) s |= StateDisabled;
    if (selected_) s |= StateSelected;
    return s;
}

// events is a mask, so one action can answer several events. An empty action is dropped here
// because sendActions() calls what it finds without checking.
void Control::addAction(unsigned events, Action action) {
    requireMainThread("Control::addAction");
    if (action) actions_.emplace_back(events, std::move(action));
}

void Control::removeAllActions() {
    requireMainThread("Control::removeAllActions");
    actions_.clear();
}

void Control::sendActions(unsigned event) {
    requireMainThread("Control::sendActions");
    const auto actions = actions_;  // an action may add or remove actions
    for (auto const& [events, action] : actions) {
        if (events & event) action(*this);
    }
}

// A hidden, non-interactive or nearly clear ancestor blocks the touch as well, so the walk goes up
// to the root. The enabled flag counts only on the control itself.
bool Control::canBeTouched() const {
    if (!enabled_) return false;
    for (const View* v = this; v; v = v->superview()) {
        if (v->isHidden() || !v->isUserInteractionEnabled() || v->alpha() < 0.01) return false;
    }
    return true;
}

// Touchability is checked once, at the start: a touch-down action that disables the control does
// not stop the touch-up event. The control must be owned by a shared_ptr, or shared_from_this()
// throws.
bool Control::tap() {
    requireMainThread("Control::tap");
    if (!canBeTouched()) return false;
    auto keep = shared_from_this();  // an action may remove the control
    setHighlighted(true);
    sendActions(EventTouchDown);
    setHighlighted(false);
    sendActions(EventTouchUpInside);
    return true;
}

// Tries the exact mask, then StateNormal. Single bits are not tried: with titles for normal and
// selected only, selected plus highlighted gives the normal title.
template <class T>
std::optional<T> Button::lookup(const std::map<unsigned, T>& m, unsigned state) {
    auto it = m.find(state);
    if (it == m.end()) it = m.find(StateNormal);
    if (it == m.end()) return std::nullopt;
    return it->second;
}

// nullopt erases the entry, so that state falls back to the normal title. An empty string is
// stored and hides the fallback.
void Button::setTitle(std::optional<std::string> title, unsigned state) {
    requireMainThread("Button::setTitle");
    if (title) {
        titles_[state] = *title;
    } else {
        titles_.erase(state);
    }
}

std::optional<std::string> Button::titleForState(unsigned state) const {
    return lookup(titles_, state);
}

void Button::setTitleColor(std::optional<Color> color, unsigned state) {
    requireMainThread("Button::setTitleColor");
    if (color) {
        titleColors_[state] = *color;
    } else {
        titleColors_.erase(state);
    }
}

Color Button::titleColorForState(unsigned state) const {
    return lookup(titleColors_, state).value_or(tintColor());
}

void Button::setImage(Image image, unsigned state) {
    requireMainThread("Button::setImage");
    if (image.empty()) {
        images_.erase(state);
    } else {
        images_[state] = std::move(image);
    }
}

Image Button::imageForState(unsigned state) const {
    return lookup(images_, state).value_or(Image{});
}

void Button::setBackgroundImage(Image image, unsigned state) {
    requireMainThread("Button::setBackgroundImage");
    if (image.empty()) {
        backgrounds_.erase(state);
    } else {
        backgrounds_[state] = std::move(image);
    }
}

Image Button::backgroundImageForState(unsigned state) const {
    return lookup(backgrounds_, state).value_or(Image{});
}

void Button::setFont(Font f) {
    requireMainThread("Button::setFont");
    font_ = f;
}

void Button::setContentEdgeInsets(EdgeInsets e) {
    requireMainThread("Button::setContentEdgeInsets");
    contentInsets_ = e;
}

// Image and title sit side by side: widths add up, the taller one sets the height. A 20 x 20
// image, a 50 x 17 title and insets of 5 on each side give 80 x 30.
Size Button::sizeThatFits(Size) const {
    double w = 0, h = 0;
    const Image image = currentImage();
    if (!image.empty()) {
        w += image.size().width;
        h = image.size().height;
    }
    if (auto title = currentTitle(); title && !title->empty()) {
        const Size t = measureText(*title, font_);
        w += t.width;
        h = std::max(h, t.height);
    }
    return {w + contentInsets_.left + contentInsets_.right,
            h + contentInsets_.top + contentInsets_.bottom};
}

}  // namespace paperon::platform::ui
