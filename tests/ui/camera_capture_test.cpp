// The camera screen's capture flow, by taps on a stand-in camera filming
// synthetic page scenes and the manual clock: one picture at a time, the
// still computed as a whole picture in the stored or the evaluated format,
// the thumbnail's flight at chosen moments, single, continuous and replace
// mode, and three continuous shots saved as a PDF the peers accept.
#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/imgcodecs.hpp>

#include "app/AppCore.h"
#include "app/Device.h"
#include "app/KVDocument.h"
#include "app/ListEntry.h"
#include "common/ResourceManager.h"
#include "platform/CameraDevice.h"
#include "platform/DeviceFacts.h"
#include "platform/ui/Window.h"
#include "platform/vp/HUD.h"
#include "platform/vp/Preference.h"
#include "platform/vp/Theme.h"
#include "platform/vp/Utility.h"
#include "platform_main_loop.h"
#include "queue_app_core.h"
#include "scene/scene.h"
#include "screens_test_support.h"
#include "ui/KVDocumentSessionRename.h"
#include "ui/capture/KVCanmeraViewControllerNew.h"
#include "ui/processing/KVImageProcessViewControllerNew.h"

namespace {

using Kelvane::Mobile::App::KVDocumentSession;
using Kelvane::Mobile::UI::KVCanmeraViewControllerNew;
using Kelvane::Mobile::UI::KVImageProcessViewControllerNew;
using Kelvane::Mobile::UI::KVPageFormat;
using Kelvane::Mobile::UI::KVPageFormatHelper;
namespace fs = std::filesystem;
namespace platform = paperon::platform;
namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;
using Screen = KVCanmeraViewControllerNew;

using QueueCore = paperon::test::QueueAppCore;

paperon::scene::Scene pageScene(unsigned seed) {
    paperon::scene::SceneOptions options;
    options.width = 600;
    options.height = 800;
    options.seed = seed;
    options.pageFill = 0.7;
    options.background = paperon::scene::Background::Textured;
    return paperon::scene::renderScene(options);
}

class CameraCapture : public paperon::test::KitTest {
  protected:
    CameraCapture() {
        platform::CameraEnvironment::reset();
        setMemory(8000000000ull);
    }
    ~CameraCapture() override {
        root_.reset();
        screen_.reset();
        app_->keyWindow().setRootViewController(nullptr);
        queue_.drain();
        core_.taskQueue()->waitUntilStopped();
        queue_.drain();
        platform::CameraEnvironment::reset();
        platform::DeviceFacts::setOverride(std::nullopt);
        vp::Theme::reset();
    }
    static void setMemory(uint64_t bytes) {
        platform::DeviceFacts facts;
        facts.physicalMemoryBytes = bytes;
        platform::DeviceFacts::setOverride(facts);
    }

    void installCamera(std::vector<cv::Mat> scenes) {
        device_ =
            std::make_shared<platform::CaptureDevice>(platform::CaptureDeviceConfig{}, &queue_);
        device_->setFrameSource(platform::FrameSource::fromList(std::move(scenes)));
        platform::CameraEnvironment::setVideoDevices({device_});
        platform::CameraEnvironment::setCameraSourceAvailable(true);
    }

    // The screen presented full screen over a plain root, as a creator
    // shows it, so that it can dismiss itself.
    Screen& show(std::function<void(Screen&)> configure = {}) {
        screen_ = std::make_shared<Screen>(Screen::Services{&core_, {}, &clock_});
        if (configure) configure(*screen_);
        root_ = std::make_shared<ui::ViewController>();
        app_->keyWindow().setRootViewController(root_);
        EXPECT_TRUE(root_->present(screen_, false));
        screen_->layoutView();
        queue_.drain();
        return *screen_;
    }

    // Films one frame (the still is the scene filmed last).
    void filmFrame() {
        clock_.advance(33);
        screen_->camera()->session()->deliverNextFrame();
        queue_.drain();
        screen_->captureService()->cameraQueue()->waitIdle();
        queue_.drain();
    }

    // Runs the main queue (without moving the clock) until pred holds.
    bool waitFor(const std::function<bool()>& pred) { return queue_.runUntil(pred, 30000); }
    // The same, moving the clock on meanwhile (transitions end on it).
    bool waitMoving(const std::function<bool()>& pred) {
        for (int step = 0; step < 600; ++step) {
            if (pred()) return true;
            advance(50);
            queue_.runUntil(pred, 50);
        }
        return pred();
    }
    // Takes the screen away as its creator would.
    void close() {
        if (root_ && root_->presentedViewController()) root_->dismiss(false);
        queue_.drain();
        screen_.reset();
    }

    // The shutter, then everything up to the page's result.
    void shoot() {
        filmFrame();
        ASSERT_TRUE(screen_->shootBtn()->tap());
        advance(kFocusPassMs);
        ASSERT_TRUE(waitFor([&] { return !screen_->cameraTriggered(); }));
        queue_.drain();
    }

    // The camera focuses before it takes the still.
    static constexpr int64_t kFocusPassMs = 300;

    bool loading() {
        auto* hud = vp::HUD::current(screen_->view());
        return hud && hud->isLoading();
    }

    QueueCore core_{queue_};
    paperon::test::PlatformMainLoop loop_;
    std::shared_ptr<platform::CaptureDevice> device_;
    std::shared_ptr<ui::ViewController> root_;
    std::shared_ptr<Screen> screen_;
};

TEST_F(CameraCapture, ASecondShutterTapWhileTheFirstIsComputedDoesNothing) {
    installCamera({pageScene(1).image});
    Screen& s = show();
    filmFrame();
    ASSERT_TRUE(s.shootBtn()->tap());
    EXPECT_TRUE(s.cameraTriggered());
    EXPECT_TRUE(loading());
    ASSERT_TRUE(s.shootBtn()->tap());
    advance(kFocusPassMs);
    ASSERT_TRUE(s.shootBtn()->tap());
    ASSERT_TRUE(waitFor([&] { return !s.cameraTriggered(); }));
    queue_.drain();
    EXPECT_EQ(1, s.camera()->stillImageOutput()->stillsTaken());
    ASSERT_NE(nullptr, s.documentSession());
    EXPECT_EQ(1, s.documentSession()->pageCount());
    EXPECT_FALSE(loading());
    // Free again: the next tap takes the next picture.
    shoot();
    EXPECT_EQ(2, s.camera()->stillImageOutput()->stillsTaken());
    EXPECT_EQ(2, s.documentSession()->pageCount());
}

// A still that never comes (nothing filmed yet, a still file that is not a
// picture, or none at all) frees the shutter, takes the loading indicator
// away and shows the error; the next tap takes a picture as usual.
TEST_F(CameraCapture, AFailedStillFreesTheShutterAndShowsTheError) {
    paperon::test::ScopedTempDir dir;
    const auto scene = pageScene(2).image;
    const struct {
        const char* name;
        bool film;                            // a frame is filmed before the tap
        std::vector<unsigned char> contents;  // of the device's still file; empty: no file
        bool stillFile;
    } rows[] = {
        {"nothing filmed yet", false, {}, false},
        {"a still that is no picture", true, std::vector<unsigned char>(4096, 0x5A), true},
        {"a still file that is missing", true, {}, true},
    };
    int number = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        platform::CaptureDeviceConfig config;
        const std::string still = dir.file("still" + std::to_string(++number) + ".jpg");
        if (row.stillFile) config.stillFile = still;
        if (!row.contents.empty()) paperon::test::writeFile(still, row.contents);
        device_ = std::make_shared<platform::CaptureDevice>(config, &queue_);
        device_->setFrameSource(platform::FrameSource::fromList({scene}));
        platform::CameraEnvironment::setVideoDevices({device_});
        platform::CameraEnvironment::setCameraSourceAvailable(true);
        Screen& s = show();
        if (row.film) filmFrame();
        ASSERT_TRUE(s.shootBtn()->tap());
        EXPECT_TRUE(s.cameraTriggered());
        EXPECT_TRUE(loading());
        advance(kFocusPassMs);
        ASSERT_TRUE(waitFor([&] { return !s.cameraTriggered(); })) << "the shutter stays blocked";
        EXPECT_FALSE(loading());
        auto* hud = vp::HUD::current(s.view());
        ASSERT_NE(nullptr, hud) << "no error shown";
        EXPECT_EQ(vp::Utility::localizedString("kCaptureFailed"), hud->text().value_or(""));
        EXPECT_EQ(nullptr, s.documentSession());

        // The screen is usable again: the next still becomes the first page.
        if (row.stillFile) {
            ASSERT_TRUE(cv::imwrite(still, scene));
        }
        shoot();
        ASSERT_NE(nullptr, s.documentSession());
        EXPECT_EQ(1, s.documentSession()->pageCount());
        close();
    }
}

// The page is the whole still whatever the live outline and the still's own
// detection found; with auto-detect on it takes the stored format, with it
// off the format the picture's size and resolution suggest (Original for a
// 300-dpi photo: the picture's own aspect).
TEST_F(CameraCapture, TheStillIsComputedAsAWholePictureInTheRightFormat) {
    struct Row {
        bool autoDetect;
        uint64_t memory;
        double aspect;  // height / width of the page
        bool lowRes;
    };
    const Row rows[] = {
        {true, 8000000000ull, 210.0 / 148.0, false},
        {false, 8000000000ull, 800.0 / 600.0, false},
        {false, 599999999ull, 800.0 / 600.0, true},
    };
    KVPageFormatHelper::storeFormat(KVPageFormat("A5", 148, 210));
    ASSERT_EQ("A5", KVPageFormatHelper::getStoredFormat()->name());
    const auto scene = pageScene(3);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.autoDetect ? "auto-detect on" : "auto-detect off");
        installCamera({scene.image});
        setMemory(row.memory);
        vp::Preference::setIntValue("DoduvErARA", "detectAuto", row.autoDetect ? 1 : 0);
        Screen& s = show();
        ASSERT_EQ(row.autoDetect, s.detectionBtn()->isSelected());
        shoot();
        ASSERT_NE(nullptr, s.imageProcess());
        EXPECT_EQ(row.lowRes, s.imageProcess()->computeLowResPreview());
        const auto corners = s.imageProcess()->detectionResult();
        ASSERT_NE(nullptr, corners);
        using P = Kelvane::Mobile::App::KVDetectionResult::Point;
        EXPECT_EQ((std::vector<P>{{0, 0}, {600, 0}, {600, 800}, {0, 800}}), corners->points());
        ASSERT_EQ(1, s.documentSession()->pageCount());
        const auto page = s.documentSession()->imageForPage(0);
        EXPECT_NEAR(row.aspect, double(page.height()) / page.width(), 0.01);
        EXPECT_FALSE(s.detectionLayer()->opacity() > 0);  // the outline was cleared
        close();
    }
}

TEST_F(CameraCapture, TheThumbnailFliesIntoTheHandleOnTheClock) {
    installCamera({pageScene(5).image});
    Screen& s = show();
    filmFrame();
    ASSERT_TRUE(s.shootBtn()->tap());
    advance(kFocusPassMs);
    ASSERT_TRUE(waitFor([&] { return s.animationImageView() != nullptr; }));
    ui::ImageView& flying = *s.animationImageView();
    EXPECT_EQ(ui::ContentMode::ScaleAspectFit, flying.contentMode());
    EXPECT_EQ(s.videoPreviewView()->frame(), flying.frame());
    EXPECT_FALSE(flying.image().empty());
    // Below the strip container, so the strip and both bars stay above it.
    const auto& order = s.view().subviews();
    auto at = [&](const ui::View* v) {
        return std::find_if(order.begin(), order.end(), [&](auto& o) { return o.get() == v; }) -
               order.begin();
    };
    EXPECT_EQ(at(&flying) + 1, at(&s.cameraThumbnailContentView()));

    ASSERT_TRUE(waitFor([&] { return !s.cameraTriggered(); }));  // the page exists
    auto& layer = flying.layer();
    advance(1999);
    EXPECT_TRUE(layer.animationKeys().empty());
    advance(1);
    const ui::Animation* group = layer.animation(Screen::kFlightAnimationKey);
    ASSERT_NE(nullptr, group);
    EXPECT_DOUBLE_EQ(0.8, group->duration);
    ASSERT_EQ(3u, group->animations.size());
    const ui::Animation &scale = group->animations[0], &position = group->animations[1],
                        &opacity = group->animations[2];
    EXPECT_EQ("transform.scale", scale.keyPath);
    EXPECT_EQ("position", position.keyPath);
    EXPECT_EQ("opacity", opacity.keyPath);
    const ui::Point from = s.videoPreviewView()->center();
    const ui::Point to =
        s.cameraThumbnailContentView().convertPoint(s.dragBtn()->center(), &s.view());
    // Frames of the flight at chosen moments: start, middle, end.
    struct Frame {
        double seconds, scale, opacity, t;
    };
    for (const Frame& f :
         {Frame{0, 1.0, 1.0, 0}, Frame{0.4, 0.6, 0.7, 0.5}, Frame{0.8, 0.2, 0.4, 1}}) {
        SCOPED_TRACE(f.seconds);
        EXPECT_NEAR(f.scale, scale.valueAt(f.seconds), 1e-9);
        EXPECT_NEAR(f.opacity, opacity.valueAt(f.seconds), 1e-9);
        const ui::Point p = position.pointAt(f.seconds);
        EXPECT_NEAR(from.x + (to.x - from.x) * f.t, p.x, 1e-9);
        EXPECT_NEAR(from.y + (to.y - from.y) * f.t, p.y, 1e-9);
    }
    advance(400);
    EXPECT_NEAR(0.4, layer.animationElapsed(Screen::kFlightAnimationKey).value_or(-1), 1e-9);
    // Taken away 0.75 s after the flight began, before it ends.
    advance(349);
    EXPECT_NE(nullptr, flying.superview());
    advance(1);
    EXPECT_EQ(nullptr, flying.superview());
}

TEST_F(CameraCapture, ContinuousShotsFilmOnWithTheTorchAndSaveAsAPdf) {
    ASSERT_TRUE(paperon::test::hasTool("qpdf")) << "qpdf (scripts/install-deps.sh)";
    ASSERT_TRUE(paperon::test::hasTool("pdfinfo")) << "pdfinfo (poppler-utils)";
    std::vector<cv::Mat> scenes;
    for (unsigned seed : {11u, 12u, 13u}) scenes.push_back(pageScene(seed).image);
    installCamera(scenes);
    Screen& s = show();
    ASSERT_TRUE(s.singleFrametBtn()->isSelected());  // continuous, the default
    ASSERT_TRUE(s.flashlightBtn()->tap());
    for (int shot = 1; shot <= 3; ++shot) {
        SCOPED_TRACE(shot);
        shoot();
        ASSERT_NE(nullptr, s.documentSession());
        EXPECT_EQ(shot, s.documentSession()->pageCount());
        EXPECT_EQ(std::to_string(shot), s.countLabel()->text().value_or(""));
        EXPECT_EQ(size_t(shot), s.cameraThumbnailView().arrayImages()->size());
        EXPECT_TRUE(s.captureService()->isProcessing());
        EXPECT_TRUE(s.camera()->lightEnabled());
        EXPECT_EQ(platform::TorchOn, device_->torchMode());
        EXPECT_EQ(nullptr, s.presentedViewController());  // no processing screen
        EXPECT_FALSE(loading());
    }
    EXPECT_TRUE(s.completeBtn()->isEnabled());

    // The session's PDF opens in the peers with its three pages.
    paperon::test::ScopedTempDir documents;
    Kelvane::Mobile::ResourceManager::Instance()->setDocumentPath(documents.path().string());
    std::string saved;
    auto delegate = std::make_shared<Kelvane::Mobile::App::KVDocumentSessionDelegate>();
    delegate->didFinishSavingDocument = [&](auto&, auto document) {
        saved = document && document->getEntry() ? document->getEntry()->path() : "?";
    };
    s.documentSession()->setDelegate(delegate);
    s.documentSession()->saveAsPDF("Three shots");
    ASSERT_TRUE(waitFor([&] { return !saved.empty(); }));
    Kelvane::Mobile::ResourceManager::Instance()->setDocumentPath("");
    auto check = paperon::test::runCommand("qpdf --check '" + saved + "'");
    EXPECT_EQ(0, check.exitCode) << check.output;
    auto info = paperon::test::runCommand("pdfinfo '" + saved + "'");
    const size_t pages = info.output.find("Pages:");
    ASSERT_NE(std::string::npos, pages) << info.output;
    EXPECT_EQ(3, std::stoi(info.output.substr(pages + 6))) << info.output;
}

// Single mode opens the processing screen on the newest page; its answer
// replaces that page.
TEST_F(CameraCapture, SingleModeOpensTheNewestPageForProcessing) {
    installCamera({pageScene(21).image, pageScene(22).image});
    Screen& s = show();
    ASSERT_TRUE(s.singleFrametBtn()->tap());
    ASSERT_FALSE(s.singleFrametBtn()->isSelected());
    advance(1000);
    for (int shot = 1; shot <= 2; ++shot) {
        SCOPED_TRACE(shot);
        shoot();
        EXPECT_EQ(shot, s.documentSession()->pageCount());
        advance(1000);  // the processing screen has come up
        EXPECT_EQ(shot - 1, s.pageInProcessor());
        auto* navigation = dynamic_cast<vp::QDNavigationController*>(s.presentedViewController());
        ASSERT_NE(nullptr, navigation);
        EXPECT_EQ(ui::PresentationStyle::FullScreen, navigation->modalPresentationStyle());
        auto* processing =
            dynamic_cast<KVImageProcessViewControllerNew*>(navigation->topViewController());
        ASSERT_NE(nullptr, processing);
        EXPECT_TRUE(processing->isPresent());
        EXPECT_TRUE(processing->replacingCamera());  // its replace button opens a camera
        // Capture stops while the processing screen covers the camera.
        EXPECT_FALSE(s.camera()->session()->isRunning());
        if (shot == 1) {
            ASSERT_TRUE(processing->cancelBtn()->tap());  // unchanged: the page stays
        } else {
            ASSERT_TRUE(processing->rotationBtn()->tap());
            ASSERT_TRUE(waitFor([&] { return !vp::HUD::current(processing->view()); }));
            ASSERT_TRUE(processing->saveBtn()->tap());
        }
        ASSERT_TRUE(waitMoving([&] { return s.presentedViewController() == nullptr; }));
        advance(1000);
        EXPECT_TRUE(s.camera()->session()->isRunning());
        EXPECT_FALSE(s.cameraTriggered());
    }
    // The second page was turned a quarter: its sides swapped.
    const auto first = s.documentSession()->imageForPage(0);
    const auto second = s.documentSession()->imageForPage(1);
    EXPECT_GT(first.height(), first.width());
    EXPECT_GT(second.width(), second.height());
    EXPECT_EQ(2u, s.cameraThumbnailView().arrayImages()->size());
}

TEST_F(CameraCapture, ReplaceModeHandsThePictureBackAndAddsNothing) {
    installCamera({pageScene(31).image});
    std::vector<platform::PlatformImage> received;
    bool goneFirst = false;
    Screen& s = show([&](Screen& screen) {
        screen.setReplaceCallBack([&](const platform::PlatformImage& image) {
            goneFirst = root_->presentedViewController() == nullptr;
            received.push_back(image);
        });
    });
    filmFrame();
    ASSERT_TRUE(s.shootBtn()->tap());
    ASSERT_TRUE(waitMoving([&] { return !received.empty(); }));
    EXPECT_EQ(1u, received.size());
    EXPECT_TRUE(goneFirst);
    EXPECT_FALSE(received[0].empty());
    EXPECT_EQ(nullptr, s.documentSession());
    EXPECT_EQ(nullptr, s.animationImageView());  // nothing flew
    EXPECT_FALSE(s.isWaiting());
}

TEST_F(CameraCapture, TheFirstPictureMakesASessionTheScreenListensTo) {
    installCamera({pageScene(41).image});
    Screen& s = show();
    ASSERT_EQ(nullptr, s.documentSession());
    shoot();
    auto session = s.documentSession();
    ASSERT_NE(nullptr, session);
    EXPECT_EQ(1, session->pageCount());
    EXPECT_FALSE(session->delegate().expired());
    EXPECT_EQ(std::nullopt, Kelvane::Mobile::UI::rename(session));
    EXPECT_FALSE(s.cameraThumbnailContentView().isHidden());
    EXPECT_TRUE(s.completeBtn()->isEnabled());
}

}  // namespace
