// The camera screen's set-up: loading, the view lifecycle that starts and
// stops capture, the application's background and foreground, and the live
// results of the capture service.
#include "ui/capture/KVCanmeraViewControllerNew.h"

#include "app/AppCore.h"
#include "platform/CameraDevice.h"
#include "platform/Defaults.h"
#include "platform/SystemLog.h"
#include "platform/ui/Application.h"
#include "platform/ui/CapturePreviewHostLayer.h"
#include "platform/vp/Theme.h"
#include "ui/KVDocumentSessionRename.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;
using paperon::platform::PlatformImage;

// The objects the camera, the capture service and the session hold weakly:
// they reach the screen only while it lives.
struct KVCanmeraViewControllerNew::Delegates {
    // Made empty here so its address is fixed from the start; wireCaptureDelegate fills in the
    // callbacks once the view loads and the core is known.
    std::shared_ptr<App::KVCaptureServiceDelegate> capture =
        std::make_shared<App::KVCaptureServiceDelegate>();
    // Handed to the document session by viewDidAppear and given out by sessionDelegate, so both
    // work on the same object.
    std::shared_ptr<App::KVDocumentSessionDelegate> session =
        std::make_shared<App::KVDocumentSessionDelegate>();
};

// With no services passed, viewDidLoad falls back to the shared core and the application's own
// clock.
KVCanmeraViewControllerNew::KVCanmeraViewControllerNew() : KVCanmeraViewControllerNew(Services{}) {}

KVCanmeraViewControllerNew::KVCanmeraViewControllerNew(Services services)
    : services_(std::move(services)), delegates_(std::make_shared<Delegates>()) {}

// Tears down what the screen registered outside itself, then its capture objects. By then weak
// pointers to the screen have expired, so a late callback finds nothing to lock and does nothing.
KVCanmeraViewControllerNew::~KVCanmeraViewControllerNew() {
    stopObservingApplication();
    // The orientation observer has its own removal because stopObservingApplication covers just
    // the background and foreground pair. It lives from viewDidLoad to here and is not touched
    // when the screen disappears. The installed check keeps shared() from being called once the
    // application object is gone.
    if (orientationToken_ && ui::Application::installed())
        ui::Application::shared().notifications().removeObserver(*orientationToken_);
    // The service's frame work ends before the camera it films with.
    captureService_.reset();
    camera_.reset();
}

// Builds the camera and the navigation controller around it and returns both, so the caller can
// present one and still configure the other. The session and the hidden-button map are set before
// anything loads the view, as initSubViews reads the map while it builds the bars.
KVCanmeraViewControllerNew::NewScan KVCanmeraViewControllerNew::newScan(
    Session session, TopButtonsHidden topButtonsHidden, Services services) {
    NewScan scan;
    scan.camera = std::make_shared<KVCanmeraViewControllerNew>(std::move(services));
    // Has to come before the next line: the session is moved into the camera there, and the local
    // variable must not be used afterwards.
    setRename(session, std::nullopt);
    scan.camera->setDocumentSession(std::move(session));
    scan.camera->setTopButtonsHidden(std::move(topButtonsHidden));
    scan.camera->setModalPresentationStyle(ui::PresentationStyle::FullScreen);
    scan.navigation = std::make_shared<vp::QDNavigationController>(scan.camera);
    scan.navigation->setModalPresentationStyle(ui::PresentationStyle::FullScreen);
    // The screen draws its own top bar, so the navigation controller's bar would take up room
    // above it.
    scan.navigation->setNavigationBarHidden(true);
    return scan;
}

std::shared_ptr<ui::ViewController> KVCanmeraViewControllerNew::replacingCamera(
    ReplaceCallBack replace) {
    auto camera = std::make_shared<KVCanmeraViewControllerNew>();
    // Must be set before the view loads. initBottomBar looks at the callback once, while building
    // the Done button, to decide whether that button is hidden.
    camera->setReplaceCallBack(std::move(replace));
    camera->setIsOpenFromEditor(true);
    camera->setModalPresentationStyle(ui::PresentationStyle::FullScreen);
    return camera;
}

std::shared_ptr<App::KVDocumentSessionDelegate> KVCanmeraViewControllerNew::sessionDelegate()
    const {
    return delegates_->session;
}

int KVCanmeraViewControllerNew::supportedInterfaceOrientations() const {
    return ui::kInterfaceOrientationMaskPortrait;
}

// Runs the set-up in an order the later steps depend on: the views come first because the status
// controller needs the hint label and both layers need the preview view. The screen must already
// be owned by a shared_ptr, since the strip, the capture callbacks and the observers take shared
// or weak pointers to it.
void KVCanmeraViewControllerNew::viewDidLoad() {
    initSubViews();
    photos_.clear();

    App::AppCore* core = services_.core ? services_.core : App::iOSAppCore::Instance();
    wireSessionSaving();
    // The camera may come back null. The screen then still loads, with no capture service and a
    // placeholder preview, which is why later code tests both pointers before using them.
    camera_ = App::KVCamera::initWithDevicePosition(paperon::platform::PositionBack, core);
    if (camera_) camera_->setLightEnabled(false);
    isWaiting_ = false;
    if (camera_) {
        ui::Application& app = ui::Application::shared();
        captureService_ = App::KVCaptureService::initWithCamera(
            camera_, core,
            std::make_unique<paperon::platform::MotionManager>(services_.motion, app.mainQueue()),
            services_.clock ? *services_.clock : app.clock());
        // The callbacks are filled in before the delegate is handed over, so the service cannot
        // call through an empty one.
        wireCaptureDelegate(core);
        captureService_->setDelegate(delegates_->capture);
    }
    statusLabelController_ = std::make_unique<KVStatusLabelController>(detectionLabel_);
    pageFormat_ = KVPageFormatHelper::getStoredFormat();
    // The preview layer goes first, because the detection layer is constructed from it.
    setupPreviewLayer();
    setupDetectionLayer();
    if (isPhone()) {
        // Called once by hand because the observer below reports only later changes, not the
        // orientation the phone already has.
        orientChange();
        // The weak pointer is typed as the base class, so each callback casts down after locking.
        // The static cast holds because the object is this very screen.
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        orientationToken_ = ui::Application::shared().notifications().addObserver(
            ui::kOrientationDidChangeNotification, [weak](const ui::Notification&) {
                if (auto self = weak.lock())
                    static_cast<KVCanmeraViewControllerNew&>(*self).orientChange();
            });
    }
}

// Connects the service's callbacks to the screen in two ways. Detection results and auto-trigger
// changes are handled directly on the calling thread, while a finished or failed photo is passed
// to the main thread through the core. The core is captured as a plain pointer and so must outlive
// these callbacks.
void KVCanmeraViewControllerNew::wireCaptureDelegate(App::AppCore* core) {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // Locking yields a strong reference that lasts for the whole call, so the screen cannot be
    // destroyed halfway through a handler. If the screen is already gone, the call is dropped.
    auto with = [weak](auto&& call) {
        if (auto self = weak.lock()) call(static_cast<KVCanmeraViewControllerNew&>(*self));
    };
    auto& d = *delegates_->capture;
    d.detected = [with](App::KVCaptureService&, std::shared_ptr<App::KVDetectionResult> r) {
        with([&](KVCanmeraViewControllerNew& s) { s.captureServiceDetected(r); });
    };
    d.proposesGUIUpdate = [with](App::KVCaptureService&,
                                 std::shared_ptr<App::KVDetectionResult> r) {
        with([&](KVCanmeraViewControllerNew& s) { s.captureServiceProposesGUIUpdate(r); });
    };
    d.didAutoTrigger = [with](App::KVCaptureService&) {
        with([](KVCanmeraViewControllerNew& s) { s.captureServiceDidAutoTrigger(); });
    };
    d.autoTriggerCanceled = [with](App::KVCaptureService&) {
        with([](KVCanmeraViewControllerNew& s) { s.captureServiceAutoTriggerCanceled(); });
    };
    // The error text is dropped here, as the handler takes no arguments.
    d.didFailCapturingImage = [weak, core](App::KVCaptureService&, std::string const&) {
        core->callInMainThread([weak] {
            if (auto self = weak.lock())
                static_cast<KVCanmeraViewControllerNew&>(*self)
                    .captureServiceDidFailCapturingImage();
        });
    };
    // The still comes on the camera's completion thread: handled on main.
    d.didCaptureImage = [weak, core](App::KVCaptureService&, PlatformImage const& photo,
                                     std::shared_ptr<App::KVDetectionResult> detection) {
        // The photo and the detection are captured by value, because the photo's reference is only
        // good until this callback returns, while the handler runs later. The screen is locked on
        // the main thread, not here, so a photo waiting in the queue does not keep it alive.
        core->callInMainThread([weak, photo, detection] {
            if (auto self = weak.lock())
                static_cast<KVCanmeraViewControllerNew&>(*self).captureServiceDidCaptureImage(
                    photo, detection);
        });
    };
}

// Leaves previewLayer_ non-null in every case. Without a camera, or when the camera makes no
// layer, a layer on an empty session takes its place, so the host and the detection layer can be
// built the same way.
void KVCanmeraViewControllerNew::setupPreviewLayer() {
    previewLayer_ = camera_ ? camera_->createPreviewLayer() : nullptr;
    videoPreviewView_->setClipsToBounds(true);
    previewLayer_ = previewLayer_ ? previewLayer_
                                  : std::make_shared<paperon::platform::CaptureVideoPreviewLayer>(
                                        std::shared_ptr<paperon::platform::CaptureSession>());
    previewHost_ = std::make_shared<ui::CapturePreviewHostLayer>(previewLayer_);
    previewHost_->setPreviewFrame(videoPreviewView_->bounds());
    // Index 0 puts the picture beneath the corner marks, which initPreviewArea has already added.
    videoPreviewView_->layer().insertSublayer(previewHost_, 0);
}

void KVCanmeraViewControllerNew::setupDetectionLayer() {
    detectionLayer_ = std::make_shared<KVDetectionLayer>(previewLayer_);
    std::weak_ptr<KVDetectionLayer> weak = detectionLayer_;
    // The colour is set through a theme binding instead of once, and the closure holds the layer
    // weakly so that it does not itself keep the layer alive.
    vp::Theme::bind(detectionLayer_, "setLineColor:", [weak] {
        if (auto layer = weak.lock()) layer->setLineColor(vp::Theme::primaryColor());
    });
    detectionLayer_->setFrame(videoPreviewView_->bounds());
    detectionLayer_->setRect(videoPreviewView_->bounds());
    // Added last, so the outline is drawn over the picture inserted at index 0.
    videoPreviewView_->layer().addSublayer(detectionLayer_);
}

// The bars are laid out first: the strip's place is measured from the bottom bar's top, and the
// layers copy the bounds that layoutBars has just given the preview view.
void KVCanmeraViewControllerNew::viewDidLayoutSubviews() {
    layoutBars();
    updateThumbnailViewConstains();
    updateVideoOrientation();
    const ui::Rect bounds = videoPreviewView_->bounds();
    previewHost_->setPreviewFrame(bounds);
    detectionLayer_->setFrame(bounds);
    detectionLayer_->setRect(bounds);
}

int KVCanmeraViewControllerNew::fromUIInterfaceOrientation(int orientation) {
    return App::KVAVCaptureVideoOrientation::fromUIInterfaceOrientation(orientation);
}

void KVCanmeraViewControllerNew::updateVideoOrientation() {
    const int orientation =
        fromUIInterfaceOrientation(ui::Application::shared().interfaceOrientation());
    // An orientation of 0 is not passed on, so the layer keeps the one it had.
    if (orientation != 0 && previewLayer_) previewLayer_->setVideoOrientation(orientation);
}

// Resets what the last showing left behind and reads the pages again, so the badge and the strip
// match the session as it is now. Clearing cameraTriggered_ matters because the result handlers
// ignore detections while it is set.
void KVCanmeraViewControllerNew::viewWillAppear(bool) {
    clearOutline();
    cameraTriggered_ = false;
    clearHint();
    configureAndSetLayoutOfImageCount();
    setCameraThumbnailViewImages();
    runSplitScreenTest();
    observeApplication();
    // Without a usable camera the screen still appears and only a log line is written.
    if (hasCamera())
        startCameraSession();
    else
        paperon::platform::writeSystemLog(kNoCameraLog);
}

void KVCanmeraViewControllerNew::viewDidAppear(bool) {
    // Done on each appearance, so the screen takes the delegate place again if something else held
    // it meanwhile.
    if (documentSession_) documentSession_->setDelegate(delegates_->session);
}

// Undoes viewWillAppear, so capture and the application observers run only while the screen is up.
void KVCanmeraViewControllerNew::viewWillDisappear(bool) {
    clearOutline();
    clearHint();
    stopCameraSession();
    stopObservingApplication();
}

// Needs all three: the camera object, a device behind it and an available source. A camera object
// alone does not prove there is anything to film with.
bool KVCanmeraViewControllerNew::hasCamera() const {
    return camera_ && camera_->captureDevice() &&
           paperon::platform::CameraEnvironment::cameraSourceAvailable();
}

// The service is started before the camera, so it is already running when frames begin. Auto
// trigger and the hint both follow the detection button, whose state initTopBar loaded from the
// stored preference.
void KVCanmeraViewControllerNew::startCameraSession() {
    if (captureService_) captureService_->start();
    if (camera_) camera_->start();
    const bool detect = detectionBtn_->isSelected();
    if (captureService_) captureService_->setUseAutoTrigger(detect);
    showHintLabel(detect);
}

// Stops in the reverse order of starting, with the light switched off while the camera still runs.
// Deselecting the button keeps it in step with the dark lamp at the next appearance.
void KVCanmeraViewControllerNew::stopCameraSession() {
    if (camera_) camera_->setLightEnabled(false);
    if (captureService_) captureService_->stop();
    if (camera_) camera_->stop();
    flashlightBtn_->setSelected(false);
}

void KVCanmeraViewControllerNew::observeApplication() {
    // The background token stands for the pair, so a second call without a removal in between does
    // not register the observers twice.
    if (backgroundToken_) return;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto& center = ui::Application::shared().notifications();
    backgroundToken_ =
        center.addObserver(ui::kDidEnterBackgroundNotification, [weak](const ui::Notification&) {
            if (auto self = weak.lock())
                static_cast<KVCanmeraViewControllerNew&>(*self).appHasGoneInBackground();
        });
    foregroundToken_ =
        center.addObserver(ui::kWillEnterForegroundNotification, [weak](const ui::Notification&) {
            if (auto self = weak.lock())
                static_cast<KVCanmeraViewControllerNew&>(*self).appHasGoneInForeground();
        });
}

void KVCanmeraViewControllerNew::stopObservingApplication() {
    if (!ui::Application::installed()) return;
    auto& center = ui::Application::shared().notifications();
    if (backgroundToken_) center.removeObserver(*backgroundToken_);
    if (foregroundToken_) center.removeObserver(*foregroundToken_);
    // Clearing the tokens is what lets observeApplication register again at the next appearance.
    backgroundToken_.reset();
    foregroundToken_.reset();
}

// Stores the button's state and darkens the lamp but leaves the button selected; the return to the
// foreground applies the stored value to both.
void KVCanmeraViewControllerNew::appHasGoneInBackground() {
    paperon::platform::Defaults::standard()->setBoolean(kLightEnabledKey,
                                                        flashlightBtn_->isSelected());
    if (camera_) camera_->setLightEnabled(false);
}

void KVCanmeraViewControllerNew::appHasGoneInForeground() {
    const bool on = paperon::platform::Defaults::standard()->boolean(kLightEnabledKey);
    flashlightBtn_->setSelected(on);
    if (camera_) camera_->setLightEnabled(on);
}

void KVCanmeraViewControllerNew::clearOutline() {
    // As an outline of no result: hidden, its last paths kept.
    if (detectionLayer_) detectionLayer_->setOpacity(0.0);
}

// Forgets the shown hint and any candidate at once; a fresh start must not
// show the text of the last time the screen was up.
void KVCanmeraViewControllerNew::clearHint() {
    if (!statusLabelController_) return;
    // The empty result goes in before the fields are reset, so any candidate it leaves is wiped by
    // the lines after it; the last call then refreshes the label from the cleared state.
    statusLabelController_->updateMessage(nullptr);
    statusLabelController_->setActiveMessage(KVStatusLabelController::kNone);
    statusLabelController_->setChangeCandidate(KVStatusLabelController::kNone);
    statusLabelController_->setNumChangeCandidateOcccurences(0);
    statusLabelController_->updateMessage();
}

void KVCanmeraViewControllerNew::showHintLabel(bool on) {
    // An empty hint stays hidden so no empty backdrop shows over the picture.
    const bool hasText = detectionLabel_->text() && !detectionLabel_->text()->empty();
    detectionLabel_->setHidden(!on || !hasText);
    // Keeps what was asked for even when an empty text hides the label now; captureServiceDetected
    // consults it after each new message.
    hintEnabled_ = on;
}

void KVCanmeraViewControllerNew::captureServiceDetected(
    std::shared_ptr<App::KVDetectionResult> result) {
    // Comes before the checks below, so the live picture is refreshed even with detection off or a
    // photo already triggered.
    if (previewHost_) previewHost_->refresh();
    // Once a photo has been triggered the outline and the hint stay as they are until the trigger
    // is cancelled or the screen appears again.
    if (cameraTriggered_ || !captureService_ || !captureService_->useAutoTrigger()) return;
    statusLabelController_->updateMessage(result.get());
    // Checked after the message update, so new text cannot bring the label back while hints are
    // off.
    if (!hintEnabled_) detectionLabel_->setHidden(true);
    if (result)
        detectionLayer_->updateResultDisplay(*result);
    else
        clearOutline();
}

// Moves just the outline, under the same conditions as captureServiceDetected, and leaves the hint
// text and the picture alone.
void KVCanmeraViewControllerNew::captureServiceProposesGUIUpdate(
    std::shared_ptr<App::KVDetectionResult> result) {
    if (cameraTriggered_ || !captureService_ || !captureService_->useAutoTrigger()) return;
    if (result)
        detectionLayer_->updateResultDisplay(*result);
    else
        clearOutline();
}

void KVCanmeraViewControllerNew::captureServiceDidAutoTrigger() { cameraTriggered_ = true; }

void KVCanmeraViewControllerNew::captureServiceAutoTriggerCanceled() { cameraTriggered_ = false; }

}  // namespace Kelvane::Mobile::UI
