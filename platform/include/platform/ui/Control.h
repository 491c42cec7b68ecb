// Controls: views with enabled, selected and highlighted states that send
// actions for events. A test "taps" a control with tap(), which does what a
// finger does: nothing when the control cannot be touched, else highlight,
// touch down, unhighlight, touch up inside. tap() reaches the control even
// where another view covers it; Window::tap(point) goes by what is on top.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace paperon::platform::ui {

// The platform's state bits; Normal is no bit.
enum ControlState : unsigned {
    StateNormal = 0,
    StateHighlighted = 1u << 0,
    StateDisabled = 1u << 1,
    StateSelected = 1u << 2,
};

// The platform's event bits (those the screens use).
enum ControlEvent : unsigned {
    EventTouchDown = 1u << 0,
    EventTouchUpInside = 1u << 6,
    EventValueChanged = 1u << 12,
    EventEditingDidBegin = 1u << 16,
    EventEditingChanged = 1u << 17,
    EventEditingDidEnd = 1u << 18,
    EventEditingDidEndOnExit = 1u << 19,
};

class Control : public View {
  public:
    using Action = std::function<void(Control&)>;
    using View::View;
    std::string kind() const override { return "Control"; }

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e);
    bool isSelected() const { return selected_; }
    void setSelected(bool s);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h);
    unsigned state() const;

    // Actions run in the order added, for every event bit in `events`.
    void addAction(unsigned events, Action action);
    void removeAllActions();
    void sendActions(unsigned event);

    // True when a tap reached the control (it was in a window or not, but
    // enabled, visible and interactive up its tree).
    bool tap();
    bool canBeTouched() const;

  protected:
    virtual void stateDidChange() {}

  private:
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    std::vector<std::pair<unsigned, Action>> actions_;
};

// A button with per-state title, title colour, image and background image.
// Lookup for a state: the value set for exactly that state, else the value
// for Normal. Setting no value (nullopt, an empty image) for a state clears it.
class Button : public Control {
  public:
    using Control::Control;
    std::string kind() const override { return "Button"; }

    void setTitle(std::optional<std::string> title, unsigned state);
    std::optional<std::string> titleForState(unsigned state) const;
    void setTitleColor(std::optional<Color> color, unsigned state);
    Color titleColorForState(unsigned state) const;  // the tint colour when unset
    void setImage(Image image, unsigned state);
    Image imageForState(unsigned state) const;
    void setBackgroundImage(Image image, unsigned state);
    Image backgroundImageForState(unsigned state) const;

    std::optional<std::string> currentTitle() const { return titleForState(state()); }
    Color currentTitleColor() const { return titleColorForState(state()); }
    Image currentImage() const { return imageForState(state()); }
    Image currentBackgroundImage() const { return backgroundImageForState(state()); }

    Font font() const { return font_; }
    void setFont(Font f);
    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(EdgeInsets e);
    // Dim the image while highlighted or disabled (on by default).
    bool adjustsImageWhenHighlighted = true;
    bool adjustsImageWhenDisabled = true;

    Size sizeThatFits(Size available) const override;

  private:
    template <class T>
    static std::optional<T> lookup(const std::map<unsigned, T>& m, unsigned state);

    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, Image> images_;
    std::map<unsigned, Image> backgrounds_;
    Font font_{15, false};
    EdgeInsets contentInsets_;
};

}  // namespace paperon::platform::ui
