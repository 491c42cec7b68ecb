// A horizontal slider panel for a value with a neutral middle (brightness,
// contrast): the track shows the theme's primary colour only between the
// middle and the thumb, a small dot marks the middle, and a bubble above the
// thumb shows the value mapped into a display range ("%0.2f\r").
//
// Values set by code are shown but never reported; every user move is
// reported to the delegate with the slider's raw value. Main thread only.
//
// REQUIRES: the slider range given is not empty (maximum > minimum).
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Slider.h"

namespace Kelvane::Mobile::UI {

class KVSliderBar;

// Held weakly; called on the main thread for every user move.
class KVSliderBarDelegate {
  public:
    virtual ~KVSliderBarDelegate() = default;
    // value: the slider's raw value, in slider units.
    virtual void sliderValueChange(KVSliderBar& bar, float value) = 0;
};

class KVSliderBar : public paperon::platform::ui::View {
  public:
    using Color = paperon::platform::ui::Color;

    static constexpr double kSliderWidth = 300;
    static constexpr double kSliderHeight = 12;
    static constexpr double kDotSize = 6;
    static constexpr double kBubbleGap = 8;  // between the bubble's bottom and the slider

    // maximumTrackTintColor: the neutral colour of the track outside the
    // coloured stretch (and of the cover view); sliderValueBGImgName: the
    // bundle image behind the bubble's text, which also gives its size.
    static std::shared_ptr<KVSliderBar> initWithSliderData(Color maximumTrackTintColor,
                                                           Color thumbTintColor,
                                                           std::string sliderValueBGImgName);
    std::string kind() const override { return "KVSliderBar"; }

    // Slider minimum, then maximum, then value; the shown range is stored and
    // the bar updated without a delegate call.
    void setSliderValue(float value, float minimumValue, float maximumValue,
                        float minimumValueForShow, float maximumValueForShow);
    // The value set and the bar updated without a delegate call.
    void setSliderCurrentValue(float value);
    float currentValue() const;

    // The progress update: dot, bubble place and text, track colours, then
    // the delegate unless the value was set by code. The slider's action for
    // every user move.
    void changeCurrentProgress(paperon::platform::ui::Slider& slider);

    std::weak_ptr<KVSliderBarDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<KVSliderBarDelegate> d) { delegate_ = std::move(d); }

    Color maximumTrackTintColor() const { return maximumTrackTintColor_; }
    Color thumbTintColor() const { return thumbTintColor_; }
    const std::string& sliderValueBGImgName() const { return sliderValueBGImgName_; }
    float minimumValueForShow() const { return minimumValueForShow_; }
    float maximumValueForShow() const { return maximumValueForShow_; }
    bool isFirstSettingLeft() const { return isFirstSettingLeft_; }
    bool isFirstSettingRight() const { return isFirstSettingRight_; }
    bool isInit() const { return isInit_; }

    // Made on first use; they live as long as the bar.
    paperon::platform::ui::Slider& slider();
    paperon::platform::ui::View& sliderCoverView();
    paperon::platform::ui::View& sliderMiddleDotView();
    paperon::platform::ui::Button& sliderValueView();

    // Keeps the slider centred when the bar is resized.
    void layoutSubviews() override;

  protected:
    KVSliderBar(Color maximumTrackTintColor, Color thumbTintColor,
                std::string sliderValueBGImgName);

  private:
    void initView();
    void placeSlider();
    void colourLeftHalf(paperon::platform::ui::Rect const& track);
    void colourRightHalf(paperon::platform::ui::Rect const& track);
    void bindTrackTint(const std::string& key, bool primary);

    Color maximumTrackTintColor_;
    Color thumbTintColor_;
    std::string sliderValueBGImgName_;
    float minimumValueForShow_ = 0;
    float maximumValueForShow_ = 0;
    bool isFirstSettingLeft_ = true;
    bool isFirstSettingRight_ = true;
    bool isInit_ = false;
    std::weak_ptr<KVSliderBarDelegate> delegate_;
    std::shared_ptr<paperon::platform::ui::Slider> slider_;
    std::shared_ptr<paperon::platform::ui::View> sliderCoverView_;
    std::shared_ptr<paperon::platform::ui::View> sliderMiddleDotView_;
    std::shared_ptr<paperon::platform::ui::Button> sliderValueView_;
};

}  // namespace Kelvane::Mobile::UI
