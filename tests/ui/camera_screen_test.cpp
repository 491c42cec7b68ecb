// The camera screen's set-up and controls, driven by taps on a stand-in
// camera: what the first start shows, stored settings (also read by a fresh
// defaults object from the same file), the host's switches, the page count
// and strip, torch, shooting mode and auto-detect, the buttons turning with
// the device, the tablet's split-screen cover, capture following the screen's
// appearance, and the live outline and hint over synthetic scenes and real
// receipt photos (the outline's quadrilateral against the true corners).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <sstream>

#include "app/AppCore.h"
#include "app/Device.h"
#include "platform/CameraDevice.h"
#include "platform/Defaults.h"
#include "platform/SystemLog.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/CapturePreviewHostLayer.h"
#include "platform/ui/Window.h"
#include "platform/vp/HUD.h"
#include "platform/vp/Preference.h"
#include "platform/vp/Theme.h"
#include "platform/vp/Utility.h"
#include "queue_app_core.h"
#include "scene/scene.h"
#include "screens_test_support.h"
#include "ui/KVDocumentSessionRename.h"
#include "ui/capture/KVCanmeraViewControllerNew.h"

namespace {

using Kelvane::Mobile::App::KVDocumentSession;
using Kelvane::Mobile::UI::KVCanmeraViewControllerNew;
using Kelvane::Mobile::UI::KVStatusLabelController;
namespace platform = paperon::platform;
namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;
using vp::Utility;
using Screen = KVCanmeraViewControllerNew;

using QueueCore = paperon::test::QueueAppCore;

// System-log lines written while a test runs.
std::mutex logMutex;
// Guarded by logMutex, as log lines can come from the camera's queue as well as from the test's
// own thread.
std::vector<std::string> logLines;
// Has the plain function form that setSystemLogWriter() takes, so it can reach only global state.
// The text is copied into the list at once, so the message need not outlive the call.
void captureLog(int, const char* message) {
    std::lock_guard<std::mutex> lock(logMutex);
    logLines.emplace_back(message);
}

// A rendered page on a textured ground together with its true corners. Size, fill and background
// are fixed, 720 x 960 being a 3:4 portrait; the seed is the one thing a test chooses.
paperon::scene::Scene livePage(unsigned seed) {
    paperon::scene::SceneOptions options;
    options.width = 720;
    options.height = 960;
    options.seed = seed;
    options.pageFill = 0.85;
    options.background = paperon::scene::Background::Textured;
    return paperon::scene::renderScene(options);
}

// As large as the rendered scenes but one flat grey, for the tests that need a running camera and
// no page in view.
cv::Mat plainScene() { return cv::Mat(960, 720, CV_8UC3, cv::Scalar(60, 60, 60)); }

// The fixture of the screen's set-up and controls. It installs no camera by itself: a test calls
// installCamera() first and then show(), and the test of a device without a camera leaves the
// first call out.
class CameraScreen : public paperon::test::KitTest {
  protected:
    CameraScreen() {
        platform::CameraEnvironment::reset();
        platform::setSystemLogWriter(&captureLog);
        // The writer is already installed at this point, so another thread could be logging. The
        // lock covers the clearing of lines left by an earlier test.
        std::lock_guard<std::mutex> lock(logMutex);
        logLines.clear();
    }
    ~CameraScreen() override {
        // The screen goes while the log writer, the camera and the queue are still in place, since
        // its going can use each of them. The shared settings are put back after the drain.
        screen_.reset();
        app_->keyWindow().setRootViewController(nullptr);
        queue_.drain();
        platform::setSystemLogWriter(nullptr);
        platform::CameraEnvironment::reset();
        // One test switches to the dark style, which would otherwise carry over into the next.
        vp::Theme::reset();
    }

    // A back camera filming the scenes (as the portrait picture shows them).
    void installCamera(std::vector<cv::Mat> scenes, platform::CaptureDeviceConfig config = {}) {
        // device_ keeps a handle of its own, so a test can read the torch on the device itself and
        // compare it with what the button shows.
        device_ = std::make_shared<platform::CaptureDevice>(config, &queue_);
        device_->setFrameSource(platform::FrameSource::fromList(std::move(scenes)));
        platform::CameraEnvironment::setVideoDevices({device_});
        platform::CameraEnvironment::setCameraSourceAvailable(true);
    }

    std::shared_ptr<Screen> makeScreen() {
        // No edit screen is added to the services, as no test here goes on to it.
        return std::make_shared<Screen>(Screen::Services{&core_, {}, &clock_});
    }
    // The screen as the window's root: loaded, appeared, laid out.
    Screen& show(std::shared_ptr<Screen> screen = nullptr) {
        // Takes the given screen, already set up by the test, or makes a plain one. The screen
        // shown before loses its handle here, so references to it must not be used any more.
        screen_ = screen ? std::move(screen) : makeScreen();
        app_->keyWindow().setRootViewController(screen_);
        // Frames are worked out now, so that the tests can read positions and tap buttons; the
        // drain then runs what the appearance queued.
        screen_->layoutView();
        queue_.drain();
        return *screen_;
    }

    // Films one frame, lets its detection and the main thread finish.
    void filmFrame() {
        // The clock moves before the frame is delivered, so no two frames carry the same time.
        clock_.advance(33);
        screen_->camera()->session()->deliverNextFrame();
        settle();
    }
    void settle() {
        // Main thread and camera queue feed each other: a frame goes to the camera queue for
        // detection, and its result comes back to the main queue. One pass could stop half-way, so
        // they take turns four times, and the last drain runs what the final detection posted.
        for (int round = 0; round < 4; ++round) {
            queue_.drain();
            if (screen_->captureService()) screen_->captureService()->cameraQueue()->waitIdle();
        }
        queue_.drain();
    }

    std::optional<std::string> hudText() {
        // Empty both when no indicator is up and when one is up without a text, so has_value()
        // being false also proves that no message is showing.
        auto* hud = vp::HUD::current(screen_->view());
        return hud ? hud->text() : std::nullopt;
    }

    // Built from the base class's queue, which exists by then, and destroyed after the screen and
    // the device declared below it.
    QueueCore core_{queue_};
    std::shared_ptr<platform::CaptureDevice> device_;
    std::shared_ptr<Screen> screen_;
};

TEST_F(CameraScreen, FirstStartWithNothingStored) {
    installCamera({plainScene()});
    Screen& s = show();
    // A selected button means continuous shooting, an unselected one single pages. That is the
    // reverse of what the accessor's name suggests.
    EXPECT_TRUE(s.singleFrametBtn()->isSelected());  // continuous
    EXPECT_FALSE(s.detectionBtn()->isSelected());
    // The format button depends on auto-detect, which is off without a stored setting.
    EXPECT_FALSE(s.formatSizeBtn()->isEnabled());
    EXPECT_TRUE(s.detectionLabel()->isHidden());
    EXPECT_FALSE(s.flashlightBtn()->isSelected());
    EXPECT_FALSE(s.camera()->lightEnabled());
    EXPECT_EQ(platform::TorchOff, device_->torchMode());
    EXPECT_TRUE(s.cameraThumbnailContentView().isHidden());
    EXPECT_FALSE(s.completeBtn()->isEnabled());
    // A disabled Done is shown by its colour as well: white at half strength.
    EXPECT_EQ(ui::Color::white(0.5), s.completeBtn()->currentTitleColor());
    EXPECT_EQ(Utility::localizedString("kCloseDetectVoiceover"),
              s.detectionBtn()->accessibilityLabel());
    EXPECT_EQ(Utility::localizedString("kContinueScanVoiceover"),
              s.singleFrametBtn()->accessibilityLabel());
    EXPECT_EQ(Utility::localizedString("kFlashOffVoiceover"),
              s.flashlightBtn()->accessibilityLabel());
    // With no session at all the count reads as zero pages and is not left out.
    EXPECT_EQ("0 pages scanned", s.shootBtn()->accessibilityValue());
    EXPECT_EQ("Original", s.pageFormat()->name());
    EXPECT_EQ(ui::kInterfaceOrientationMaskPortrait, s.supportedInterfaceOrientations());
    EXPECT_FALSE(s.shouldAutorotate());
    EXPECT_TRUE(s.maskView()->isHidden());
}

TEST_F(CameraScreen, TheOutlineColourFollowsTheTheme) {
    installCamera({plainScene()});
    Screen& s = show();
    EXPECT_EQ(vp::Theme::primaryColor(), s.detectionLayer()->lineColor());
    // The layer exists already when the style changes. It must take the new colour by itself, on
    // the outline and on the marker, without the screen being shown again.
    vp::Theme::setStyle(vp::ThemeStyle::Dark);
    EXPECT_EQ(vp::Theme::primaryColor(), s.detectionLayer()->lineColor());
    EXPECT_EQ(vp::Theme::primaryColor(), s.detectionLayer()->markerLayer()->strokeColor());
    EXPECT_EQ(2u, s.detectionLayer()->sublayers().size());
}

TEST_F(CameraScreen, BarsAndButtonsStandWhereTheyBelong) {
    installCamera({plainScene()});
    Screen& s = show();
    // The size in points of the window that the fixture gives a phone; the expected frames are
    // worked out from it.
    const double W = 375, H = 667;
    const ui::Rect bottom = s.bottomBar()->frame();
    // The bar's top is 667 - 58 = 609, a number the checks below come back to.
    EXPECT_EQ(ui::Rect(0, H - 58, W, 58), bottom);
    // In the bar's own coordinates, hence the 0 for y. The left edge is (375 - 58) / 2 = 158.5.
    EXPECT_EQ(ui::Rect((W - 58) / 2, 0, 58, 58), s.shootBtn()->frame());
    const ui::Rect cancel = s.cancelBtn()->frame(), done = s.completeBtn()->frame();
    EXPECT_EQ(16, cancel.minX());
    EXPECT_EQ(W - 16, done.maxX());
    // The widths depend on the titles, which change with the language, so they are only bounded.
    // Height and centre line are fixed.
    for (const ui::Rect& side : {cancel, done}) {
        EXPECT_EQ(36, side.height());
        EXPECT_GT(side.width(), 0);
        EXPECT_LE(side.width(), 150);
        EXPECT_EQ(29, side.midY());  // centred on the shutter
    }
    EXPECT_EQ("scan_cancel_btn", s.cancelBtn()->accessibilityIdentifier());
    EXPECT_EQ("scan_done_btn", s.completeBtn()->accessibilityIdentifier());
    EXPECT_EQ(Utility::localizedString("kCancel"), s.cancelBtn()->currentTitle().value_or(""));

    // Top row: 40 x 40, 24 apart, the library button centred.
    const ui::Rect library = s.albumBtn()->frame();
    // The middle is 187.5. The library button is the third of five, so the whole row, 5 x 40 + 4 x
    // 24 = 296 wide, is centred with it and starts at 39.5.
    EXPECT_EQ(W / 2, library.midX());
    // From left to right. The loop compares each button with the one before it, so this order
    // matters.
    std::vector<std::shared_ptr<ui::Button>> row = {
        s.flashlightBtn(), s.singleFrametBtn(), s.albumBtn(), s.detectionBtn(), s.formatSizeBtn()};
    for (size_t i = 0; i < row.size(); ++i) {
        EXPECT_EQ(40, row[i]->frame().width());
        EXPECT_EQ(40, row[i]->frame().height());
        if (i > 0) {
            EXPECT_EQ(24, row[i]->frame().minX() - row[i - 1]->frame().maxX());
        }
    }
    // The preview between the bars.
    EXPECT_EQ(s.topBar()->frame().maxY(), s.videoPreviewView()->frame().minY());
    // Together with the line above: the preview fills the space between the bars without a gap or
    // an overlap.
    EXPECT_EQ(bottom.minY(), s.videoPreviewView()->frame().maxY());

    // The strip: a 127-point container over a 100-point strip at black 0.6,
    // closed so only the 27-point handle row shows above the bottom bar, and
    // drawn under both bars.
    ui::View& container = s.cameraThumbnailContentView();
    EXPECT_EQ(127, container.frame().height());
    // Closed, the container runs from 582 to 709. The handle row takes 582 to 609, and the
    // 100-point strip starts at 609, where the bottom bar covers it.
    EXPECT_EQ(bottom.minY() - 27, container.frame().minY());
    EXPECT_EQ(100, s.cameraThumbnailView().frame().height());
    EXPECT_EQ(container.bounds().maxY(), s.cameraThumbnailView().frame().maxY());
    EXPECT_EQ(ui::Color::rgba(0, 0, 0, 0.6), s.cameraThumbnailView().backgroundColor());
    // Subviews are drawn in list order, later ones on top. at() gives a view's place in that list,
    // so a smaller number means further back.
    const auto& order = s.view().subviews();
    auto at = [&](const ui::View* v) {
        return std::find_if(order.begin(), order.end(), [&](auto& o) { return o.get() == v; }) -
               order.begin();
    };
    EXPECT_LT(at(&container), at(s.bottomBar().get()));
    EXPECT_LT(at(s.bottomBar().get()), at(s.topBar().get()));
    // The badge: 20 x 20, red, radius 10, 7 beyond the handle's top right.
    const ui::Rect handle = s.dragBtn()->frame(), badge = s.countLabel()->frame();
    // The badge ends 7 to the right of the handle and is 20 wide, so it starts 13 inside the
    // handle's right edge and 7 above its top. A radius of 10 on a side of 20 makes it round.
    EXPECT_EQ(ui::Rect(handle.maxX() + 7 - 20, handle.minY() - 7, 20, 20), badge);
    EXPECT_EQ(ui::Color::rgba(1, 0, 0, 1), s.countLabel()->backgroundColor());
    EXPECT_EQ(10, s.countLabel()->layer().cornerRadius());
    // Without pages the strip is hidden, its handle out of reach.
    EXPECT_FALSE(s.dragBtn()->tap());
}

TEST_F(CameraScreen, SettingsAreStoredAndOutliveTheProcess) {
    installCamera({plainScene()});
    Screen& s = show();
    // The first start is continuous, so this tap turns to single pages and stores 0. Auto-detect
    // starts off, so the tap below stores 1.
    s.singleFrametBtn()->tap();
    EXPECT_EQ("Single page", hudText().value_or(""));
    EXPECT_EQ(Utility::localizedString("kSingleScanVoiceover"),
              s.singleFrametBtn()->accessibilityLabel());
    s.detectionBtn()->tap();
    EXPECT_EQ(Utility::localizedString("kAutoDetectOpen"), hudText().value_or(""));
    // The message goes by the manual clock, so it stays up until the clock is moved on.
    advance(1000);
    EXPECT_FALSE(hudText().has_value());

    // A fresh defaults object reads the same file, as a second process would.
    platform::Defaults::resetStandard();
    // The fallback passed in is the opposite of the expected value each time, 1 for 0 and 0 for 1.
    // A setting missing from the file would therefore fail the check.
    EXPECT_EQ(0, vp::Preference::getIntValue("DoduvErARA", "singleFrame", 1));
    EXPECT_EQ(1, vp::Preference::getIntValue("DoduvErARA", "detectAuto", 0));
    std::ifstream file(environment_.defaultsPath());
    std::stringstream text;
    text << file.rdbuf();
    // Looks into the file itself: a setting is written as group, dot and name.
    EXPECT_NE(std::string::npos, text.str().find("DoduvErARA.singleFrame"));

    // This screen is made after the defaults were read anew, so its buttons show the stored
    // values. The first screen has been replaced, and s is not used from here on.
    Screen& again = show();
    EXPECT_FALSE(again.singleFrametBtn()->isSelected());
    EXPECT_TRUE(again.detectionBtn()->isSelected());
    EXPECT_TRUE(again.formatSizeBtn()->isEnabled());
    EXPECT_EQ(Utility::localizedString("kOpenDetectVoiceover"),
              again.detectionBtn()->accessibilityLabel());
    EXPECT_TRUE(again.captureService()->useAutoTrigger());
}

TEST_F(CameraScreen, HostSwitchesHideTheButtonsTheyName) {
    // One case: the switches as a host passes them, and for each of the five buttons whether it
    // should be hidden.
    struct Row {
        Screen::TopButtonsHidden switches;
        std::vector<bool> hidden;  // torch, single, library, detect, format
    };
    // The number at the start of a key names a button, 0 to 4 from left to right, and the letter
    // after it is optional. A number beyond the row, such as 7, hides nothing, and a switch set to
    // false leaves its button visible.
    const Row rows[] = {
        {{{"3d", true}}, {false, false, false, true, false}},
        {{{"7d", true}}, {false, false, false, false, false}},
        {{{"0d", true}, {"2", true}, {"4d", false}}, {true, false, true, false, false}},
        {{{"1d", true}, {"4d", true}}, {false, true, false, false, true}},
    };
    installCamera({plainScene()});
    for (const Row& row : rows) {
        auto screen = makeScreen();
        // Set before the screen is shown, which is when the buttons are arranged.
        screen->setTopButtonsHidden(row.switches);
        Screen& s = show(screen);
        const std::vector<std::shared_ptr<ui::Button>> buttons = {
            s.flashlightBtn(), s.singleFrametBtn(), s.albumBtn(), s.detectionBtn(),
            s.formatSizeBtn()};
        for (size_t i = 0; i < buttons.size(); ++i)
            EXPECT_EQ(row.hidden[i], buttons[i]->isHidden()) << "button " << i;
        // The shutter is not among the buttons that a host can name.
        EXPECT_FALSE(s.shootBtn()->isHidden());
    }
    EXPECT_EQ(3, Screen::leadingInteger("3d"));
    // Blanks and a plus sign in front are passed over and reading stops at the first character
    // that is no digit. Text without a number gives 0.
    EXPECT_EQ(12, Screen::leadingInteger(" +12x"));
    EXPECT_EQ(0, Screen::leadingInteger("d"));
}

TEST_F(CameraScreen, AReplacingCameraHasNoDoneButton) {
    installCamera({plainScene()});
    auto screen = makeScreen();
    // The presence of a callback is what makes this a replacing camera, so an empty one will do.
    // With a single picture to hand over there are no pages to finish, while Cancel is still
    // needed.
    screen->setReplaceCallBack([](const platform::PlatformImage&) {});
    Screen& s = show(screen);
    EXPECT_TRUE(s.completeBtn()->isHidden());
    EXPECT_FALSE(s.cancelBtn()->isHidden());
}

TEST_F(CameraScreen, ASessionWithThreePagesShowsItsCount) {
    installCamera({plainScene()});
    auto session = KVDocumentSession::createNewDocument(&core_);
    for (int i = 0; i < 3; ++i)
        session->addPage(platform::PlatformImage(
            cv::Mat(400, 300, CV_8UC3, cv::Scalar(40 * i, 200, 90)), platform::ColorModel::RGB));
    auto screen = makeScreen();
    // The pages are in the session before the screen appears, so count, strip and Done come from
    // its first filling and not from messages about added pages.
    screen->setDocumentSession(session);
    Screen& s = show(screen);
    EXPECT_EQ("3", s.countLabel()->text().value_or(""));
    EXPECT_FALSE(s.cameraThumbnailContentView().isHidden());
    EXPECT_EQ(3u, s.cameraThumbnailView().arrayImages()->size());
    EXPECT_TRUE(s.completeBtn()->isEnabled());
    EXPECT_EQ("3 pages scanned", s.shootBtn()->accessibilityValue());
    // The shutter's spoken value and the public function must agree, so that the text is made in
    // one place.
    EXPECT_EQ(Screen::scansCountText(3), s.shootBtn()->accessibilityValue());
    // The screen took the session's messages when it appeared.
    EXPECT_FALSE(session->delegate().expired());

    // The handle opens the strip onto the bottom bar and closes it again.
    ui::View& container = s.cameraThumbnailContentView();
    const double barTop = s.bottomBar()->frame().minY();
    ASSERT_TRUE(s.dragBtn()->tap());
    EXPECT_TRUE(s.dragBtn()->isSelected());
    // Open, the container's lower edge rests on the bar's top: 609 - 127 = 482 to 609. Closing
    // moves it down by 100 until just the handle's 27 points show.
    EXPECT_EQ(barTop, container.frame().maxY());
    ASSERT_TRUE(s.dragBtn()->tap());
    EXPECT_EQ(barTop - 27, container.frame().minY());
}

TEST_F(CameraScreen, TheCountFormatIsFilledWithoutPrintf) {
    // The table's text is data: only its one number conversion is filled.
    EXPECT_EQ("3 pages scanned", Screen::scansCountText(3));
    // Puts a text of the test's own into the string table. The other conversions would make printf
    // read, or in the case of %n write through, arguments that nobody passed.
    paperon::test::ScreenEnvironment strings("\"kScansCountVoiceover\" = \"%s %n %d%% %d\";\n");
    // The first %d takes the 7 and %% becomes a single percent sign. %s, %n and the second %d stay
    // in the text as they are.
    EXPECT_EQ("%s %n 7% %d", Screen::scansCountText(7));
}

TEST_F(CameraScreen, TorchTogglesAndSurvivesTheBackground) {
    installCamera({plainScene()});
    Screen& s = show();
    s.flashlightBtn()->tap();
    EXPECT_TRUE(s.flashlightBtn()->isSelected());
    EXPECT_TRUE(s.camera()->lightEnabled());
    EXPECT_EQ(platform::TorchOn, device_->torchMode());
    EXPECT_EQ(Utility::localizedString("kLightOpen"), hudText().value_or(""));
    EXPECT_EQ(Utility::localizedString("kFlashOnVoiceover"),
              s.flashlightBtn()->accessibilityLabel());

    // In the background the device's torch goes off but the stored setting stays on. That setting
    // is what lets the return to the foreground switch the light on again.
    app_->notifications().post(ui::kDidEnterBackgroundNotification);
    EXPECT_EQ(platform::TorchOff, device_->torchMode());
    EXPECT_TRUE(platform::Defaults::standard()->boolean("camera.lightEnabled"));
    app_->notifications().post(ui::kWillEnterForegroundNotification);
    EXPECT_TRUE(s.flashlightBtn()->isSelected());
    EXPECT_EQ(platform::TorchOn, device_->torchMode());

    s.flashlightBtn()->tap();
    EXPECT_EQ(Utility::localizedString("kLightClose"), hudText().value_or(""));
    EXPECT_EQ(platform::TorchOff, device_->torchMode());
    // On once more, so that leaving the screen has something to switch off.
    s.flashlightBtn()->tap();

    // Leaving the screen turns both off.
    auto cover = std::make_shared<ui::ViewController>();
    // A covering screen makes the camera disappear without destroying it, which is the case where
    // it must stop and later start again by itself.
    ASSERT_TRUE(s.present(cover, false));
    queue_.drain();
    EXPECT_FALSE(s.flashlightBtn()->isSelected());
    EXPECT_EQ(platform::TorchOff, device_->torchMode());
    EXPECT_FALSE(s.captureService()->isProcessing());
    EXPECT_FALSE(s.camera()->session()->isRunning());
    // Backgrounded while away, the screen hears nothing.
    app_->notifications().post(ui::kDidEnterBackgroundNotification);
    // The setting would have shown a change if the covered screen still handled the message.
    // Leaving switches off button and device but does not clear the stored value.
    EXPECT_TRUE(platform::Defaults::standard()->boolean("camera.lightEnabled"));
    // Coming back starts capture again.
    ASSERT_TRUE(s.dismiss(false));
    queue_.drain();
    EXPECT_TRUE(s.captureService()->isProcessing());
    EXPECT_TRUE(s.camera()->session()->isRunning());
}

TEST_F(CameraScreen, WithoutATorchTheButtonWarnsAndStaysOff) {
    platform::CaptureDeviceConfig config;
    // The device is there and films, but has no torch. The button must then fall back to
    // unselected and must not claim that the light is on.
    config.hasTorch = false;
    installCamera({plainScene()}, config);
    Screen& s = show();
    s.flashlightBtn()->tap();
    EXPECT_FALSE(s.flashlightBtn()->isSelected());
    EXPECT_FALSE(s.camera()->lightEnabled());
    // The alert is looked for after the queue has run, since it need not be up when the tap
    // returns.
    queue_.drain();
    auto* alert = dynamic_cast<ui::AlertController*>(s.presentedViewController());
    ASSERT_NE(nullptr, alert);
    EXPECT_EQ(Utility::localizedString("kWarning"), alert->alertTitle().value_or(""));
    EXPECT_EQ(Utility::localizedString("kNoTorch"), alert->message().value_or(""));
    // The message about the light being on belongs to a switch that worked, so it must not show
    // here.
    EXPECT_FALSE(hudText().has_value());
}

TEST_F(CameraScreen, AutoDetectOffClearsTheOutlineAtOnce) {
    auto page = livePage(7);
    installCamera(std::vector<cv::Mat>(4, page.image));
    // Stored before show(), so the screen starts with auto-detect on and the first frame already
    // brings an outline.
    vp::Preference::setIntValue("DoduvErARA", "detectAuto", 1);
    Screen& s = show();
    filmFrame();
    // Without an outline in place the check after the tap would prove nothing, hence ASSERT.
    ASSERT_EQ(1.0, s.detectionLayer()->opacity());
    s.detectionBtn()->tap();
    // Neither clock nor queue is moved between the tap and this line, so the outline may not wait
    // for another frame or for a fade.
    EXPECT_EQ(0.0, s.detectionLayer()->opacity());
    EXPECT_FALSE(s.formatSizeBtn()->isEnabled());
    EXPECT_FALSE(s.captureService()->useAutoTrigger());
    EXPECT_TRUE(s.detectionLabel()->isHidden());
    EXPECT_EQ(Utility::localizedString("kAutoDetectClose"), hudText().value_or(""));
    // The fallback is 1, so a 0 can only have been stored by the tap.
    EXPECT_EQ(0, vp::Preference::getIntValue("DoduvErARA", "detectAuto", 1));
}

TEST_F(CameraScreen, PhoneButtonsTurnWithTheDevice) {
    installCamera({plainScene()});
    Screen& s = show();
    struct Row {
        int orientation;
        double angle;
    };
    // 1 is upright, 2 a half turn, 3 and 4 quarter turns in opposite directions. Upright comes
    // last, so the buttons also have to find their way back to 0.
    const Row rows[] = {{3, M_PI / 2}, {2, M_PI}, {4, -M_PI / 2}, {1, 0}};
    // Measured from upright and not added to the last turn: going from 3 to 2 must give a half
    // turn, not a quarter and a half together.
    auto turned = [&](double angle) { return ui::Transform::identity().rotated(angle); };
    for (const Row& row : rows) {
        app_->setDeviceOrientation(row.orientation);
        for (auto* button : {s.shootBtn().get(), s.flashlightBtn().get(), s.singleFrametBtn().get(),
                             s.detectionBtn().get(), s.formatSizeBtn().get()})
            EXPECT_EQ(turned(row.angle), button->transform()) << row.orientation;
        // The library button is the one in the top row that keeps its place and direction.
        EXPECT_TRUE(s.albumBtn()->transform().isIdentity());
    }
    // A known quarter turn first, so that "changes nothing" can be told from a return to upright.
    app_->setDeviceOrientation(3);
    app_->setDeviceOrientation(5);  // face up changes nothing
    EXPECT_EQ(turned(M_PI / 2), s.shootBtn()->transform());
}

class TabletCameraScreen : public CameraScreen {
  protected:
    // Runs after the base constructor and before a test makes its screen, so the screen is built
    // with the tablet's layout from the start.
    TabletCameraScreen() { app_->setScreen(ui::Screen::pad()); }
};

TEST_F(TabletCameraScreen, SplitViewCoversTheCamera) {
    installCamera({plainScene()});
    // 507 wide is less than the full 768 of this tablet, as in split view. The frame is set before
    // the screen is shown, so the cover must be there from the start.
    app_->keyWindow().setFrame({0, 0, 507, 1024});
    Screen& s = show();
    EXPECT_FALSE(s.maskView()->isHidden());
    // The last subview is drawn on top, so the cover lies over the bars and the preview.
    EXPECT_EQ(s.maskView().get(), s.view().subviews().back().get());
    EXPECT_EQ(Utility::localizedString("kNeedFullScreen"), s.maskLabel()->text().value_or(""));
    EXPECT_FALSE(s.maskCloseBtn()->isHidden());
    EXPECT_EQ(ui::Rect(10, 10, 40, 40), s.maskCloseBtn()->frame());
    // Tablet layout: 78 between the top buttons, a 157-point strip container.
    EXPECT_EQ(78, s.detectionBtn()->frame().minX() - s.albumBtn()->frame().maxX());
    // The same 27-point handle row as on the phone over a taller strip: 27 + 130 = 157.
    EXPECT_EQ(157, s.cameraThumbnailContentView().frame().height());
    EXPECT_EQ(130, s.cameraThumbnailView().frame().height());
    // The buttons do not turn on a tablet.
    app_->setDeviceOrientation(3);
    EXPECT_TRUE(s.shootBtn()->transform().isIdentity());

    // Back to the full width: the transition's end hides the cover.
    s.viewWillTransitionToSize({768, 1024});
    queue_.drain();
    EXPECT_TRUE(s.maskView()->isHidden());
    s.viewWillTransitionToSize({320, 1024});
    queue_.drain();
    EXPECT_FALSE(s.maskView()->isHidden());
}

TEST_F(CameraScreen, CaptureFollowsTheScreen) {
    installCamera({plainScene()});
    Screen& s = show();
    EXPECT_TRUE(s.captureService()->isProcessing());
    EXPECT_TRUE(s.camera()->session()->isRunning());
    // Nothing is stored, so auto-detect is off and the service must not shoot by itself although
    // it is processing.
    EXPECT_FALSE(s.captureService()->useAutoTrigger());
    // Set by hand, as if a shot were under way when the screen is covered. Its end might not be
    // reported any more, so coming back has to clear the flag or the shutter would stay blocked.
    s.setCameraTriggered(true);
    auto cover = std::make_shared<ui::ViewController>();
    ASSERT_TRUE(s.present(cover, false));
    queue_.drain();
    EXPECT_FALSE(s.captureService()->isProcessing());
    ASSERT_TRUE(s.dismiss(false));
    queue_.drain();
    EXPECT_FALSE(s.cameraTriggered());
    EXPECT_TRUE(s.captureService()->isProcessing());
}

TEST_F(CameraScreen, WithoutACameraNothingStartsAndTheScreenStillWorks) {
    // installCamera() is left out on purpose. The camera object exists all the same, so the screen
    // can go on asking it; what is missing is the device behind it.
    Screen& s = show();
    ASSERT_NE(nullptr, s.camera());
    EXPECT_EQ(nullptr, s.camera()->captureDevice());
    EXPECT_FALSE(s.hasCamera());
    EXPECT_FALSE(s.captureService()->isProcessing());
    EXPECT_FALSE(s.camera()->session()->isRunning());
    {
        // The lock is held for this block alone. captureLog() takes the same mutex, which is not
        // recursive, so a line logged by the taps below would otherwise block for ever.
        std::lock_guard<std::mutex> lock(logMutex);
        EXPECT_NE(logLines.end(), std::find(logLines.begin(), logLines.end(),
                                            "run on simulator can not call canmera."));
    }
    // Settings that need no device still work: auto-detect turns on and frees the format button.
    s.detectionBtn()->tap();
    EXPECT_TRUE(s.formatSizeBtn()->isEnabled());
    s.flashlightBtn()->tap();  // no device, so no torch
    EXPECT_FALSE(s.flashlightBtn()->isSelected());
}

TEST_F(CameraScreen, NewScanIsAFullScreenNavigationWithoutABar) {
    installCamera({plainScene()});
    auto session = KVDocumentSession::createNewDocument(&core_);
    // A name left from earlier use of the session. A new scan has to drop it, or the new pages
    // would end up under the old name.
    Kelvane::Mobile::UI::setRename(session, "Left over");
    auto scan = Screen::newScan(session, {{"2d", true}}, {&core_, {}, &clock_});
    EXPECT_EQ(session, scan.camera->documentSession());
    EXPECT_FALSE(Kelvane::Mobile::UI::rename(session).has_value());
    EXPECT_EQ(ui::PresentationStyle::FullScreen, scan.camera->modalPresentationStyle());
    EXPECT_EQ(ui::PresentationStyle::FullScreen, scan.navigation->modalPresentationStyle());
    EXPECT_TRUE(scan.navigation->isNavigationBarHidden());
    ASSERT_EQ(1u, scan.navigation->viewControllers().size());
    EXPECT_EQ(scan.camera, scan.navigation->viewControllers().front());
    app_->keyWindow().setRootViewController(scan.navigation);
    queue_.drain();
    // Checked after the navigation controller is in the window, to see that the switches passed to
    // newScan() reached the screen's buttons.
    EXPECT_TRUE(scan.camera->albumBtn()->isHidden());
    EXPECT_TRUE(scan.camera->isVisible());
    // This test does not fill screen_, so it takes the screens off the window itself while scan
    // and session are still alive.
    app_->keyWindow().setRootViewController(nullptr);
}

// ---- Live results ----

// Intersection over union of two convex quadrilaterals.
double jaccard(const std::vector<cv::Point2f>& a, const std::vector<cv::Point2f>& b) {
    std::vector<cv::Point2f> common;
    // The last argument lets one outline lie wholly inside the other and still count with its
    // area. Without it such a pair could come out as having no overlap.
    const double inter = cv::intersectConvexConvex(a, b, common, true);
    // Adding both areas counts the common part twice, so it is taken off once. Two unit squares
    // half a side apart share 0.5, the union is 1 + 1 - 0.5 = 1.5, and the result is about 0.33.
    const double uni = cv::contourArea(a) + cv::contourArea(b) - inter;
    // Two outlines without area give 0 and no division by zero.
    return uni > 0 ? inter / uni : 0;
}

// The marker's four corners in the preview's coordinates.
std::vector<cv::Point2f> markerQuad(const Screen& s) {
    // The first element is skipped, so a path of five elements gives four points. An empty path
    // gives an empty list, which the tests catch by asking for four before they compare.
    const auto& elements = s.detectionLayer()->markerLayer()->path().elements();
    std::vector<cv::Point2f> quad;
    for (size_t i = 1; i < elements.size(); ++i)
        quad.emplace_back(static_cast<float>(elements[i].point.x),
                          static_cast<float>(elements[i].point.y));
    return quad;
}

// The scene's true corners where the preview shows them.
std::vector<cv::Point2f> shownCorners(const Screen& s, const paperon::scene::Corners& corners,
                                      cv::Size scene) {
    // The picture is scaled to fit the preview, and this is the rectangle it fills there. If a
    // scene 720 wide were shown 360 wide from x = 10, a corner at 180 would land at 10 + 180 * 360
    // / 720 = 100.
    const platform::LayerRect shown = s.previewLayer()->contentsRect();
    std::vector<cv::Point2f> quad;
    for (const auto& c : corners)
        quad.emplace_back(static_cast<float>(shown.x + c.x * shown.width / scene.width),
                          static_cast<float>(shown.y + c.y * shown.height / scene.height));
    return quad;
}

class LiveResults : public CameraScreen {
  protected:
    // Shows the screen with auto-detect as given and films `frames` frames.
    Screen& film(const cv::Mat& scene, bool autoDetect, int frames) {
        // Eight frames more than the test films, so that the source does not run out while the
        // screen is still up.
        installCamera(std::vector<cv::Mat>(static_cast<size_t>(frames) + 8, scene));
        // The screen reads the setting when it is made, so it is stored before show().
        vp::Preference::setIntValue("DoduvErARA", "detectAuto", autoDetect ? 1 : 0);
        Screen& s = show();
        for (int i = 0; i < frames; ++i) filmFrame();
        return s;
    }
};

TEST_F(LiveResults, TheOutlineSitsOnTheSceneAndTheHintSaysHoldStill) {
    auto page = livePage(3);
    Screen& s = film(page.image, true, 4);
    // Four still frames bring the hint but are not yet enough for the camera to shoot by itself.
    // Filming more here could start a shot, and the outline would then stop following.
    EXPECT_FALSE(s.cameraTriggered());
    EXPECT_EQ(1.0, s.detectionLayer()->opacity());
    const auto marker = markerQuad(s);
    ASSERT_EQ(4u, marker.size());
    // At least 95 % overlap. Both outlines are in the preview's coordinates, so an error in the
    // fitting would show up as much as one in the detection.
    EXPECT_GE(jaccard(marker, shownCorners(s, page.corners, page.image.size())), 0.95);
    EXPECT_EQ(KVStatusLabelController::kHoldStill, s.statusLabelController()->activeMessage());
    EXPECT_EQ(Utility::localizedString("kHoldStill"), s.detectionLabel()->text().value_or(""));
    EXPECT_FALSE(s.detectionLabel()->isHidden());
    // The picture shown is the filmed scene, fitted into the preview.
    EXPECT_FALSE(s.previewPictureLayer()->pictureLayer()->isHidden());
    const platform::LayerRect shown = s.previewLayer()->contentsRect();
    // The outline can only sit right if the picture layer fills the very rectangle that the
    // corners were converted with.
    EXPECT_EQ(ui::Rect(shown.x, shown.y, shown.width, shown.height),
              s.previewPictureLayer()->pictureLayer()->frame());
}

TEST_F(LiveResults, WithAutoDetectOffNothingReachesOutlineOrHint) {
    auto page = livePage(3);
    Screen& s = film(page.image, false, 3);
    EXPECT_EQ(0.0, s.detectionLayer()->opacity());
    // An opacity of 0 could hide an outline that was drawn after all. The empty path shows that
    // none was made.
    EXPECT_TRUE(s.detectionLayer()->markerLayer()->path().empty());
    EXPECT_EQ(KVStatusLabelController::kNone, s.statusLabelController()->activeMessage());
    EXPECT_EQ(0, s.statusLabelController()->numChangeCandidateOcccurences());
    EXPECT_TRUE(s.detectionLabel()->isHidden());
    EXPECT_FALSE(s.cameraTriggered());
    // The trigger must not count frames in secret, or switching auto-detect on could set off a
    // shot at once.
    EXPECT_EQ(0, s.captureService()->autoTrigger().stableFrames());
}

TEST_F(LiveResults, TheAutoTriggerIdlesTheOutlineUntilItIsCancelled) {
    auto page = livePage(5);
    Screen& s = film(page.image, true, 1);
    ASSERT_EQ(1.0, s.detectionLayer()->opacity());
    // The service's messages as it sends them when it shoots by itself.
    auto& service = *s.captureService();
    // Locked for the length of the test, so the raw calls below have a live receiver. They play
    // the service's part without waiting for a real automatic shot.
    auto delegate = service.delegate().lock();
    ASSERT_NE(nullptr, delegate);
    delegate->didAutoTrigger(service);
    EXPECT_TRUE(s.cameraTriggered());
    // While triggered, results reach neither the outline nor the hint.
    s.detectionLayer()->setOpacity(0.5);
    // auto makes a copy, so the comparison below is with the path as it was and not with the
    // layer's current one.
    const auto marker = s.detectionLayer()->markerLayer()->path();
    const int candidates = s.statusLabelController()->numChangeCandidateOcccurences();
    filmFrame();
    // An update without a result would normally have its effect on outline and hint too, so it is
    // sent as well as the real frame.
    delegate->proposesGUIUpdate(service, nullptr);
    EXPECT_EQ(0.5, s.detectionLayer()->opacity());
    EXPECT_EQ(marker, s.detectionLayer()->markerLayer()->path());
    EXPECT_EQ(candidates, s.statusLabelController()->numChangeCandidateOcccurences());
    // The camera cancels the shot: the service tells the screen.
    service.cameraCanceledTakingImage();
    EXPECT_FALSE(s.cameraTriggered());
    // The flag alone would not show that the outline has come back to life; one more frame does,
    // by bringing it from 0.5 to full strength.
    filmFrame();
    EXPECT_EQ(1.0, s.detectionLayer()->opacity());
}

// Real photos: receipts with their true corners, as the camera films them.
// Square pictures, so the preview fits them unlike the 3:4 scenes.
struct Receipt {
    // In OpenCV's blue-green-red order, like the rendered scenes; empty when the photo could not
    // be read.
    cv::Mat image;
    paperon::scene::Corners corners;
};

Receipt readReceipt(const std::string& name) {
    Receipt r;
    auto photo = platform::PlatformImage::readFile(
        paperon::test::testdata("receipt-photos/" + name).string());
    // The picture is turned upright and changed from RGB to the order the scenes use. An
    // unreadable photo leaves the image empty, which the test asserts against before it films
    // anything.
    if (!photo.empty()) cv::cvtColor(photo.uprightRgb(), r.image, cv::COLOR_RGB2BGR);
    std::ifstream in(paperon::test::testdata("receipt-photos/corners.csv"));
    std::string line;
    while (std::getline(in, line)) {
        // The comma belongs to the comparison: without it a name that begins another, longer name
        // would match that line too.
        if (line.rfind(name + ",", 0) != 0) continue;
        // What follows the name and its comma: the corners as x and y in turn.
        std::stringstream fields(line.substr(name.size() + 1));
        std::string v;
        for (auto& c : r.corners) {
            std::getline(fields, v, ',');
            // std::stof throws on an empty or wordy field, so a damaged table stops the test and
            // does not pass as a corner at 0.
            c.x = std::stof(v);
            std::getline(fields, v, ',');
            c.y = std::stof(v);
        }
    }
    return r;
}

TEST_F(LiveResults, OnRealReceiptsTheOutlineSitsOnTheTrueCorners) {
    // Two the live detector finds at its low resolution; where it misses a
    // receipt, the screen draws what it found, which is the detector's matter.
    for (const char* name : {"contrast_high_01.jpeg", "contrast_high_09.jpeg"}) {
        Receipt receipt = readReceipt(name);
        ASSERT_FALSE(receipt.image.empty()) << name;
        // Installs a new camera with this photo and shows a new screen on each turn of the loop.
        // Two frames are enough for an outline.
        Screen& s = film(receipt.image, true, 2);
        const auto marker = markerQuad(s);
        ASSERT_EQ(4u, marker.size()) << name;
        // A little looser than the 0.95 asked of the rendered scenes.
        EXPECT_GE(jaccard(marker, shownCorners(s, receipt.corners, receipt.image.size())), 0.9)
            << name;
        // Screen and window are cleared before the next photo's camera replaces this one, so no
        // screen is left working with the old device.
        screen_.reset();
        app_->keyWindow().setRootViewController(nullptr);
    }
}

}  // namespace
