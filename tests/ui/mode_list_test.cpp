// The mode list over a real image processor: three collapsed headers, the
// colour rows and the modes they set, the sliders and the levels they set,
// the height the list gains and loses as sections open and close and as a
// phone turns, and the layout of headers and rows.
#include <gtest/gtest.h>

#include <future>
#include <opencv2/core.hpp>

#include "../app/app_test_support.h"
#include "../app/image_processor_test_support.h"
#include "app/Device.h"
#include "app/KVImageProcessor.h"
#include "platform/DeviceFacts.h"
#include "platform/ui/Window.h"
#include "platform/vp/HUD.h"
#include "platform/vp/Theme.h"
#include "screens_test_support.h"
#include "ui/processing/KVModeList.h"

namespace {

using Kelvane::Mobile::App::iOSDevice;
using Kelvane::Mobile::App::KVImageProcessor;
using Kelvane::Mobile::App::KVImageProcessorDelegate;
using Kelvane::Mobile::App::Priority0;
using Kelvane::Mobile::UI::KVModeList;
using Kelvane::Mobile::UI::KVModeListCell;
using Kelvane::Mobile::UI::KVModeListHearderView;
using paperon::platform::PlatformImage;
using paperon::test::app::PlatformMainLoop;
using paperon::test::app::TestCore;
namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;

// Counts the previews delivered. The result callback is left empty so that a finished result image
// cannot disturb the count.
class Previews : public KVImageProcessorDelegate {
  public:
    void imageProcessorDidFinishComputingPreviewImage(KVImageProcessor&,
                                                      PlatformImage const&) override {
        ++previews;
    }
    void imageProcessorDidFinishComputingResultImage(KVImageProcessor&,
                                                     PlatformImage const&) override {}
    int previews = 0;
};

// Puts a real processor and list on a plain 375 by 667 view. Tests act through headers, rows and
// sliders, then compare the processor's state, the preview count and the list's height.
class ModeList : public paperon::test::KitTest {
  protected:
    // Members with initialisers, the list and the screen among them, exist before this body runs.
    // The device facts are replaced before the core is built, and the core before the processor
    // that is given a pointer to it.
    ModeList() {
        paperon::platform::DeviceFacts::setOverride(paperon::platform::DeviceFacts());
        core_ = std::make_unique<TestCore>(std::make_unique<iOSDevice>(), queue_);
        // cv::Mat takes rows before columns, so this is an image 40 pixels wide and 30 high in one
        // flat colour.
        cv::Mat pixels(30, 40, CV_8UC3, cv::Scalar(40, 160, 220));
        processor_ = KVImageProcessor::initWithImage(
            PlatformImage(pixels, paperon::platform::ColorModel::RGB), core_.get());
        processor_->setDelegate(previews_);
        // The tests look for the loading HUD on screen_, the list's parent, so the list has to be
        // attached to it.
        screen_->addSubview(list_);
        list_->setImageProcessor(processor_);
    }
    // Pending work is finished first, while the list and processor still exist. The processor then
    // goes before the core whose raw pointer it was given, and the global device facts are
    // restored last.
    ~ModeList() override {
        settle();
        list_.reset();
        processor_.reset();
        core_.reset();
        paperon::platform::DeviceFacts::setOverride(std::nullopt);
    }

    // Every preview asked for so far has reached the delegate.
    void settle() {
        // Each round waits until the task queue reaches a marker, then drains the main queue on
        // this thread. Drained work may enqueue more, hence several rounds. The marker refers to a
        // local promise, so get() must return before the round ends.
        for (int round = 0; round < 3; ++round) {
            std::promise<void> reached;
            core_->taskQueue()->enqueue([&] { reached.set_value(); }, Priority0);
            reached.get_future().get();
            queue_.drain();
        }
    }
    // The result is null for a section without a header view, such as section 0, so callers must
    // ask for 1 to 3 before they dereference it.
    KVModeListHearderView* header(int section) {
        return dynamic_cast<KVModeListHearderView*>(list_->headerView(section));
    }
    KVModeListCell* row(int section, int r) {
        return dynamic_cast<KVModeListCell*>(list_->cellForRow({section, r}));
    }
    // A failed ASSERT in a helper leaves the helper alone; the calling test carries on with its
    // next line.
    void toggle(int section) { ASSERT_TRUE(header(section)->flexibleBtn().tap()); }
    std::vector<int> rows() {
        std::vector<int> counts;
        for (int s = 0; s < list_->numberOfSections(); ++s)
            counts.push_back(list_->numberOfRows(s));
        return counts;
    }
    // Rows whose mark shows.
    std::vector<int> marked() {
        std::vector<int> found;
        for (int r = 0; r < list_->numberOfRows(1); ++r)
            if (!row(1, r)->selectIcon()->isHidden()) found.push_back(r);
        return found;
    }
    double height() { return list_->frame().height(); }

    PlatformMainLoop loop_;
    std::unique_ptr<TestCore> core_;
    std::shared_ptr<KVImageProcessor> processor_;
    std::shared_ptr<Previews> previews_ = std::make_shared<Previews>();
    std::shared_ptr<ui::View> screen_ = std::make_shared<ui::View>(ui::Rect(0, 0, 375, 667));
    // The starting height of 200 is the base of the height sums in the tests below.
    std::shared_ptr<KVModeList> list_ = KVModeList::initWithFrame({0, 400, 375, 200});
};

TEST_F(ModeList, ANewListShowsThreeHeadersAndNoRows) {
    EXPECT_EQ(ui::Color::black().withAlpha(0.6), list_->backgroundColor());
    EXPECT_FALSE(list_->separatorsShown);
    EXPECT_DOUBLE_EQ(44, list_->rowHeight);
    EXPECT_DOUBLE_EQ(60, list_->sectionHeaderHeight);
    // There are four sections but three status entries: entry 0 belongs to section 1, since
    // section 0 has no rows, no header view and a height of 1.
    EXPECT_EQ((std::vector<int>{0, 0, 0}), list_->listFlexibleStatus());
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), rows());
    EXPECT_EQ(nullptr, list_->headerView(0));
    EXPECT_EQ(std::optional<double>(1), list_->heightForHeader(*list_, 0));
    const char* titles[] = {"Colour", "Brightness", "Contrast"};
    for (int s = 1; s <= 3; ++s) {
        ASSERT_NE(nullptr, header(s)) << s;
        EXPECT_EQ(titles[s - 1], header(s)->titleLabel().text().value_or("")) << s;
        EXPECT_EQ(std::optional<double>(60), list_->heightForHeader(*list_, s));
        EXPECT_FALSE(header(s)->flexibleBtn().isSelected());
    }
}

TEST_F(ModeList, ColourRowsShowTheModesAndMarkTheProcessorsOwn) {
    toggle(1);
    EXPECT_EQ((std::vector<int>{0, 4, 0, 0}), rows());
    EXPECT_EQ((std::vector<int>{1, 0, 0}), list_->listFlexibleStatus());
    EXPECT_TRUE(header(1)->flexibleBtn().isSelected());
    const char* titles[] = {"Photo", "Colour", "Black and white", "Greyscale"};
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(KVModeListCell::kTypeTitle, row(1, r)->type());
        EXPECT_EQ(titles[r], row(1, r)->titleLabel()->text().value_or("")) << r;
        EXPECT_DOUBLE_EQ(44, list_->rectForRow({1, r}).height());
    }
    EXPECT_EQ((std::vector<int>{1}), marked()) << "mode 0 is the second row";
    // The mode is set on the processor directly and not by a tap, so the list is reloaded before
    // its marks are read. Mode 3 is the third row.
    processor_->setColorMode(3);
    list_->reloadData();
    EXPECT_EQ((std::vector<int>{2}), marked());
}

TEST_F(ModeList, TappingAColourRowSetsItsModeAndAsksForAPreview) {
    toggle(1);
    // Rows and modes are numbered differently: row 0 sets mode 1, row 1 mode 0, row 2 mode 3 and
    // row 3 mode 2.
    const int modes[] = {1, 0, 3, 2};
    for (int r = 0; r < 4; ++r) {
        // The HUD of the previous pass is cleared, so one found after the tap must come from this
        // tap.
        vp::HUD::hideLoading(*screen_);
        const int before = previews_->previews;
        ASSERT_TRUE(list_->tapRow({1, r}));
        EXPECT_EQ(modes[r], processor_->colorMode()) << "row " << r;
        ASSERT_NE(nullptr, vp::HUD::current(*screen_)) << "row " << r;
        EXPECT_TRUE(vp::HUD::current(*screen_)->isLoading());
        // Checked before settle(), because the mark has to move at once and not wait for the
        // preview.
        EXPECT_EQ((std::vector<int>{r}), marked());
        settle();
        EXPECT_EQ(before + 1, previews_->previews) << "row " << r;
    }
}

TEST_F(ModeList, TapsOutsideTheColourSectionDoNothing) {
    toggle(2);
    // A mode other than the default 0 makes an unwanted change visible. The tap below is
    // delivered, yet it must neither alter the mode nor start a computation.
    processor_->setColorMode(3);
    ASSERT_TRUE(list_->tapRow({2, 0}));
    EXPECT_EQ(3, processor_->colorMode());
    EXPECT_EQ(nullptr, vp::HUD::current(*screen_));
    EXPECT_FALSE(processor_->isComputing());
}

TEST_F(ModeList, SlidersSetLevelsTruncatedTowardZero) {
    // The levels are set before the sections open, so the sliders must pick up their starting
    // values, 3 and -2, from the processor.
    processor_->setBrightnessLevel(3);
    processor_->setContrastLevel(-2);
    toggle(2);
    toggle(3);
    EXPECT_EQ((std::vector<int>{0, 0, 1, 1}), rows());
    ui::Slider* brightness = row(2, 0)->sliderView();
    ui::Slider* contrast = row(3, 0)->sliderView();
    ASSERT_TRUE(brightness && contrast);
    EXPECT_DOUBLE_EQ(-4, brightness->minimumValue());
    EXPECT_DOUBLE_EQ(5, brightness->maximumValue());
    EXPECT_DOUBLE_EQ(3, brightness->value());
    EXPECT_DOUBLE_EQ(-2, contrast->value());

    // -0.5 gives 0 and -3.9 gives -3, where rounding down would give -1 and -4. The drag to -9 is
    // stopped at the slider's minimum, so the level becomes -4.
    const std::pair<double, int> drags[] = {{2.7, 2}, {-0.5, 0}, {-3.9, -3}, {5, 5}, {-9, -4}};
    for (auto [to, level] : drags) {
        const int before = previews_->previews;
        ASSERT_TRUE(brightness->slideTo(to, 1));
        EXPECT_EQ(level, processor_->brightnessLevel()) << "to " << to;
        EXPECT_EQ(-2, processor_->contrastLevel());
        settle();
        EXPECT_EQ(before + 1, previews_->previews) << "to " << to;
    }
    ASSERT_TRUE(contrast->slideTo(1.2, 1));
    EXPECT_EQ(1, processor_->contrastLevel());
    // Still the level of the last brightness drag: the contrast slider must leave it alone.
    EXPECT_EQ(-4, processor_->brightnessLevel());
}

TEST_F(ModeList, OpeningAndClosingChangesTheHeightByTheRows) {
    toggle(1);
    // Four colour rows of 44 points make 176; a slider section has one row and adds 44.
    EXPECT_DOUBLE_EQ(200 + 176, height());
    toggle(2);
    EXPECT_DOUBLE_EQ(200 + 176 + 44, height());
    // Closing takes off the rows of this section alone, so the 44 points of the open brightness
    // section remain.
    toggle(1);
    EXPECT_DOUBLE_EQ(200 + 44, height());
    toggle(2);
    EXPECT_DOUBLE_EQ(200, height());
    EXPECT_EQ(400, list_->frame().minY());
}

TEST_F(ModeList, TheHeightIsTheOneRememberedWhenTheHeaderWasMade) {
    list_->setFrame({0, 400, 375, 300});  // after the headers were made
    // The sum starts from the remembered 200 and not from the current 300, so the result is 244
    // rather than 344.
    toggle(3);
    EXPECT_DOUBLE_EQ(200 + 44, height());
}

TEST_F(ModeList, APhoneInLandscapeKeepsTheHeightForColourAndTurningAdjustsIt) {
    // Orientations 3 and 4 are the two landscape sides and 1 is upright.
    ASSERT_TRUE(app_->rotateInterface(3));
    list_->reloadData();
    toggle(1);
    EXPECT_EQ(1, list_->listFlexibleStatus()[0]);
    // The section is open, as its status shows, but its 176 points are not added while the phone
    // lies on its side.
    EXPECT_DOUBLE_EQ(200, height());
    toggle(2);
    EXPECT_DOUBLE_EQ(244, height()) << "only the colour section keeps the height";

    list_->willRotateToInterfaceOrientation(1, 0.3);
    ASSERT_TRUE(app_->rotateInterface(1));
    // The argument is the orientation just left, so the interface must already have turned. Going
    // from landscape to upright adds the 176 points held back: 244 becomes 420.
    list_->didRotateFromInterfaceOrientation(3);
    EXPECT_DOUBLE_EQ(244 + 176, height());
    ASSERT_TRUE(app_->rotateInterface(4));
    // Turning back to landscape takes the same 176 points off again.
    list_->didRotateFromInterfaceOrientation(1);
    EXPECT_DOUBLE_EQ(244, height());
    // Between two landscape sides nothing changes.
    ASSERT_TRUE(app_->rotateInterface(3));
    list_->didRotateFromInterfaceOrientation(4);
    EXPECT_DOUBLE_EQ(244, height());
}

TEST_F(ModeList, TurningWithColourClosedOrOffAPhoneChangesNothing) {
    toggle(2);
    ASSERT_TRUE(app_->rotateInterface(3));
    // With colour closed there are no 176 points to remove, so the turn to landscape must leave
    // 244 as it is.
    list_->didRotateFromInterfaceOrientation(1);
    EXPECT_DOUBLE_EQ(244, height());

    app_->setScreen(ui::Screen::pad());
    ASSERT_TRUE(app_->rotateInterface(4));
    list_->reloadData();
    toggle(1);
    EXPECT_DOUBLE_EQ(244 + 176, height()) << "a pad in landscape adds the rows";
    // The pad already counted the colour rows while in landscape; adding them again on this turn
    // would give 596.
    ASSERT_TRUE(app_->rotateInterface(1));
    list_->didRotateFromInterfaceOrientation(4);
    EXPECT_DOUBLE_EQ(244 + 176, height());
}

TEST_F(ModeList, HeadersAndRowsFollowTheIdiomsNumbers) {
    toggle(1);
    toggle(2);
    list_->layoutIfNeeded();
    KVModeListHearderView* top = header(1);
    top->layoutIfNeeded();
    // For a width of 375 this comes to 0.1875 + 13 = 13.1875.
    EXPECT_DOUBLE_EQ(375 / 2.0 * 0.001 + 13, top->titleLabel().frame().minX());
    // The button starts at 322 and, being 40 high in a header of 60, has 10 points above and
    // below.
    EXPECT_EQ(ui::Rect(375 - 13 - 40, 10, 40, 40), top->flexibleBtn().frame());
    // The divider is 371.25 wide with 1.875 on either side, and fills the last point of the
    // 60-point header.
    EXPECT_EQ(ui::Rect((375 - 375 * 0.99) / 2, 59, 375 * 0.99, 1), top->divider().frame());
    EXPECT_EQ(vp::Theme::colorWithHexString("0xe6e6e6").withAlpha(0.6),
              top->divider().backgroundColor());
    EXPECT_EQ(ui::Color::white(1), top->titleLabel().textColor());

    KVModeListCell* title = row(1, 0);
    title->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(375 / 2.0 * 0.001 + 23, title->titleLabel()->frame().minX());
    // The mark starts at 336, and (44 - 26) / 2 = 9 centres it in the row.
    EXPECT_EQ(ui::Rect(375 - 13 - 26, 9, 26, 26), title->selectIcon()->frame());
    EXPECT_EQ(ui::Color::black().withAlpha(0.6), title->backgroundColor());
    KVModeListCell* slider = row(2, 0);
    slider->layoutIfNeeded();
    EXPECT_EQ(ui::Rect(375 * 0.1, 0, 375 * 0.8, 44), slider->sliderView()->frame());

    // The style is global, so it is reset at the end of the test. A failed EXPECT does not leave
    // the test, so the reset is still reached.
    vp::Theme::setStyle(vp::ThemeStyle::Dark);
    EXPECT_EQ(vp::Theme::colorWithHexString("0x2c2c2e").withAlpha(0.6),
              top->divider().backgroundColor());
    vp::Theme::reset();
}

TEST_F(ModeList, OnANotchedPhoneTheHeaderKeepsClearOfTheSideInsets) {
    // 812 x 375 points at scale 3: the 1125 x 2436 pixel screen, turned.
    const ui::Screen notched{{812, 375}, 3, ui::Idiom::Phone, {0, 44, 21, 44}};
    // Same size and insets as the first screen, but at scale 2 it has 1624 x 750 pixels. The
    // insets alone must therefore not make the header move.
    const ui::Screen plain{{812, 375}, 2, ui::Idiom::Phone, {0, 44, 21, 44}};
    for (const ui::Screen& screen : {notched, plain}) {
        app_->setScreen(screen);
        auto header = KVModeListHearderView::init();
        header->setFrame({0, 0, 812, 60});
        app_->keyWindow().addSubview(header);
        header->layoutIfNeeded();
        const bool isNotched = screen.scale == 3;
        // On the notched screen the button starts at 812 - 13 - 44 - 24 = 731 and 18 down; on the
        // plain one at 759 and 10 down.
        const double inset = isNotched ? 44 : 0, button = isNotched ? 24 : 40;
        EXPECT_NEAR(812 / 2.0 * 0.001 + 13 + inset, header->titleLabel().frame().minX(), 1e-9);
        EXPECT_EQ(ui::Rect(812 - 13 - inset - button, 30 - button / 2, button, button),
                  header->flexibleBtn().frame());
        header->removeFromSuperview();
    }
}

TEST_F(ModeList, AGoneListIgnoresItsOldHeadersAndSliders) {
    toggle(2);
    // These references keep the header and the cell alive after the list is gone, as an animation
    // or a pending touch might. The cell must also outlive the raw slider pointer taken from it.
    auto keptHeader = list_->headerView(2)->shared_from_this();
    auto keptCell = row(2, 0)->shared_from_this();
    auto* slider = static_cast<KVModeListCell&>(*keptCell).sliderView();
    // The screen owns the list too, so both this reference and list_ must go before the list is
    // destroyed.
    screen_->subviews().front()->removeFromSuperview();
    list_.reset();
    // The controls still accept input, but their handlers must notice that the list is gone; one
    // that kept a plain pointer would reach freed memory. The brightness level stays at its
    // initial 0.
    EXPECT_TRUE(static_cast<KVModeListHearderView&>(*keptHeader).flexibleBtn().tap());
    EXPECT_TRUE(slider->slideTo(3, 1));
    EXPECT_EQ(0, processor_->brightnessLevel());
}

}  // namespace
