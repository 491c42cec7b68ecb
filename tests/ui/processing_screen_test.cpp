// The page processing screen driven by taps: set-up, Back/Cancel/Save, the
// result handed back (a PNG round trip that keeps the page's resolution),
// rotate, crop answers and replace. The processor runs on a core whose main
// calls go to the test's queue.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "app/AppCore.h"
#include "platform/CameraAuthorization.h"
#include "platform/DeviceFacts.h"
#include "platform/SystemLog.h"
#include "platform/ui/AlertController.h"
#include "platform/vp/HUD.h"
#include "platform/vp/Theme.h"
#include "platform/vp/Utility.h"
#include "processing_screen_support.h"
#include "ui/capture/KVCanmeraViewControllerNew.h"

namespace processing_screen_test {

namespace {

using paperon::test::ProcessingScreenTest;
using Screen = Kelvane::Mobile::UI::KVImageProcessViewControllerNew;
namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;
using vp::Utility;

// Presentation is left until halfway on purpose: the first group of checks needs only
// initWithImage, so the processor, page format and slider values must already stand while no view
// is loaded. The checks after present() cover what loading adds, which is button titles, enabled
// state and which bars show.
TEST_F(ProcessingScreenTest, SetUpBeforeTheViewAndAtLoad) {
    auto picture = pictureOf(1240, 1754);
    auto screen = Screen::initWithImage(picture, true, core_.get());
    EXPECT_FALSE(screen->isViewLoaded());
    ASSERT_TRUE(screen->imageProcessor());
    // 1240 x 1754 pixels at 150 dpi is A4.
    ASSERT_TRUE(screen->pageFormat());
    // 1240 / 150 * 25.4 is 209.97 mm and 1754 / 150 * 25.4 is 297.01 mm, yet the format must come
    // out as the whole 210 x 297.
    EXPECT_EQ(210, screen->pageFormat()->width());
    EXPECT_EQ(297, screen->pageFormat()->height());
    EXPECT_FLOAT_EQ(0, screen->brightnessSliderBar().currentValue());
    // The slider titles end in a carriage return, which is part of the compared text. Brightness
    // rests at 0.00 and contrast at 1.00, their neutral values.
    EXPECT_EQ("0.00\r", *screen->brightnessSliderBar().sliderValueView().titleForState(0));
    EXPECT_EQ("1.00\r", *screen->constrastSliderBar().sliderValueView().titleForState(0));
    EXPECT_EQ(0, screen->orignalColorMode());

    present(screen);
    // Loading the view must not count as a change: with nothing changed the left button reads Back
    // rather than Cancel and Save stays disabled.
    EXPECT_FALSE(screen->isChanged());
    EXPECT_EQ(Utility::localizedString("kBack"), *screen->cancelBtn()->titleForState(0));
    EXPECT_FALSE(screen->saveBtn()->isEnabled());
    EXPECT_TRUE(screen->cancelPropertyBtn()->isHidden());
    EXPECT_TRUE(screen->doneBtn()->isHidden());
    EXPECT_FALSE(screen->bottomBar()->isHidden());
    EXPECT_TRUE(screen->colorBrightContrastBottomBar()->isHidden());
}

// The limit is strict: 599999999 bytes gives low resolution previews and 600000000 does not. The
// screen is never presented, so the choice has to be made while initWithImage sets up the
// processor.
TEST_F(ProcessingScreenTest, LowMemoryGivesLowResolutionPreviews) {
    for (uint64_t memory : {uint64_t{599999999}, uint64_t{600000000}}) {
        paperon::platform::DeviceFacts facts;
        facts.physicalMemoryBytes = memory;
        // This replaces the large memory figure the fixture sets, and must come before
        // initWithImage. The fixture's destructor clears the override, so other tests don't see
        // it.
        paperon::platform::DeviceFacts::setOverride(facts);
        auto screen = Screen::initWithImage(pictureOf(200, 300), true, core_.get());
        EXPECT_EQ(memory < 600000000, screen->imageProcessor()->computeLowResPreview()) << memory;
    }
}

// The second argument of initWithImage tells the screen how it was opened: true for presented,
// false for pushed. Back has to undo the matching one, so both ways out are tried, and neither may
// call the delegate.
TEST_F(ProcessingScreenTest, BackLeavesWithoutDelegateCall) {
    auto presented = Screen::initWithImage(pictureOf(200, 300), true, core_.get());
    present(presented);
    EXPECT_TRUE(presented->cancelBtn()->tap());
    advance(1000);
    EXPECT_EQ(nullptr, root_->presentedViewController());
    EXPECT_EQ(0, heard_.calls);

    auto pushed = Screen::initWithImage(pictureOf(200, 300), false, core_.get());
    auto nav = push(pushed);
    EXPECT_TRUE(pushed->cancelBtn()->tap());
    advance(1000);
    // One controller left means only the root that push() made is still on the stack.
    EXPECT_EQ(1u, nav->viewControllers().size());
    EXPECT_EQ(0, heard_.calls);
}

TEST_F(ProcessingScreenTest, UnchangedSaveLeavesThenSendsNil) {
    auto screen = Screen::initWithImage(pictureOf(200, 300), true, core_.get());
    present(screen);
    // A tap can't get through a disabled button, so the handler is called directly. Unlike Back,
    // this way out does tell the delegate, with a null result.
    screen->saveBtnClick();  // the disabled button normally rules this out
    advance(1000);
    EXPECT_EQ(nullptr, root_->presentedViewController());
    // hadResult is false from the start, so the count of one is what proves that a null result
    // really arrived.
    EXPECT_EQ(1, heard_.calls);
    EXPECT_FALSE(heard_.hadResult);
}

TEST_F(ProcessingScreenTest, RotateFourTimesStillSavesAPageThatKeepsItsSize) {
    auto picture = pictureOf(620, 877, 150);
    auto screen = Screen::initWithImage(picture, true, core_.get());
    present(screen);
    // Each turn is awaited before the next. The wait notes the old picture only after the tap,
    // which works because the processor's main calls sit in the queue until the wait runs them.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(screen->rotationBtn()->tap());
        EXPECT_NE(nullptr, vp::HUD::current(screen->view()));
        ASSERT_TRUE(waitForPreview(*screen));
    }
    EXPECT_EQ(nullptr, vp::HUD::current(screen->view()));
    // Four turns bring the page back to portrait, but the screen still counts as changed: the flag
    // records that the user acted and isn't worked out by comparing pictures.
    EXPECT_TRUE(screen->isChanged());
    EXPECT_TRUE(screen->saveBtn()->isEnabled());
    EXPECT_EQ(Utility::localizedString("kCancel"), *screen->cancelBtn()->titleForState(0));
    ASSERT_TRUE(screen->saveBtn()->tap());
    EXPECT_NE(nullptr, vp::HUD::current(screen->view()));
    ASSERT_TRUE(waitForResult(*screen));
    EXPECT_EQ(nullptr, root_->presentedViewController());
    ASSERT_TRUE(heard_.hadResult);
    EXPECT_FALSE(heard_.result.empty());
    // A new picture, not the processor's, with the processed page's record.
    EXPECT_EQ(1, heard_.result.scale());
    EXPECT_TRUE(heard_.result.platformImage().hasMetaData());
    // 620 x 877 pixels at 150 dpi is A6: the page still prints at A6, not at
    // the size a default 300 dpi would give.
    const auto& page = heard_.result.platformImage();
    // 620 * 25.4 / 150 is 105.0 mm and 877 * 25.4 / 150 is 148.5 mm; at 300 dpi they would be half
    // that. The 2 mm of play allows for a whole-number resolution: at 149 dpi the same pixels
    // measure 105.7 x 149.5 mm.
    EXPECT_NEAR(105, page.width() * 25.4 / page.metaData().horizontalDpi, 2);
    EXPECT_NEAR(148, page.height() * 25.4 / page.metaData().verticalDpi, 2);
}

// The two resolutions differ, as do width and height, so swapped axes would show. PNG counts whole
// dots per metre, and 254 and 127 dpi are exactly 10000 and 5000 of them, so rounding can't blur
// the comparison.
TEST_F(ProcessingScreenTest, PngRoundTripKeepsTheRecordInANewPicture) {
    cv::Mat grey(40, 30, CV_8UC1, cv::Scalar(128));
    paperon::platform::PlatformImage page(grey, paperon::platform::ColorModel::Monochrome);
    page.setDpi(254, 127);
    page.setColorspace(3);
    auto back = Screen::pngRoundTrip(page);
    ASSERT_FALSE(back.empty());
    // Different pixel memory shows that the picture was decoded afresh and doesn't share the
    // page's buffer.
    EXPECT_NE(page.pixels().data, back.pixels().data);
    EXPECT_EQ(30, back.width());
    EXPECT_EQ(40, back.height());
    EXPECT_EQ(254, back.metaData().horizontalDpi);
    EXPECT_EQ(127, back.metaData().verticalDpi);
    EXPECT_EQ(3, back.metaData().colorspace);
}

// With no method to receive the result, a changed page is still computed and the HUD still goes
// away, but the screen doesn't close.
TEST_F(ProcessingScreenTest, WithoutResultMethodTheScreenStays) {
    auto screen = Screen::initWithImage(pictureOf(200, 300), true, core_.get());
    delegate_->processImageViewDidFinishWithResult = nullptr;
    present(screen);
    screen->rotateBtnClick();
    ASSERT_TRUE(waitForPreview(*screen));
    screen->saveBtnClick();
    // The wait also advances the clock after the HUD has gone, so a dismissal would have finished
    // by the check below and couldn't be missed.
    ASSERT_TRUE(waitForResult(*screen));
    EXPECT_EQ(screen.get(), root_->presentedViewController());
}

TEST_F(ProcessingScreenTest, PushedScreenPopsThenCallsTheDelegate) {
    auto screen = Screen::initWithImage(pictureOf(200, 300), false, core_.get());
    auto nav = push(screen);
    // The page has to be changed first, since saving an unchanged one hands back null and
    // hadResult would stay false.
    screen->rotateBtnClick();
    ASSERT_TRUE(waitForPreview(*screen));
    screen->saveBtnClick();
    ASSERT_TRUE(waitForResult(*screen));
    EXPECT_EQ(1u, nav->viewControllers().size());
    EXPECT_TRUE(heard_.hadResult);
}

TEST_F(ProcessingScreenTest, CropOpensOnceAndLateAnswersAreIgnored) {
    auto screen = Screen::initWithImage(pictureOf(200, 300), true, core_.get());
    present(screen);
    ASSERT_TRUE(screen->cropBtn()->tap());
    EXPECT_TRUE(screen->isCroping());
    auto* crop = screen->presentedViewController();
    ASSERT_NE(nullptr, crop);
    // A second request while the crop state is set must leave the first crop screen in place,
    // hence the same pointer below.
    screen->cropBtnClick();
    EXPECT_EQ(crop, screen->presentedViewController());
    // Cancelling clears the crop state, and that state decides whether an answer is accepted. The
    // next call therefore stands for an answer that arrives too late.
    screen->cancelCrop();
    EXPECT_FALSE(screen->isCroping());
    // An answer once the crop state is clear changes nothing.
    screen->cropViewChangedDetection({{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}}, 1, 1);
    EXPECT_EQ(nullptr, vp::HUD::current(screen->view()));
    EXPECT_FALSE(screen->isChanged());
}

TEST_F(ProcessingScreenTest, CropAnswerSetsCornersAndPreviews) {
    auto screen = Screen::initWithImage(pictureOf(400, 600), true, core_.get());
    present(screen);
    queue_.drain();
    screen->cropBtnClick();
    // The test answers in place of the crop screen. Given against a size of 1 x 1, the points are
    // fractions of the picture, a tenth in from each edge, in order from the top left clockwise.
    screen->cropViewChangedDetection({{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}}, 1, 1);
    EXPECT_FALSE(screen->isCroping());
    // The HUD must be up as soon as the answer is taken, before the queue has run anything of the
    // new preview.
    EXPECT_NE(nullptr, vp::HUD::current(screen->view()));
    ASSERT_TRUE(waitForPreview(*screen));
    auto detection = screen->imageProcessor()->detectionResult();
    ASSERT_TRUE(detection);
    ASSERT_EQ(4u, detection->points().size());
}

// A colour mode is chosen and confirmed first, so that the reset after the replacement has
// something to undo.
TEST_F(ProcessingScreenTest, ReplaceResetsProcessorImageAndSliders) {
    auto screen = Screen::initWithImage(pictureOf(200, 300), true, core_.get());
    present(screen);
    screen->modelBtnClick();
    screen->changeColorItem()->tap();
    ASSERT_TRUE(screen->colorItems()[2]->tap());  // black and white
    ASSERT_TRUE(waitForPreview(*screen));
    screen->saveBtnClick();  // Done
    // The item's index and the mode's number are different things: item 2 gives mode 3.
    EXPECT_EQ(3, screen->orignalColorMode());
    auto old = screen->imageProcessor();

    auto replacement = pictureOf(300, 200);
    screen->replaceWithImage(replacement.platformImage());
    EXPECT_NE(old, screen->imageProcessor());
    EXPECT_TRUE(screen->isChanged());
    EXPECT_TRUE(screen->saveBtn()->isEnabled());
    EXPECT_EQ(0, screen->orignalColorMode());
    // No queue run lies between the replacement and this check, so the new picture must be shown
    // at once, without waiting for a computed preview.
    EXPECT_EQ(300, screen->contentView()->editImage().platformImage().width());
    // The adjust bar is opened again to see that the selection and its marker went back to the
    // first item along with the mode.
    screen->modelBtnClick();
    EXPECT_TRUE(screen->colorItems()[0]->isSelected());
    EXPECT_FALSE(screen->colorMarkers()[0]->isHidden());
    EXPECT_TRUE(screen->colorMarkers()[2]->isHidden());
}

// Replace by the camera's video access: the camera opens in replace mode only
// once access is granted; otherwise the denial alert, and the page stays.
TEST_F(ProcessingScreenTest, ReplaceOpensTheCameraOnlyWithVideoAccess) {
    using paperon::platform::CameraAuthorization;
    using Status = paperon::platform::CameraAuthorizationStatus;
    using Kelvane::Mobile::UI::KVCanmeraViewControllerNew;
    // The answer field is what a request for access would return, and it counts only when the
    // status is NotDetermined. The other rows set it against the expected outcome, so a screen
    // that went by the answer instead of the status would fail.
    struct Row {
        const char* name;
        Status status;
        bool answer;
        bool opens;
    } rows[] = {
        {"authorised", Status::Authorized, false, true},
        {"not asked, granted", Status::NotDetermined, true, true},
        {"not asked, refused", Status::NotDetermined, false, false},
        {"denied", Status::Denied, true, false},
        {"restricted", Status::Restricted, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The authorisation state is shared by the whole process, so each row starts from a reset
        // and the test ends with one.
        CameraAuthorization::reset();
        CameraAuthorization::setStatusForVideo(row.status);
        CameraAuthorization::setRequestAnswer(row.answer);
        auto screen = Screen::initWithImage(pictureOf(200, 300), true, core_.get());
        // As the camera and edit screens open it.
        screen->setReplacingCamera(&KVCanmeraViewControllerNew::replacingCamera);
        present(screen);
        auto processor = screen->imageProcessor();

        ASSERT_TRUE(screen->replaceBtn()->tap());
        // The order matters: first the access request settles, then the queue runs what it posted,
        // then the clock finishes the presentation. Only after that is the presented controller
        // worth reading.
        CameraAuthorization::waitUntilIdle();
        queue_.drain();
        advance(1000);
        ui::ViewController* shown = screen->presentedViewController();
        ASSERT_NE(nullptr, shown);
        // Both casts are tried on the same controller; the one that doesn't fit gives null, and
        // the later steps use that to tell the cases apart.
        auto* camera = dynamic_cast<KVCanmeraViewControllerNew*>(shown);
        auto* alert = dynamic_cast<ui::AlertController*>(shown);
        if (row.opens) {
            ASSERT_NE(nullptr, camera);
            EXPECT_TRUE(camera->isOpenFromEditor());
            EXPECT_TRUE(camera->replaceCallBack());
            EXPECT_EQ(ui::PresentationStyle::FullScreen, camera->modalPresentationStyle());
        } else {
            ASSERT_NE(nullptr, alert);
            EXPECT_EQ(Utility::localizedString("kNotAllowTakePhoto"), alert->alertTitle());
            EXPECT_EQ(Utility::localizedString("kCAMERADenied"), alert->message());
            ASSERT_EQ(2u, alert->actions().size());
            EXPECT_EQ(Utility::localizedString("kGoSetting"), alert->actions()[1]->title);
            // The count runs on across the rows, so the check is for a rise of one and not for a
            // fixed number.
            const int opened = app_->settingsOpened();
            ASSERT_TRUE(alert->choose(1));
            advance(1000);
            EXPECT_EQ(opened + 1, app_->settingsOpened());
            EXPECT_EQ(nullptr, screen->presentedViewController());
        }
        // The page is untouched until a new picture comes back.
        EXPECT_EQ(processor, screen->imageProcessor());
        EXPECT_FALSE(screen->isChanged());
        if (camera) {
            // The block is called while the camera is still presented, because the raw pointer is
            // good only as long as the screen holds it.
            camera->replaceCallBack()(pictureOf(300, 200).platformImage());
            EXPECT_NE(processor, screen->imageProcessor());
            EXPECT_TRUE(screen->isChanged());
        }
        // The window is emptied and the clock run on before the next row, so no dismissal from
        // this one is left under way.
        screen->dismiss(false);
        app_->keyWindow().setRootViewController(nullptr);
        advance(1000);
    }
    CameraAuthorization::reset();
}

// Opened by no screen that hands it a camera, the replace button opens
// nothing and leaves the page as it was.
TEST_F(ProcessingScreenTest, ReplaceWithoutAnOpenersCameraOpensNothing) {
    using paperon::platform::CameraAuthorization;
    using Status = paperon::platform::CameraAuthorizationStatus;
    CameraAuthorization::reset();
    // Access is granted so that the missing camera is the only reason left for nothing to open.
    CameraAuthorization::setStatusForVideo(Status::Authorized);
    auto screen = Screen::initWithImage(pictureOf(200, 300), true, core_.get());
    present(screen);
    auto processor = screen->imageProcessor();
    ASSERT_TRUE(screen->replaceBtn()->tap());
    CameraAuthorization::waitUntilIdle();
    queue_.drain();
    advance(1000);
    EXPECT_EQ(nullptr, screen->presentedViewController());
    EXPECT_EQ(processor, screen->imageProcessor());
    EXPECT_FALSE(screen->isChanged());
    screen->dismiss(false);
    app_->keyWindow().setRootViewController(nullptr);
    advance(1000);
    CameraAuthorization::reset();
}

// The bars and the picture by the layout's numbers, on a phone (compact
// scene) and on a pad (regular).
TEST_F(ProcessingScreenTest, BarsAndPictureStandByTheLayoutsNumbers) {
    // centreGap runs from the middle of the bar to the centres of rotate and crop, sideGap between
    // the edges of neighbours. On the phone, centres 60 apart with buttons 40 wide leave 20
    // between them, the same as sideGap; on the pad, 80 less 40 leaves 40. All four buttons are
    // thus evenly spaced.
    struct Row {
        const char* name;
        ui::Screen device;
        double centreGap, sideGap;
    } rows[] = {{"phone", ui::Screen::phone(), 30, 20}, {"pad", ui::Screen::pad(), 40, 40}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The device is set before the screen is made and presented, so that the layout is worked
        // out for its size.
        app_->setScreen(row.device);
        auto screen = Screen::initWithImage(pictureOf(200, 300), true, core_.get());
        present(screen);
        screen->view().layoutIfNeeded();
        const double width = row.device.size.width;

        const ui::Rect top = screen->topBar()->frame();
        EXPECT_EQ(width, top.width());
        // The ordinary and the property button of each side share one place, as only one of the
        // two is shown at a time. Hidden ones are laid out too, so their frames can be checked
        // here.
        for (const auto* b : {screen->cancelBtn().get(), screen->cancelPropertyBtn().get()}) {
            EXPECT_EQ(14, b->frame().minX());
            EXPECT_EQ(49, b->frame().height());
            EXPECT_NEAR(top.height() / 2, b->frame().midY(), 1e-9);
        }
        for (const auto* b : {screen->saveBtn().get(), screen->doneBtn().get()}) {
            EXPECT_EQ(width - 14, b->frame().maxX());
            EXPECT_EQ(49, b->frame().height());
        }

        const ui::Rect bottom = screen->bottomBar()->frame();
        EXPECT_EQ(width, bottom.width());
        EXPECT_EQ(row.device.size.height, bottom.maxY());
        const ui::Rect replace = screen->replaceBtn()->frame();
        const ui::Rect rotate = screen->rotationBtn()->frame();
        const ui::Rect crop = screen->cropBtn()->frame();
        const ui::Rect adjust = screen->modelBtn()->frame();
        for (const ui::Rect& f : {replace, rotate, crop, adjust}) {
            EXPECT_EQ((ui::Size{40, 40}), f.size);
            EXPECT_NEAR(bottom.height() / 2, f.midY(), 1e-9);
        }
        EXPECT_NEAR(width / 2 - row.centreGap, rotate.midX(), 1e-9);
        EXPECT_NEAR(width / 2 + row.centreGap, crop.midX(), 1e-9);
        EXPECT_NEAR(crop.maxX() + row.sideGap, adjust.minX(), 1e-9);
        EXPECT_NEAR(rotate.minX() - row.sideGap, replace.maxX(), 1e-9);

        // The picture's container runs from the top bar to 63 points above
        // the bottom bar; the zoomable area sits 10 in from its sides and 20
        // below its top.
        const ui::Rect container = screen->contentView()->superview()->frame();
        EXPECT_NEAR(top.maxY(), container.minY(), 1e-9);
        EXPECT_NEAR(bottom.minY() - 63, container.maxY(), 1e-9);
        const ui::Rect content = screen->contentView()->frame();
        // The width loses 20 for both sides, but the height loses only the 20 at the top, so the
        // area reaches down to the container's lower edge.
        EXPECT_EQ(ui::Rect(10, 20, container.width() - 20, container.height() - 20), content);
        app_->keyWindow().setRootViewController(nullptr);
        queue_.drain();
    }
}

TEST_F(ProcessingScreenTest, RotationLogsAndZoomTarget) {
    std::vector<std::string> lines;
    // The writer lambda captures nothing, so it finds this run's vector through a static pointer.
    static std::vector<std::string>* sink;
    sink = &lines;
    paperon::platform::setSystemLogWriter(
        [](int, const char* message) { sink->push_back(message); });
    auto screen = Screen::initWithImage(pictureOf(200, 300), true, core_.get());
    present(screen);
    screen->willRotateToInterfaceOrientation(3, 0.3);
    screen->didRotateFromInterfaceOrientation(1);
    // The writer is taken away before the checks, since the pointer leads to a local vector and a
    // message logged after the test would write to a dead object.
    paperon::platform::setSystemLogWriter(nullptr);
    // The writer was in place before the screen was made, so the exact match also shows that
    // set-up and presentation log nothing.
    EXPECT_EQ((std::vector<std::string>{"------will rotation-------", "------did rotation-------"}),
              lines);
    EXPECT_EQ(screen->contentView()->editImageView().get(),
              screen->viewForZooming(*screen->contentView()));
    EXPECT_TRUE(screen->prefersStatusBarHidden());
}

}  // namespace

}  // namespace processing_screen_test
