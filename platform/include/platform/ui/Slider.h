// A horizontal slider. Values set by code send no event; slideTo (a finger)
// sends ValueChanged for each change (continuous) or once at the end.
#pragma once

#include <optional>

#include "platform/ui/Control.h"

namespace paperon::platform::ui {

class Slider : public Control {
  public:
    using Control::Control;
    std::string kind() const override { return "Slider"; }

    double value() const { return value_; }
    // Clamped into [minimum, maximum].
    void setValue(double v, bool animated = false);
    double minimumValue() const { return min_; }
    // Moves the maximum up to it if needed and clamps the value.
    void setMinimumValue(double v);
    double maximumValue() const { return max_; }
    void setMaximumValue(double v);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool c);

    std::optional<Color> minimumTrackTintColor() const { return minTint_; }
    void setMinimumTrackTintColor(std::optional<Color> c);
    std::optional<Color> maximumTrackTintColor() const { return maxTint_; }
    void setMaximumTrackTintColor(std::optional<Color> c);
    std::optional<Color> thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(std::optional<Color> c);
    void setThumbImage(Image image, unsigned state);
    Image thumbImage(unsigned state) const;

    // The track: 2 pt in from both ends, 4 pt high, centred vertically.
    Rect trackRectForBounds(Rect const& bounds) const;
    // The thumb (its image's size, else 28 x 28) centred on the track's
    // point for `value`, its travel kept inside the track's ends.
    Rect thumbRectForBounds(Rect const& bounds, Rect const& track, double value) const;

    // A finger dragging the thumb to `v` in `steps` equal moves (clamped).
    // False when the slider cannot be touched.
    bool slideTo(double v, int steps = 1);

  private:
    double value_ = 0;
    double min_ = 0;
    double max_ = 1;
    bool continuous_ = true;
    std::optional<Color> minTint_;
    std::optional<Color> maxTint_;
    std::optional<Color> thumbTint_;
    std::map<unsigned, Image> thumbs_;
};

}  // namespace paperon::platform::ui
