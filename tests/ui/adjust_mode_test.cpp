// The adjust mode of the page processing screen by taps and slider drags:
// one panel at a time, colour taps, level truncation, Done and Cancel.
#include <gtest/gtest.h>

#include "platform/vp/HUD.h"
#include "platform/vp/Theme.h"
#include "platform/vp/Utility.h"
#include "processing_screen_support.h"

namespace adjust_mode_test {

namespace {

using paperon::test::ProcessingScreenTest;
using Screen = Kelvane::Mobile::UI::KVImageProcessViewControllerNew;
namespace vp = paperon::platform::vp;

// Fixture for the adjust mode tests. Each test builds the screen, enters the mode through the
// model button, acts through buttons and sliders, and waits for the preview before looking at
// pictures, since previews are computed after the action returns.
class AdjustMode : public ProcessingScreenTest {
  protected:
    // The screen starts from an upright 200 by 300 picture. The tap is checked with EXPECT, so the
    // screen is returned even if the tap fails.
    std::shared_ptr<Screen> open() {
        auto screen = Screen::initWithImage(pictureOf(200, 300), true, core_.get());
        present(screen);
        EXPECT_TRUE(screen->modelBtn()->tap());
        return screen;
    }
    // A user move of the slider to value.
    static void drag(Kelvane::Mobile::UI::KVSliderBar& bar, float value) {
        // The value goes in before the event is sent, so whoever handles the event finds the new
        // position.
        bar.slider().setValue(value);
        bar.slider().sendActions(paperon::platform::ui::EventValueChanged);
    }
    // Which of colour bar, brightness and contrast slider bars is shown.
    static std::vector<bool> panels(Screen& s) {
        // True means shown. Comparing all three flags at once also catches a panel that stayed
        // open beside the expected one.
        return {!s.colorSettingBottomBar()->isHidden(), !s.brightnessSliderBar().isHidden(),
                !s.constrastSliderBar().isHidden()};
    }
};

TEST_F(AdjustMode, OpeningShowsTheBarAndDoneCancel) {
    auto s = open();
    EXPECT_TRUE(s->bottomBar()->isHidden());
    EXPECT_FALSE(s->colorBrightContrastBottomBar()->isHidden());
    EXPECT_EQ((std::vector<bool>{false, false, false}), panels(*s));
    EXPECT_FALSE(s->doneBtn()->isHidden());
    EXPECT_FALSE(s->cancelPropertyBtn()->isHidden());
    EXPECT_TRUE(s->saveBtn()->isHidden());
    EXPECT_TRUE(s->cancelBtn()->isHidden());
    // Items centred with 20 points between them on a phone.
    auto items = s->colorBrightContrastBottomBar()->itemsAtPosition(1);
    ASSERT_EQ(3u, items.size());
    EXPECT_NEAR(20, items[1]->frame().minX() - items[0]->frame().maxX(), 1e-9);
    // The colour panel is 58 points high and sits directly on the adjust bar: its lower edge is
    // the bar's upper edge.
    EXPECT_NEAR(58, s->colorSettingBottomBar()->frame().height(), 1e-9);
    EXPECT_NEAR(s->colorBrightContrastBottomBar()->frame().minY(),
                s->colorSettingBottomBar()->frame().maxY(), 1e-9);
    // Markers 1.5 points up and left of their items.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(s->colorItems()[i]->frame().minX() - 1.5, s->colorMarkers()[i]->frame().minX(),
                    1e-9);
        EXPECT_NEAR(s->colorItems()[i]->frame().minY() - 1.5, s->colorMarkers()[i]->frame().minY(),
                    1e-9);
    }
    // The result tells whether the call changed anything: the first call hides the open bar, the
    // second finds it hidden already.
    EXPECT_TRUE(s->setColorBrightContrastBottomBarHidden());
    EXPECT_FALSE(s->setColorBrightContrastBottomBarHidden());
}

TEST_F(AdjustMode, OnePanelAtATime) {
    auto s = open();
    struct Step {
        std::shared_ptr<vp::QDItem> item;
        std::vector<bool> shown;
        std::vector<bool> selected;  // colour, brightness, contrast items
    };
    // The steps share one screen, so each starts from the state the step before left. Tapping the
    // item of the open panel closes it; tapping another item switches straight over, as from
    // colour to brightness, with no closing tap between.
    const Step steps[] = {
        {s->changeColorItem(), {true, false, false}, {true, false, false}},
        {s->changeColorItem(), {false, false, false}, {false, false, false}},
        {s->changeColorItem(), {true, false, false}, {true, false, false}},
        {s->changeBrightnessItem(), {false, true, false}, {false, true, false}},
        {s->changeContrastItem(), {false, false, true}, {false, false, true}},
        {s->changeContrastItem(), {false, false, false}, {false, false, false}},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(steps[i].item->tap());
        EXPECT_EQ(steps[i].shown, panels(*s));
        EXPECT_EQ(steps[i].selected, (std::vector<bool>{s->changeColorItem()->isSelected(),
                                                        s->changeBrightnessItem()->isSelected(),
                                                        s->changeContrastItem()->isSelected()}));
    }
}

TEST_F(AdjustMode, ColourTapSetsModeHudPreviewAndMarker) {
    auto s = open();
    s->changeColorItem()->tap();
    // Indexed by the item's position, not by mode. The last two are crossed: item 2 sets mode 3
    // and item 3 sets mode 2.
    const int modes[] = {0, 1, 3, 2};
    // Item 0 is left out because its mode is the one in force at opening. In this order each tap
    // changes the mode left by the tap before.
    for (size_t i : {2u, 3u, 1u}) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(s->colorItems()[i]->tap());
        EXPECT_EQ(modes[i], s->imageProcessor()->colorMode());
        // Must be read before the wait below: the HUD stands just while the preview is being
        // computed and is gone once it arrives.
        EXPECT_NE(nullptr, vp::HUD::current(s->view()));
        ASSERT_TRUE(waitForPreview(*s));
        EXPECT_EQ(nullptr, vp::HUD::current(s->view()));
        // Just the tapped item's marker may show. For item 2 the hidden flags are true, true,
        // false, true.
        for (size_t m = 0; m < 4; ++m) EXPECT_EQ(m != i, s->colorMarkers()[m]->isHidden());
        // A tap leaves the items' own selection alone.
        EXPECT_TRUE(s->colorItems()[0]->isSelected());
    }
    EXPECT_TRUE(s->isChanged());
}

TEST_F(AdjustMode, SliderLevelsTruncateTowardZero) {
    auto s = open();
    s->changeBrightnessItem()->tap();
    // The rows tell truncation from its neighbours: rounding would turn 4.99 into 5, and rounding
    // down would turn -0.99 into -1 and -4.99 into -5. The whole values 5 and -5 must pass
    // unchanged.
    const struct {
        float value;
        int level;
    } rows[] = {{0.99f, 0}, {-0.99f, 0}, {4.99f, 4}, {-4.99f, -4}, {5, 5}, {-5, -5}, {2.7f, 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        drag(s->brightnessSliderBar(), row.value);
        EXPECT_EQ(row.level, s->imageProcessor()->brightnessLevel());
        // The contrast panel is hidden here, as brightness was opened; its slider is driven
        // directly and still sets its level.
        drag(s->constrastSliderBar(), row.value);
        EXPECT_EQ(row.level, s->imageProcessor()->contrastLevel());
        // Slider previews come without the HUD.
        EXPECT_EQ(nullptr, vp::HUD::current(s->view()));
    }
    // The label is made from the untruncated value: 2.7 / 5 = 0.54, whereas the level 2 would give
    // 0.40. The carriage return belongs to the expected title.
    drag(s->brightnessSliderBar(), 2.7f);
    EXPECT_EQ("0.54\r", *s->brightnessSliderBar().sliderValueView().titleForState(0));
    ASSERT_TRUE(waitForPreview(*s));
}

TEST_F(AdjustMode, DoneAcceptsAndReopensThere) {
    auto s = open();
    s->changeColorItem()->tap();
    s->colorItems()[2]->tap();  // mode 3
    ASSERT_TRUE(waitForPreview(*s));
    drag(s->brightnessSliderBar(), 3.4f);
    ASSERT_TRUE(waitForPreview(*s));
    // Taken after both previews, so it holds the colour mode and the brightness together; Done
    // must accept exactly this picture.
    const auto shown = s->contentView()->editImage();
    ASSERT_TRUE(s->doneBtn()->tap());
    EXPECT_EQ(vp::Utility::localizedString("kSave"), *s->saveBtn()->titleForState(0));
    EXPECT_FALSE(s->bottomBar()->isHidden());
    EXPECT_TRUE(s->colorBrightContrastBottomBar()->isHidden());
    EXPECT_EQ(3, s->orignalColorMode());
    // The slider's own value is accepted, not the whole level 3 it truncates to. That is what lets
    // the slider return to 3.4 at the next opening.
    EXPECT_FLOAT_EQ(3.4f, s->orignalBrightnessLevel());
    EXPECT_TRUE(s->orignalImage() == shown);
    EXPECT_NE(nullptr, root_->presentedViewController());  // stays

    ASSERT_TRUE(s->modelBtn()->tap());
    // On reopening, the item's selection as well as its marker is set from the accepted mode: mode
    // 3 belongs to item 2.
    EXPECT_TRUE(s->colorItems()[2]->isSelected());
    for (size_t m = 0; m < 4; ++m) EXPECT_EQ(m != 2, s->colorMarkers()[m]->isHidden());
    EXPECT_FLOAT_EQ(3.4f, s->brightnessSliderBar().currentValue());
}

TEST_F(AdjustMode, CancelRestoresWithoutPreview) {
    auto s = open();
    // The picture from before any change, kept to compare with what Cancel puts back.
    const auto accepted = s->contentView()->editImage();
    s->changeColorItem()->tap();
    s->colorItems()[3]->tap();  // grey
    ASSERT_TRUE(waitForPreview(*s));
    drag(s->constrastSliderBar(), -3.5f);
    ASSERT_TRUE(waitForPreview(*s));
    ASSERT_TRUE(s->cancelPropertyBtn()->tap());
    // Mode 2 and level -3 were in force until the tap. They are checked without any wait, because
    // Cancel must reset them at once.
    EXPECT_EQ(0, s->imageProcessor()->colorMode());
    EXPECT_EQ(0, s->imageProcessor()->contrastLevel());
    // Nothing may be computing right after Cancel: the accepted picture is put back as it was
    // kept, not made again from the reset levels.
    EXPECT_FALSE(s->imageProcessor()->isComputing());
    EXPECT_TRUE(s->contentView()->editImage() == accepted);
    EXPECT_NE(nullptr, root_->presentedViewController());
    // The sliders come back at the next opening.
    s->modelBtnClick();
    EXPECT_FLOAT_EQ(0, s->constrastSliderBar().currentValue());
    EXPECT_FALSE(s->colorMarkers()[0]->isHidden());
}

// Cancel after a turn shows the turned picture: opening takes what is shown.
TEST_F(AdjustMode, CancelAfterRotationKeepsTheTurnedPicture) {
    // The open() helper is not used because the turn has to happen before the adjust mode is
    // entered.
    auto s = Screen::initWithImage(pictureOf(200, 300), true, core_.get());
    present(s);
    s->rotateBtnClick();
    ASSERT_TRUE(waitForPreview(*s));
    const auto turned = s->contentView()->editImage();
    // The upright source has become wider than high, so the turn really reached the shown picture
    // before it is used as the reference.
    EXPECT_GT(turned.platformImage().width(), turned.platformImage().height());
    s->modelBtnClick();
    s->changeColorItem()->tap();
    s->colorItems()[1]->tap();
    ASSERT_TRUE(waitForPreview(*s));
    // In adjust mode this goes back to the picture shown at opening, which is the turned one, and
    // not to the picture the screen was built with.
    s->cancelBtnClick();
    EXPECT_TRUE(s->contentView()->editImage() == turned);
}

// The adjust items' selected images and the colour markers are tinted with
// the theme's primary colour, and follow it when the look changes.
TEST_F(AdjustMode, ItemsAndMarkersFollowTheThemesPrimaryColour) {
    auto s = open();
    ASSERT_EQ(4u, s->colorMarkers().size());
    for (auto style : {vp::ThemeStyle::Dark, vp::ThemeStyle::Light}) {
        SCOPED_TRACE(static_cast<int>(style));
        // The style changes while the screen is up, so tints fixed at construction would fail.
        // Whatever look the test starts in, the second round is a real change.
        vp::Theme::setStyle(style);
        const auto primary = vp::Theme::primaryColor();
        for (const auto* item : {s->changeColorItem().get(), s->changeBrightnessItem().get(),
                                 s->changeContrastItem().get()}) {
            EXPECT_EQ(primary, item->imageForState(paperon::platform::ui::StateSelected).tint());
            // The normal image must carry no tint at all, so the primary colour marks the selected
            // state alone.
            EXPECT_EQ(std::nullopt, item->imageForState(paperon::platform::ui::StateNormal).tint());
        }
        for (const auto& marker : s->colorMarkers()) EXPECT_EQ(primary, marker->image().tint());
    }
}

}  // namespace

}  // namespace adjust_mode_test
