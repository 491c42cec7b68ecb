// The slider bar: its parts and their places, the bubble's text over the
// display range, the track colouring by halves (the middle counts as the
// upper half, one switch per crossing), the middle dot under the thumb, and
// which changes reach the delegate (user moves) and which do not (code).
#include <gtest/gtest.h>

#include "platform/vp/Images.h"
#include "platform/vp/Theme.h"
#include "screens_test_support.h"
#include "ui/processing/KVSliderBar.h"

namespace {

using Kelvane::Mobile::UI::KVSliderBar;
using Kelvane::Mobile::UI::KVSliderBarDelegate;
namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;

// Keeps the reported values in arrival order, so a test can check how many calls came as well as
// what they carried. The sending bar is ignored, since each test has only one.
class RecordingDelegate : public KVSliderBarDelegate {
  public:
    void sliderValueChange(KVSliderBar&, float value) override { values.push_back(value); }
    std::vector<float> values;
};

const ui::Color kNeutral = ui::Color::white(0.8);
const ui::Color kThumb = ui::Color::rgba(1, 0, 0);

// Builds a 375 by 80 bar, already laid out and with the recorder attached, before each test. No
// value or range is set here, so a test starts with a call to brightness() or setSliderValue()
// unless it checks the untouched state.
class SliderBar : public paperon::test::KitTest {
  protected:
    SliderBar() {
        // The theme is shared by the whole process, so it is reset here and again in the
        // destructor. Otherwise the style one test picks would carry over into the colours the
        // next one compares.
        vp::Theme::reset();
        bar_->setFrame({0, 0, 375, 80});
        bar_->layoutIfNeeded();
        bar_->setDelegate(delegate_);
    }
    ~SliderBar() override { vp::Theme::reset(); }

    std::shared_ptr<KVSliderBar> bar_ =
        KVSliderBar::initWithSliderData(kNeutral, kThumb, "scan_slider_value_bg");
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();

    ui::Slider& slider() { return bar_->slider(); }
    // A missing title reads as "?", which no test expects, so it fails as a plain text mismatch.
    std::string bubbleText() { return bar_->sliderValueView().titleForState(0).value_or("?"); }
    // Brightness as the processing screen sets it: -5..5 shown as -1..1.
    void brightness(float value) { bar_->setSliderValue(value, -5, 5, -1, 1); }
    // From the middle up, the track left of the thumb takes the primary colour and the cover hides
    // its lower half, leaving the stretch from middle to thumb coloured. The primary colour is
    // read from the theme at each call, so after a style change this compares with the new one.
    bool rightHalfColours() {
        return slider().minimumTrackTintColor() == vp::Theme::primaryColor() &&
               slider().maximumTrackTintColor() == kNeutral;
    }
    bool leftHalfColours() {
        return slider().minimumTrackTintColor() == kNeutral &&
               slider().maximumTrackTintColor() == vp::Theme::primaryColor();
    }
};

TEST_F(SliderBar, PartsAndTheirPlaces) {
    // Centred both ways: (375 - 300) / 2 = 37.5 and (80 - 12) / 2 = 34.
    EXPECT_EQ(ui::Rect(37.5, 34, 300, 12), slider().frame());
    EXPECT_TRUE(slider().isContinuous());
    EXPECT_EQ(kThumb, slider().thumbTintColor());
    // Cover and bubble above the slider, the dot on the slider itself.
    ASSERT_EQ(3u, bar_->subviews().size());
    EXPECT_EQ(&slider(), bar_->subviews()[0].get());
    EXPECT_EQ(&bar_->sliderCoverView(), bar_->subviews()[1].get());
    EXPECT_EQ(&bar_->sliderValueView(), bar_->subviews()[2].get());
    ui::View& dot = bar_->sliderMiddleDotView();
    EXPECT_EQ(&slider(), dot.superview());
    // In the slider's own coordinates: (300 - 6) / 2 = 147 across, but 4 rather than 3 down, one
    // point below the centre. The cover sits at the same one-point offset.
    EXPECT_EQ(ui::Rect(147, 4, 6, 6), dot.frame());
    EXPECT_DOUBLE_EQ(3, dot.layer().cornerRadius());
    EXPECT_EQ(vp::Theme::dividerColor_P2(), dot.backgroundColor());
    EXPECT_EQ(kNeutral, bar_->sliderCoverView().backgroundColor());

    ui::Button& bubble = bar_->sliderValueView();
    EXPECT_EQ(vp::Images::imageNamed("scan_slider_value_bg").size(), bubble.frame().size);
    EXPECT_EQ(vp::Theme::backgroundColor_B5(), bubble.titleColorForState(0));
    EXPECT_EQ(vp::Theme::standardWeakFont_WF2(), bubble.font());
    // Both flags are still true because no value has been set; painting a half for the first time
    // clears that half's flag alone.
    EXPECT_TRUE(bar_->isFirstSettingLeft());
    EXPECT_TRUE(bar_->isFirstSettingRight());
}

TEST_F(SliderBar, BubbleTextOverTheDisplayRange) {
    struct Row {
        float value, minimum, maximum, shownMinimum, shownMaximum;
        const char* text;
    };
    // The text is the value's share of its range carried over to the shown range, with two
    // decimals and a trailing carriage return. For 3 in -5..5 the share is 0.8, and 0.5 + 0.8 * 1
    // gives 1.30.
    const Row rows[] = {
        {0, -5, 5, -1, 1, "0.00\r"},        {2.7f, -5, 5, -1, 1, "0.54\r"},
        {-5, -5, 5, -1, 1, "-1.00\r"},      {5, -5, 5, -1, 1, "1.00\r"},
        {0, -5, 5, 0.5f, 1.5f, "1.00\r"},   {-5, -5, 5, 0.5f, 1.5f, "0.50\r"},
        {3, -5, 5, 0.5f, 1.5f, "1.30\r"},   {9, -5, 5, -1, 1, "1.00\r"},  // clamped to 5
        {-2, -4, 4, -100, 100, "-50.00\r"},
    };
    for (const Row& r : rows) {
        bar_->setSliderValue(r.value, r.minimum, r.maximum, r.shownMinimum, r.shownMaximum);
        EXPECT_EQ(r.text, bubbleText()) << "value " << r.value;
        EXPECT_FLOAT_EQ(r.shownMinimum, bar_->minimumValueForShow());
        EXPECT_FLOAT_EQ(r.shownMaximum, bar_->maximumValueForShow());
    }
    EXPECT_FALSE(bar_->isInit());
}

TEST_F(SliderBar, CodeSetValuesNeverReachTheDelegateUserMovesAlways) {
    brightness(2.7f);
    EXPECT_FLOAT_EQ(2.7f, bar_->currentValue());
    bar_->setSliderCurrentValue(-3);
    EXPECT_EQ("-0.60\r", bubbleText());
    EXPECT_TRUE(rightHalfColours() || leftHalfColours());
    EXPECT_TRUE(delegate_->values.empty());

    // Four equal steps from the -3 set above, each reported once; the list would also expose a
    // late report of the earlier code-set values.
    ASSERT_TRUE(slider().slideTo(1, 4));
    EXPECT_EQ((std::vector<float>{-2, -1, 0, 1}), delegate_->values);
    EXPECT_EQ("0.20\r", bubbleText());
}

TEST_F(SliderBar, TheMiddleCountsAsTheUpperHalf) {
    brightness(0);
    EXPECT_TRUE(rightHalfColours());
    EXPECT_FALSE(bar_->isFirstSettingRight());
    EXPECT_TRUE(bar_->isFirstSettingLeft());
    // The cover hides the left half; the coloured stretch is empty.
    const ui::Rect s = slider().frame();
    // The cover's frame is in the bar's coordinates: 38.5 to 187.5, one point in from the slider's
    // left end and ending at its middle.
    const ui::Rect cover = bar_->sliderCoverView().frame();
    EXPECT_DOUBLE_EQ(s.minX() + 1, cover.minX());
    EXPECT_DOUBLE_EQ(s.midX(), cover.maxX());
    const ui::Rect track = slider().trackRectForBounds(slider().bounds());
    EXPECT_DOUBLE_EQ(track.height(), cover.height());
    EXPECT_DOUBLE_EQ(s.midY() + 1, cover.midY());
    // The thumb's rectangle is in slider coordinates, so its centre is compared with half the
    // width, 150, which is where the cover ends.
    const ui::Rect thumb = slider().thumbRectForBounds(slider().bounds(), track, 0);
    EXPECT_DOUBLE_EQ(s.width() / 2, thumb.midX());

    bar_->setSliderValue(0, -5, 5, 0.5f, 1.5f);  // contrast at the middle
    EXPECT_EQ("1.00\r", bubbleText());
}

TEST_F(SliderBar, ColoursSwitchOncePerCrossing) {
    brightness(-2);
    EXPECT_TRUE(leftHalfColours());
    const ui::Rect s = slider().frame();
    EXPECT_DOUBLE_EQ(s.midX(), bar_->sliderCoverView().frame().minX());
    EXPECT_DOUBLE_EQ(s.maxX() - 1, bar_->sliderCoverView().frame().maxX());

    // A colour put on by hand survives moves within the half: nothing re-binds.
    const ui::Color marker = ui::Color::rgba(0, 1, 0);
    slider().setMinimumTrackTintColor(marker);
    ASSERT_TRUE(slider().slideTo(-4.5, 3));
    EXPECT_EQ(marker, slider().minimumTrackTintColor());

    // A single step from -4.5 to 0.5 crosses the middle, and the repaint must overwrite the marker
    // for this check to hold.
    ASSERT_TRUE(slider().slideTo(0.5, 1));
    EXPECT_TRUE(rightHalfColours());
    slider().setMaximumTrackTintColor(marker);
    ASSERT_TRUE(slider().slideTo(4, 3));
    EXPECT_EQ(marker, slider().maximumTrackTintColor());
    slider().setMaximumTrackTintColor(kNeutral);

    ASSERT_TRUE(slider().slideTo(-0.5, 1));
    EXPECT_TRUE(leftHalfColours());
    // The slides took 3 + 1 + 3 + 1 steps, so the moves that switched colours were reported like
    // the others.
    EXPECT_EQ(8u, delegate_->values.size());
}

TEST_F(SliderBar, AThemeChangeRepaintsOnlyTheColouredHalf) {
    brightness(-2);
    // Crossing first means both halves have been painted before the style changes, so a theme link
    // left over from the lower half would show up on the wrong side.
    ASSERT_TRUE(slider().slideTo(2, 1));
    vp::Theme::setStyle(vp::ThemeStyle::Dark);
    EXPECT_TRUE(rightHalfColours()) << "the stretch beyond the thumb turned primary";
    ASSERT_TRUE(slider().slideTo(-2, 1));
    vp::Theme::setStyle(vp::ThemeStyle::Light);
    EXPECT_TRUE(leftHalfColours());
}

TEST_F(SliderBar, TheDotHidesOnlyWhileTheThumbCoversItWhole) {
    // The thumb (28 wide) covers the dot (147..153) while its left edge
    // travels 125..147 of its 272 points: values -0.404..0.404.
    const std::pair<float, bool> rows[] = {
        {0, true},       {0.4f, true}, {-0.4f, true}, {0.41f, false},
        {-0.41f, false}, {5, false},   {-5, false},
    };
    // At 0.4 the thumb's left edge is at 5.4 / 10 * 272 = 146.88, still left of the dot; at 0.41
    // it is at 147.15 and the dot shows.
    for (auto [value, hidden] : rows) {
        brightness(value);
        EXPECT_EQ(hidden, bar_->sliderMiddleDotView().isHidden()) << "value " << value;
    }
}

TEST_F(SliderBar, TheBubbleStandsOverTheThumb) {
    for (float value : {-5.0f, 0.0f, 2.7f, 5.0f}) {
        brightness(value);
        const ui::Rect track = slider().trackRectForBounds(slider().bounds());
        const ui::Rect thumb = slider().thumbRectForBounds(slider().bounds(), track, value);
        const ui::Rect bubble = bar_->sliderValueView().frame();
        // The thumb is measured inside the slider and the bubble inside the bar, hence the added
        // slider origin. At 5 the thumb's centre is 272 + 14 = 286, which puts the bubble's at
        // 323.5.
        EXPECT_DOUBLE_EQ(slider().frame().minX() + thumb.midX(), bubble.midX()) << value;
        EXPECT_DOUBLE_EQ(slider().frame().minY() - 8, bubble.maxY()) << value;
    }
    // A resized bar keeps slider and bubble together.
    bar_->setFrame({0, 0, 375, 120});
    bar_->layoutIfNeeded();
    // The extra 40 points of height move the slider down by 20. No value is set again, so layout
    // alone has to bring the bubble along.
    EXPECT_EQ(ui::Rect(37.5, 54, 300, 12), slider().frame());
    EXPECT_DOUBLE_EQ(54 - 8, bar_->sliderValueView().frame().maxY());
}

TEST_F(SliderBar, AGoneDelegateIsNotCalled) {
    brightness(0);
    // Drops the fixture's own reference while the bar still has its delegate set. The slide must
    // still succeed and update the bubble.
    delegate_.reset();
    EXPECT_TRUE(slider().slideTo(3, 2));
    EXPECT_EQ("0.60\r", bubbleText());
}

}  // namespace
