// The scanning screen: the live camera picture between a black top bar of
// setting buttons (torch, single/continuous shooting, photo library,
// auto-detect, page format) and a black bottom bar with the shutter, Cancel
// and Done; the detected outline and a hint over the picture; and a
// collapsible strip of the pages taken so far above the bottom bar.
//
// Stored settings: the kit's Preference "DoduvErARA" holds "singleFrame"
// (1, the default: continuous shooting) and "detectAuto" (0, the default:
// no live outline, hints or automatic shots); the torch's state is kept
// under "camera.lightEnabled" while the application is in the background;
// the page format is the stored one at load.
//
// Capture follows the screen: it starts when the screen will appear and stops
// (torch off) when it will disappear, so a full-screen screen presented over
// it stops the camera until it comes back. Without a camera (no device or no
// camera source, as on a simulator) nothing is started; the photo library
// still works.
//
// The screen is portrait only. Everything runs on the main thread; only the
// flags cameraTriggered and isWaiting are atomic, for the photo import's
// background loop.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/KVCamera.h"
#include "app/KVCaptureService.h"
#include "app/KVDocumentSession.h"
#include "app/KVImageProcessor.h"
#include "platform/Motion.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/vp/Controllers.h"
#include "platform/vp/Toolbar.h"
#include "ui/capture/KVPageFormatViewControllerNew.h"
#include "ui/capture/KVPickedPhotoBatch.h"
#include "ui/capture/KVStatusLabelController.h"
#include "ui/capture/QDCameraThumbnailView.h"
#include "ui/capture/QXUIPickViewController.h"
#include "ui/shared/KVDetectionLayer.h"
#include "ui/shared/KVPageFormat.h"

namespace paperon::platform::ui {
class CapturePreviewHostLayer;
}

namespace Kelvane::Mobile::UI {

struct KVImageProcessViewControllerDelegate;

// Where the camera's services come from. core runs the capture service's
// detection and reaches the main thread; motion is what the movement
// sensor reports; clock paces the frame-rate measurement. Defaults: the
// process's core, a still device, the application's clock.
// documentEditScreen makes the screen that Done hands the session to in the
// plain flow (the edit screen, taking the session as its delegate); the
// document screens and the public manager fill it with
// KVDocumentEditViewControllerNew::forCameraSession when they open the
// camera, as that screen sits above the capture screens. Without it Done in
// the plain flow leaves the camera open with its pages.
// REQUIRES: core and clock outlive the screen.
struct KVCameraScreenServices {
    KVCameraScreenServices(App::AppCore* core = nullptr,
                           paperon::platform::MotionScript motion = {},
                           paperon::platform::Clock* clock = nullptr)
        : core(core), motion(std::move(motion)), clock(clock) {}

    App::AppCore* core;
    paperon::platform::MotionScript motion;
    paperon::platform::Clock* clock;
    std::function<std::shared_ptr<paperon::platform::ui::ViewController>(
        std::shared_ptr<App::KVDocumentSession> const&, KVCameraScreenServices const&)>
        documentEditScreen;
};

class KVCanmeraViewControllerNew : public paperon::platform::vp::QDViewController,
                                   public QDCameraThumbnailViewDalegate {
  public:
    using Button = paperon::platform::ui::Button;
    using View = paperon::platform::ui::View;
    using Label = paperon::platform::ui::Label;
    using Image = paperon::platform::ui::Image;
    using Session = std::shared_ptr<App::KVDocumentSession>;

    // The host's top-bar switches: a key's leading integer names the button
    // (0 torch, 1 single/continuous, 2 photo library, 3 auto-detect, 4 page
    // format; the public manager writes "3d" for 3), the value hides it.
    using TopButtonsHidden = std::map<std::string, bool>;
    enum TopButton : int {
        kTorchButton = 0,
        kSingleFrameButton = 1,
        kAlbumButton = 2,
        kDetectionButton = 3,
        kFormatButton = 4,
    };

    using Services = KVCameraScreenServices;

    // Stored settings.
    static constexpr const char* kPreferenceKey = "DoduvErARA";
    static constexpr const char* kSingleFrameType = "singleFrame";
    static constexpr const char* kDetectAutoType = "detectAuto";
    static constexpr const char* kLightEnabledKey = "camera.lightEnabled";
    static constexpr const char* kNoCameraLog = "run on simulator can not call canmera.";

    // Plain initialisation: everything else happens when the view loads.
    KVCanmeraViewControllerNew();
    explicit KVCanmeraViewControllerNew(Services services);
    ~KVCanmeraViewControllerNew() override;

    // A new scan as the public manager hands it out: the camera screen over
    // session (its pending name cleared), full screen, as the root of a kit
    // navigation controller that is full screen too and shows no bar.
    struct NewScan {
        std::shared_ptr<KVCanmeraViewControllerNew> camera;
        std::shared_ptr<paperon::platform::vp::QDNavigationController> navigation;
    };
    static NewScan newScan(Session session, TopButtonsHidden topButtonsHidden = {},
                           Services services = {});

    // Set by the creator before presenting.
    const Session& documentSession() const { return documentSession_; }
    void setDocumentSession(Session session) { documentSession_ = std::move(session); }
    bool isOpenFromEditor() const { return isOpenFromEditor_; }
    void setIsOpenFromEditor(bool fromEditor) { isOpenFromEditor_ = fromEditor; }
    using ReplaceCallBack = std::function<void(paperon::platform::PlatformImage const&)>;
    const ReplaceCallBack& replaceCallBack() const { return replaceCallBack_; }
    // Set before the view loads, it hides Done.
    void setReplaceCallBack(ReplaceCallBack callback) { replaceCallBack_ = std::move(callback); }

    // The camera a page's processing screen presents for a new picture: in
    // replace mode with `replace`, opened from the editor, full screen, on
    // the process's services.
    static std::shared_ptr<paperon::platform::ui::ViewController> replacingCamera(
        ReplaceCallBack replace);
    // Applied once, when the views are built.
    void setTopButtonsHidden(TopButtonsHidden hidden) { topButtonsHidden_ = std::move(hidden); }
    // A key's leading integer, as the switches read it: optional blanks and
    // sign, then digits; 0 when there are none.
    static int leadingInteger(const std::string& key);

    // View controller.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void viewWillTransitionToSize(paperon::platform::ui::Size size) override;
    int supportedInterfaceOrientations() const override;
    bool shouldAutorotate() const override { return false; }
    static int preferredInterfaceOrientationForPresentation() { return 1; }
    static int preferredStatusBarStyle() { return 1; }  // light content

    // Camera.
    void startCameraSession();
    void stopCameraSession();
    // True when there is a camera to film with (a device and a camera source).
    bool hasCamera() const;
    // The interface orientation as the capture connection numbers it (1..4),
    // else 0.
    static int fromUIInterfaceOrientation(int orientation);
    void updateVideoOrientation();

    // Page count and strip.
    void configureAndSetLayoutOfImageCount();
    void setCameraThumbnailViewImages();
    void updateThumbnailViewConstains();
    // The shutter's accessibility value: "kScansCountVoiceover" with the count.
    static std::string scansCountText(int count);

    // Button actions.
    void shootTap();
    // The shutter: one picture at a time. Marks a capture under way (the
    // shutter and the live outline idle until the page is made), shows the
    // loading indicator and asks the camera for a still.
    void takePhoto();
    // Cancel: with pages, asks whether to discard them ("kScanUnSaveTitle");
    // without, the screen goes at once.
    void closeCanmeraView();
    // Done: with the host's done callback the session is saved as a PDF
    // named "Scan-Done " and the time (the saving messages finish the job);
    // opened from the editor the screen goes; else the document edit screen
    // takes the session, pushed onto the camera's navigation controller or,
    // without one, presented full screen as the root of a new stack.
    void capturedImagecountBtnTap();
    // The photo library, once access is granted (asked when never asked;
    // refused: the way to the settings).
    void openAlbumLibraryTap();
    void flashlightBtnTap();
    void singleFrametBtnTap();
    void detectionBtnTap();
    // The page-format screen (a form sheet on a tablet, so capture goes on).
    void formatSizeBtnTap();
    void dragBtnClick();

    // Device orientation (phone): turns five buttons to face the user.
    void orientChange();
    // The tablet's split-screen cover for a window of that width.
    void updateSplitScreenCover(double windowWidth);

    // Application notifications.
    void appHasGoneInBackground();
    void appHasGoneInForeground();

    // Capture service messages (main thread).
    void captureServiceDetected(std::shared_ptr<App::KVDetectionResult> result);
    void captureServiceProposesGUIUpdate(std::shared_ptr<App::KVDetectionResult> result);
    void captureServiceDidAutoTrigger();
    void captureServiceAutoTriggerCanceled();
    // A still that never came: the shutter is free again, the loading
    // indicator gives way to the error.
    void captureServiceDidFailCapturingImage();
    // The still photograph, moved to the main thread: a new processor
    // computes the page from the whole picture (the still's own detection is
    // not used; the user moves the corners on the crop screen), in the stored
    // format with auto-detect on, else in the format its size and resolution
    // suggest; its thumbnail flies into the strip meanwhile.
    void captureServiceDidCaptureImage(paperon::platform::PlatformImage const& photo,
                                       std::shared_ptr<App::KVDetectionResult> detection);

    // Image processor messages (main thread). A preview hides the loading
    // indicator; the result becomes a page: added to the session (made on
    // the first page), or in replace mode handed to replaceCallBack after
    // the screen has gone. Then single mode opens the processing screen on
    // the newest page and continuous mode films on, unless an album import
    // waits for the result.
    void imageProcessorDidFinishComputingPreviewImage(paperon::platform::PlatformImage const&);
    void imageProcessorDidFinishComputingResultImage(paperon::platform::PlatformImage const& image);

    // The picture of a new page flying into the strip's handle (not in
    // replace mode): shown over the preview area below the strip, after
    // kFlightDelaySeconds shrinking towards the handle and fading for
    // kFlightSeconds, gone kFlightRemoveSeconds after the flight began.
    void animationWithImg(paperon::platform::PlatformImage const& image);
    // Made on the first flight; in the view only while one flies.
    const std::shared_ptr<paperon::platform::ui::ImageView>& animationImageView() const {
        return animationImageView_;
    }
    // The key of the flight's animation group on the image view's layer.
    static constexpr const char* kFlightAnimationKey = "scan.flight";

    // The processing screen's answer for page pageInProcessor: a picture
    // replaces the page, null leaves it; the strip is refreshed either way.
    void processImageViewDidFinishWithResult(const Image* result);

    // Strip messages: a tap opens the page in the processing screen, a
    // delete removes it from the session.
    void didSelectItemOfCollectionView(paperon::platform::ui::IndexPath indexPath) override;
    void deleteItemOfCollectionView(int position) override;

    // The picker's answers, in any order: collected by position; once every
    // position has answered the pictures are imported one after another, in
    // position order, pictures that could not be read left out. When none
    // could be read: one "kWarning"/"kOK" alert and no page.
    void QXUIPickViewControllerImage(QXUIPickViewController& picker,
                                     std::optional<paperon::platform::PlatformImage> const& image,
                                     int counts, int currentIndex);
    // Imports the collected pictures: one processor at a time in the stored
    // format, each result added as a page before the next starts.
    void addImageToDocumentSession();
    // An import is under way.
    bool isImporting() const { return importing_; }
    // The page-format screen's answer (null: closed without a choice),
    // stored once the screen has gone.
    void pageFomatViewController(KVPageFormatViewControllerNew& screen, KVPageFormatRef format);

    // The session's saving messages.
    void documentSessionStartedSaving();
    void documentSessionDidFinishSavingDocument(std::shared_ptr<App::KVDocument> document);
    void documentSessionDidFailSaving(const std::string& name, const std::string& error);

    // State.
    bool cameraTriggered() const { return cameraTriggered_.load(); }
    void setCameraTriggered(bool triggered) { cameraTriggered_ = triggered; }
    bool isWaiting() const { return isWaiting_.load(); }
    void setIsWaiting(bool waiting) { isWaiting_ = waiting; }
    int pageInProcessor() const { return pageInProcessor_; }
    void setPageInProcessor(int page) { pageInProcessor_ = page; }
    const std::shared_ptr<KVPageFormat>& pageFormat() const { return pageFormat_; }
    void setPageFormat(std::shared_ptr<KVPageFormat> format) { pageFormat_ = std::move(format); }

    // Camera, capture and processing bridges (null before the view loads).
    const std::shared_ptr<App::KVCamera>& camera() const { return camera_; }
    const std::shared_ptr<App::KVCaptureService>& captureService() const { return captureService_; }
    const std::shared_ptr<App::KVImageProcessor>& imageProcess() const { return imageProcess_; }
    // Photos received from the picker, in arrival order.
    const std::vector<paperon::platform::PlatformImage>& photos() const { return photos_; }
    int imageNilCounts() const { return imageNilCounts_; }
    const std::shared_ptr<paperon::platform::CaptureVideoPreviewLayer>& previewLayer() const {
        return previewLayer_;
    }
    const std::shared_ptr<KVDetectionLayer>& detectionLayer() const { return detectionLayer_; }
    KVStatusLabelController* statusLabelController() const { return statusLabelController_.get(); }
    const std::shared_ptr<Label>& detectionLabel() const { return detectionLabel_; }
    const std::shared_ptr<paperon::platform::vp::QDToolbar>& topBar() const { return topBar_; }
    const std::shared_ptr<paperon::platform::vp::QDToolbar>& bottomBar() const {
        return bottomBar_;
    }
    const std::shared_ptr<View>& videoPreviewView() const { return videoPreviewView_; }
    const std::shared_ptr<View>& maskView() const { return maskView_; }
    const std::shared_ptr<Label>& maskLabel() const { return maskLabel_; }
    const std::shared_ptr<Button>& maskCloseBtn() const { return maskCloseBtn_; }
    // The strip and its container, made on first use.
    QDCameraThumbnailView& cameraThumbnailView();
    View& cameraThumbnailContentView();
    const std::shared_ptr<Label>& countLabel() const { return countLabel_; }
    const std::shared_ptr<Button>& shootBtn() const { return shootBtn_; }
    const std::shared_ptr<Button>& cancelBtn() const { return cancelBtn_; }
    const std::shared_ptr<Button>& completeBtn() const { return completeBtn_; }
    const std::shared_ptr<Button>& albumBtn() const { return albumBtn_; }
    const std::shared_ptr<Button>& flashlightBtn() const { return flashlightBtn_; }
    const std::shared_ptr<Button>& singleFrametBtn() const { return singleFrametBtn_; }
    const std::shared_ptr<Button>& detectionBtn() const { return detectionBtn_; }
    const std::shared_ptr<Button>& formatSizeBtn() const { return formatSizeBtn_; }
    const std::shared_ptr<Button>& dragBtn() const { return dragBtn_; }
    // The layer that shows the camera's picture inside videoPreviewView.
    paperon::platform::ui::CapturePreviewHostLayer* previewPictureLayer() const {
        return previewHost_.get();
    }

    // Layout values (points; pairs are phone, other idioms).
    static constexpr double kBarContentHeight = 58;
    static constexpr double kShutterSide = 58;
    static constexpr double kSideButtonInset = 16;
    static constexpr double kSideButtonHeight = 36;
    static constexpr double kSideButtonMaxWidth = 150;
    static constexpr double kTopButtonSide = 40;
    static constexpr double kTopButtonGapPhone = 24;
    static constexpr double kTopButtonGapOther = 78;
    static constexpr double kStripContainerHeightPhone = 127;
    static constexpr double kStripContainerHeightOther = 157;
    static constexpr double kStripHeightPhone = 100;
    static constexpr double kStripHeightOther = 130;
    static constexpr double kHandleRowHeight = 27;
    static constexpr double kBadgeSide = 20;
    static constexpr double kBadgeOffset = 7;
    static constexpr double kButtonTurnSeconds = 0.3;
    static constexpr double kMessageSeconds = 1.0;

    // The capture flow.
    static constexpr uint64_t kLowMemoryBytes = 600000000;  // below: low-resolution previews
    static constexpr float kPageFormatThreshold = 10.0f;
    static constexpr double kFlightDelaySeconds = 2.0;
    static constexpr double kFlightSeconds = 0.8;
    static constexpr double kFlightRemoveSeconds = 0.75;
    static constexpr double kFlightEndScale = 0.2;
    static constexpr double kFlightEndOpacity = 0.4;

  private:
    struct Delegates;

    // Building the views.
    void initSubViews();
    void initBottomBar();
    void initTopBar();
    void initPreviewArea();
    void initHintAndCover();
    void applyTopButtonsHidden();
    void setupPreviewLayer();
    void setupDetectionLayer();
    void layoutBars();
    void placeBadge();
    std::shared_ptr<Button> makeTopButton(const std::string& normal, const std::string& selected);
    bool isPhone() const;
    double topButtonGap() const;

    void wireCaptureDelegate(App::AppCore* core);
    App::AppCore* core() const;
    std::shared_ptr<App::KVDocumentSessionDelegate> sessionDelegate() const;
    // A processor for a picture, on the screen's core, reporting to the
    // screen, previews at low resolution on small memory.
    std::shared_ptr<App::KVImageProcessor> makeProcessor(
        paperon::platform::PlatformImage const& image);
    void startFlight(uint64_t flight);
    void openProcessingScreen(int page);
    void openPicker();
    void importNextPhoto();
    void finishImport();
    void wireSessionSaving();
    void clearOutline();
    void clearHint();
    void showHintLabel(bool on);
    void showMessage(const std::string& key);
    void observeApplication();
    void stopObservingApplication();
    void runSplitScreenTest();

    Services services_;
    Session documentSession_;
    bool isOpenFromEditor_ = false;
    ReplaceCallBack replaceCallBack_;
    TopButtonsHidden topButtonsHidden_;

    std::shared_ptr<paperon::platform::CaptureVideoPreviewLayer> previewLayer_;
    std::shared_ptr<paperon::platform::ui::CapturePreviewHostLayer> previewHost_;
    std::shared_ptr<KVDetectionLayer> detectionLayer_;
    std::shared_ptr<App::KVCamera> camera_;
    std::shared_ptr<App::KVCaptureService> captureService_;
    std::shared_ptr<KVPageFormat> pageFormat_;
    std::shared_ptr<App::KVImageProcessor> imageProcess_;
    std::unique_ptr<KVStatusLabelController> statusLabelController_;
    std::shared_ptr<Label> detectionLabel_;
    std::atomic<bool> cameraTriggered_{false};
    std::atomic<bool> isWaiting_{false};
    int pageInProcessor_ = 0;
    bool hintEnabled_ = false;
    std::vector<paperon::platform::PlatformImage> photos_;
    int imageNilCounts_ = 0;

    std::shared_ptr<paperon::platform::vp::QDToolbar> bottomBar_;
    std::shared_ptr<paperon::platform::vp::QDToolbar> topBar_;
    std::shared_ptr<View> videoPreviewView_;
    std::shared_ptr<View> maskView_;
    std::shared_ptr<Label> maskLabel_;
    std::shared_ptr<Button> maskCloseBtn_;
    std::shared_ptr<QDCameraThumbnailView> cameraThumbnailView_;
    std::shared_ptr<View> cameraThumbnailContentView_;
    std::shared_ptr<paperon::platform::ui::ImageView> animationImageView_;
    std::shared_ptr<Label> countLabel_;
    std::shared_ptr<Button> shootBtn_, cancelBtn_, completeBtn_, albumBtn_, flashlightBtn_,
        singleFrametBtn_, detectionBtn_, formatSizeBtn_, dragBtn_;
    std::vector<std::shared_ptr<paperon::platform::ui::ImageView>> cornerMarks_;

    // What the camera, the services and the session call back into.
    std::shared_ptr<Delegates> delegates_;
    std::shared_ptr<App::KVImageProcessorDelegate> processorDelegate_;
    std::shared_ptr<KVImageProcessViewControllerDelegate> processScreenDelegate_;
    // Counts flights, so a late step of an earlier one leaves a newer alone.
    uint64_t flights_ = 0;
    // The picker's answers, and the import that walks them.
    KVPickedPhotoBatch batch_;
    std::vector<paperon::platform::PlatformImage> importPhotos_;
    size_t importNext_ = 0;
    bool importing_ = false;
    std::shared_ptr<IQXUIPickViewControllerDelegate> pickerDelegate_;
    std::shared_ptr<KVPageFormatViewControllerDelegate> formatDelegate_;
    std::optional<paperon::platform::ui::NotificationCenter::Token> backgroundToken_,
        foregroundToken_, orientationToken_;
};

}  // namespace Kelvane::Mobile::UI
