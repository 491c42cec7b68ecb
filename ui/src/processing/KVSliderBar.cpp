/*
 * Shows a slider whose coloured track grows from the middle towards the thumb, with a value bubble
 * above the thumb and a dot at the middle. The slider itself colours from its ends, so a cover in
 * the neutral colour hides the half of the track on the other side of the middle. Setting a value
 * and moving the slider both end in changeCurrentProgress, which places the bubble, picks the
 * colours and writes the text; only the slider's own events are passed on to the delegate.
 * Subviews are made on first use by their accessors, and initView adds them in stacking order.
 */
#include "ui/processing/KVSliderBar.h"

#include <cstdio>

#include "platform/ui/Application.h"
#include "platform/vp/Images.h"
#include "platform/vp/Theme.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;

namespace {

// Inner inside outer, edges included.
bool containsRect(ui::Rect const& outer, ui::Rect const& inner) {
    return inner.minX() >= outer.minX() && inner.maxX() <= outer.maxX() &&
           inner.minY() >= outer.minY() && inner.maxY() <= outer.maxY();
}

}  // namespace

KVSliderBar::KVSliderBar(Color maximumTrackTintColor, Color thumbTintColor,
                         std::string sliderValueBGImgName)
    : maximumTrackTintColor_(maximumTrackTintColor),
      thumbTintColor_(thumbTintColor),
      sliderValueBGImgName_(std::move(sliderValueBGImgName)) {}

std::shared_ptr<KVSliderBar> KVSliderBar::initWithSliderData(Color maximumTrackTintColor,
                                                             Color thumbTintColor,
                                                             std::string sliderValueBGImgName) {
    ui::requireMainThread("KVSliderBar::initWithSliderData");
    std::shared_ptr<KVSliderBar> bar(
        new KVSliderBar(maximumTrackTintColor, thumbTintColor, std::move(sliderValueBGImgName)));
    // Must run after the shared_ptr exists: slider() takes weak_from_this for its action and would
    // otherwise capture an empty pointer, leaving drags unanswered.
    bar->initView();
    return bar;
}

void KVSliderBar::initView() {
    addSubview(slider().shared_from_this());
    placeSlider();
    slider().layoutIfNeeded();
    // Both lie above the slider.
    addSubview(sliderCoverView().shared_from_this());
    addSubview(sliderValueView().shared_from_this());
    slider().addSubview(sliderMiddleDotView().shared_from_this());
    // The dot is a child of the slider, so its frame is in the slider's own coordinates, like the
    // thumb rectangle it is later compared with. The extra 1 downwards matches the offset used for
    // the cover.
    sliderMiddleDotView().setFrame({kSliderWidth / 2 - kDotSize / 2,
                                    kSliderHeight / 2 + 1 - kDotSize / 2, kDotSize, kDotSize});
}

void KVSliderBar::placeSlider() {
    const ui::Rect b = bounds();
    slider().setFrame(
        {b.midX() - kSliderWidth / 2, b.midY() - kSliderHeight / 2, kSliderWidth, kSliderHeight});
}

void KVSliderBar::layoutSubviews() {
    // The old centre has to be read before placeSlider moves it. If the bar widens from 300 to
    // 400, the slider's centre goes from 150 to 200, and the cover and the bubble both move by 50.
    const ui::Point before = slider().center();
    placeSlider();
    // The cover and the bubble were placed against the slider: move them along.
    const double dx = slider().center().x - before.x, dy = slider().center().y - before.y;
    if (dx == 0 && dy == 0) return;
    for (ui::View* v : {&sliderCoverView(), static_cast<ui::View*>(&sliderValueView())})
        v->setCenter({v->center().x + dx, v->center().y + dy});
}

ui::Slider& KVSliderBar::slider() {
    if (slider_) return *slider_;
    slider_ = std::make_shared<ui::Slider>();
    slider_->setAccessibilityIdentifier("sliderBar.slider");
    slider_->setContinuous(true);
    slider_->setThumbTintColor(thumbTintColor_);
    // The slider lives in the bar, so a plain pointer cannot outlive it; a
    // weak one keeps a slider taken out of the bar from reaching a gone bar.
    std::weak_ptr<View> weak = weak_from_this();
    slider_->addAction(ui::EventValueChanged, [weak](ui::Control& control) {
        auto bar = std::static_pointer_cast<KVSliderBar>(weak.lock());
        if (bar) bar->changeCurrentProgress(static_cast<ui::Slider&>(control));
    });
    return *slider_;
}

ui::View& KVSliderBar::sliderCoverView() {
    if (sliderCoverView_) return *sliderCoverView_;
    sliderCoverView_ = std::make_shared<ui::View>();
    sliderCoverView_->setAccessibilityIdentifier("sliderBar.cover");
    sliderCoverView_->setBackgroundColor(maximumTrackTintColor_);
    sliderCoverView_->setUserInteractionEnabled(false);
    return *sliderCoverView_;
}

ui::View& KVSliderBar::sliderMiddleDotView() {
    if (sliderMiddleDotView_) return *sliderMiddleDotView_;
    sliderMiddleDotView_ = std::make_shared<ui::View>(ui::Rect(0, 0, kDotSize, kDotSize));
    sliderMiddleDotView_->setAccessibilityIdentifier("sliderBar.dot");
    sliderMiddleDotView_->layer().setCornerRadius(kDotSize / 2);
    sliderMiddleDotView_->setBackgroundColor(vp::Theme::dividerColor_P2());
    sliderMiddleDotView_->setUserInteractionEnabled(false);
    return *sliderMiddleDotView_;
}

ui::Button& KVSliderBar::sliderValueView() {
    if (sliderValueView_) return *sliderValueView_;
    vp::Images::setBundleForClass("PaperonMenuViewManager");
    const ui::Image background = vp::Images::imageNamed(sliderValueBGImgName_);
    sliderValueView_ = std::make_shared<ui::Button>(
        ui::Rect(0, 0, background.size().width, background.size().height));
    sliderValueView_->setAccessibilityIdentifier("sliderBar.bubble");
    sliderValueView_->setBackgroundImage(background, ui::StateNormal);
    sliderValueView_->setTitleColor(vp::Theme::backgroundColor_B5(), ui::StateNormal);
    sliderValueView_->setFont(vp::Theme::standardWeakFont_WF2());
    sliderValueView_->setUserInteractionEnabled(false);
    return *sliderValueView_;
}

void KVSliderBar::setSliderValue(float value, float minimumValue, float maximumValue,
                                 float minimumValueForShow, float maximumValueForShow) {
    ui::requireMainThread("KVSliderBar::setSliderValue");
    slider().setMinimumValue(minimumValue);
    slider().setMaximumValue(maximumValue);
    slider().setValue(value, false);
    minimumValueForShow_ = minimumValueForShow;
    maximumValueForShow_ = maximumValueForShow;
    // While isInit_ is true, changeCurrentProgress redraws without telling the delegate, so a
    // value set by code is not reported back as a user's change. The range, the value and the
    // shown limits must already be in place, as it reads them all.
    isInit_ = true;
    changeCurrentProgress(slider());
    isInit_ = false;
}

void KVSliderBar::setSliderCurrentValue(float value) {
    ui::requireMainThread("KVSliderBar::setSliderCurrentValue");
    slider().setValue(value, false);
    isInit_ = true;
    changeCurrentProgress(slider());
    isInit_ = false;
}

float KVSliderBar::currentValue() const {
    // Being const, this cannot call slider(), which would create the slider; without one the value
    // is 0.
    return slider_ ? static_cast<float>(slider_->value()) : 0.0f;
}

void KVSliderBar::bindTrackTint(const std::string& key, bool primary) {
    // Bound to the slider: binding its key again replaces the block, so a
    // theme change repaints only the half the current configuration colours.
    std::weak_ptr<ui::Slider> weak = slider_;
    const Color neutral = maximumTrackTintColor_;
    const bool minimum = key == "setMinimumTrackTintColor:";
    // The block captures copies and a weak slider instead of the bar, so it may outlive the bar.
    // The neutral colour is fixed at binding time, while the primary colour is read from the theme
    // on each run.
    vp::Theme::bind(slider_, key, [weak, neutral, primary, minimum] {
        auto s = weak.lock();
        if (!s) return;
        const Color c = primary ? vp::Theme::primaryColor() : neutral;
        if (minimum)
            s->setMinimumTrackTintColor(c);
        else
            s->setMaximumTrackTintColor(c);
    });
}

// The value is below the middle: neutral from the left end to the thumb,
// primary beyond it, and the cover hides the right half.
void KVSliderBar::colourLeftHalf(ui::Rect const& track) {
    bindTrackTint("setMinimumTrackTintColor:", false);
    bindTrackTint("setMaximumTrackTintColor:", true);
    const ui::Rect s = slider().frame();
    // For a slider frame from x 0 to 260 the cover starts at 130 and is 129 wide, ending 1 short
    // of the right end.
    sliderCoverView().setFrame(
        {s.midX(), s.midY() + 1 - track.height() / 2, s.maxX() - 1 - s.midX(), track.height()});
}

// At or above the middle: primary up to the thumb, neutral beyond, and the
// cover hides the left half.
void KVSliderBar::colourRightHalf(ui::Rect const& track) {
    bindTrackTint("setMinimumTrackTintColor:", true);
    bindTrackTint("setMaximumTrackTintColor:", false);
    const ui::Rect s = slider().frame();
    sliderCoverView().setFrame(
        {s.minX() + 1, s.midY() + 1 - track.height() / 2, s.midX() - s.minX() - 1, track.height()});
}

void KVSliderBar::changeCurrentProgress(ui::Slider& slider) {
    ui::requireMainThread("KVSliderBar::changeCurrentProgress");
    // The delegate called at the end may release the bar, so this reference keeps it alive until
    // the method returns.
    auto keep = shared_from_this();
    const ui::Rect track = slider.trackRectForBounds(slider.bounds());
    const ui::Rect thumb = slider.thumbRectForBounds(slider.bounds(), track, slider.value());

    ui::View& dot = sliderMiddleDotView();
    dot.setHidden(containsRect(thumb, dot.frame()));

    ui::Button& bubble = sliderValueView();
    const ui::Rect s = slider.frame();
    const ui::Size size = bubble.frame().size;
    // Turns the thumb's centre from slider into bar coordinates, relying on placeSlider having
    // centred the slider in the bar. In a bar 400 wide with a slider 260 wide, a thumb centred at
    // 215 is 85 right of the slider's middle, so the bubble centres at 285.
    const double centreX = bounds().midX() + (thumb.minX() + thumb.width() / 2 - s.width() / 2);
    bubble.setFrame(
        {centreX - size.width / 2, s.minY() - kBubbleGap - size.height, size.width, size.height});

    const float value = static_cast<float>(slider.value());
    const float minimum = static_cast<float>(slider.minimumValue());
    const float maximum = static_cast<float>(slider.maximumValue());
    const float middle = (minimum + maximum) / 2;
    // A neutral maximum side means the right-half colours are in force, a neutral minimum side the
    // left-half ones. Rebinding and placing the cover are thus skipped while the value stays on
    // one side of the middle, except when that side's isFirstSetting flag is still set.
    const bool neutralMin = slider.minimumTrackTintColor() == maximumTrackTintColor_;
    const bool neutralMax = slider.maximumTrackTintColor() == maximumTrackTintColor_;
    if (value < middle) {
        if (neutralMax || isFirstSettingLeft_) {
            isFirstSettingLeft_ = false;
            colourLeftHalf(track);
        }
    } else if (neutralMin || isFirstSettingRight_) {
        isFirstSettingRight_ = false;
        colourRightHalf(track);
    }

    // A value of 0 lands on the middle of the shown range, which fits a slider range symmetric
    // about 0. With -100 to 100 shown as 0 to 2, a value of 50 gives 50 * (2 / 200) + 1, so the
    // text reads 1.50.
    const float shown =
        value * ((maximumValueForShow_ - minimumValueForShow_) / (maximum - minimum)) +
        (minimumValueForShow_ + maximumValueForShow_) / 2;
    char text[64];
    std::snprintf(text, sizeof text, "%0.2f\r", static_cast<double>(shown));
    bubble.setTitle(std::string(text), ui::StateNormal);

    if (!isInit_)
        if (auto d = delegate_.lock()) d->sliderValueChange(*this, value);
}

}  // namespace Kelvane::Mobile::UI
