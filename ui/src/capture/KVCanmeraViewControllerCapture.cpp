// The camera screen's capture flow: the shutter, the still turned into a page
// by an image processor, the thumbnail flying into the strip, and what
// follows a page in single, continuous and replace mode.
#include "app/AppCore.h"
#include "platform/DeviceFacts.h"
#include "platform/ui/Application.h"
#include "platform/vp/HUD.h"
#include "ui/KVDocumentSessionRename.h"
#include "ui/capture/KVCanmeraViewControllerNew.h"
#include "ui/processing/KVImageProcessViewControllerNew.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;
using paperon::platform::PlatformImage;

namespace {

// The processor holds its delegate weakly; this one reaches the screen only
// while it lives.
class ProcessorDelegate : public App::KVImageProcessorDelegate {
  public:
    // REQUIRES: screen is a KVCanmeraViewControllerNew, since both callbacks cast it down without
    // a check.
    explicit ProcessorDelegate(std::weak_ptr<ui::ViewController> screen)
        : screen_(std::move(screen)) {}
    void imageProcessorDidFinishComputingPreviewImage(App::KVImageProcessor&,
                                                      PlatformImage const& image) override {
        if (auto s = screen_.lock())
            static_cast<KVCanmeraViewControllerNew&>(*s)
                .imageProcessorDidFinishComputingPreviewImage(image);
    }
    void imageProcessorDidFinishComputingResultImage(App::KVImageProcessor&,
                                                     PlatformImage const& image) override {
        if (auto s = screen_.lock())
            static_cast<KVCanmeraViewControllerNew&>(*s)
                .imageProcessorDidFinishComputingResultImage(image);
    }

  private:
    std::weak_ptr<ui::ViewController> screen_;
};

}  // namespace

App::AppCore* KVCanmeraViewControllerNew::core() const {
    return services_.core ? services_.core : App::iOSAppCore::Instance();
}

// Stills and imports both get their processor here, not yet started: the caller sets format and
// threshold, then calls computeResult().
std::shared_ptr<App::KVImageProcessor> KVCanmeraViewControllerNew::makeProcessor(
    PlatformImage const& image) {
    auto processor = App::KVImageProcessor::initWithImage(image, core());
    processor->setComputeLowResPreview(
        paperon::platform::DeviceFacts::current().physicalMemoryBytes < kLowMemoryBytes);
    // Kept in a member because the processor's own hold is weak: a delegate local to this call
    // would be gone before the first answer.
    if (!processorDelegate_)
        processorDelegate_ = std::make_shared<ProcessorDelegate>(weak_from_this());
    processor->setDelegate(processorDelegate_);
    return processor;
}

void KVCanmeraViewControllerNew::takePhoto() {
    // Without a camera there is no still to wait for.
    if (cameraTriggered_ || !camera_) return;
    // The busy mark: until the result or a failure clears it, another tap on the shutter returns
    // at the check above. It is set before takePicture() so that an answer arriving during that
    // call could still clear it.
    cameraTriggered_ = true;
    vp::HUD::showLoading(view(), std::nullopt);
    camera_->takePicture();
}

void KVCanmeraViewControllerNew::captureServiceDidCaptureImage(
    PlatformImage const& photo, std::shared_ptr<App::KVDetectionResult>) {
    // An import's processor is the one whose result is awaited; a still
    // that comes meanwhile (an automatic shot once the camera is back) would
    // take its place and stop the import.
    if (importing_) return;
    imageProcess_ = makeProcessor(photo);
    const int width = photo.width();
    const int height = photo.height();
    const double w = width, h = height;
    // The whole picture counts as the page: for 3000 by 4000 pixels the corners are (0,0),
    // (3000,0), (3000,4000) and (0,4000). The detection result passed in is not read.
    imageProcess_->setDetectionResult(
        App::KVDetectionResult::initWithPoints({{0, 0}, {w, 0}, {w, h}, {0, h}}, width, height));
    // With auto-detect on, the chosen format applies; with it off, one is worked out from pixels
    // and dpi. At 300 by 300 dpi that is Original, with sides 0 by 0. Only the first branch can
    // yield null, and then the processor gets no format.
    const KVPageFormatRef format =
        detectionBtn_->isSelected()
            ? pageFormat_
            : KVPageFormatHelper::evaluateFormat(width, height, imageProcess_->horizontalDpi(),
                                                 imageProcess_->verticalDpi());
    if (format)
        imageProcess_->setPageFormatWidth(format->width(), format->height(), format->receipt());
    imageProcess_->setPageFormatThreshold(kPageFormatThreshold);
    imageProcess_->computeResult();

    vp::HUD::showLoading(view(), std::nullopt);
    clearOutline();
    animationWithImg(photo);
}

void KVCanmeraViewControllerNew::captureServiceDidFailCapturingImage() {
    // An import holds the mark itself until its last photo is done.
    if (importing_) return;
    cameraTriggered_ = false;
    vp::HUD::hideLoading(view());
    showMessage("kCaptureFailed");
}

void KVCanmeraViewControllerNew::imageProcessorDidFinishComputingPreviewImage(
    PlatformImage const&) {
    vp::HUD::hideLoading(view());
}

// Finished pages from the camera and from an import both arrive here. An open session takes the
// page first, even when a replace callback is set; without a session the callback gets it; with
// neither, a new session is started.
void KVCanmeraViewControllerNew::imageProcessorDidFinishComputingResultImage(
    PlatformImage const& image) {
    if (cameraTriggered_) vp::HUD::hideLoading(view());
    if (documentSession_) {
        documentSession_->addPage(image);
    } else if (replaceCallBack_) {
        // The picture goes to the creator once the screen has gone; no page
        // is added anywhere.
        ReplaceCallBack callback = replaceCallBack_;
        // The closure holds copies of the callback and the picture and nothing of the screen, so
        // it still works if the screen is destroyed by then.
        dismiss(true, [callback, image] { callback(image); });
        isWaiting_ = false;
        if (importing_) finishImport();
        return;
    } else {
        documentSession_ = App::KVDocumentSession::createNewDocument(core());
        documentSession_->setDelegate(sessionDelegate());
        setRename(documentSession_, std::nullopt);
        documentSession_->addPage(image);
    }
    configureAndSetLayoutOfImageCount();
    setCameraThumbnailViewImages();

    // Selected means continuous mode. isWaiting_ is set for import photos and turns off both
    // follow-ups: no processing screen opens and the camera is not restarted. A single shot that
    // made the third page opens page 2, as pages count from 0.
    const bool continuous = singleFrametBtn_->isSelected();
    if (!continuous && !isWaiting_) openProcessingScreen(documentSession_->pageCount() - 1);
    if (continuous && !isWaiting_) {
        if (captureService_) captureService_->start();
        if (flashlightBtn_->isSelected() && camera_) camera_->setLightEnabled(true);
    }
    setCameraThumbnailViewImages();
    cameraTriggered_ = false;
    isWaiting_ = false;
    // Has to come after the two marks are cleared: importNextPhoto() sets them again for the next
    // picture, and clearing them later would let that picture open the processing screen.
    if (importing_) importNextPhoto();
}

// REQUIRES: a session, and page within it; neither is checked here.
void KVCanmeraViewControllerNew::openProcessingScreen(int page) {
    auto screen = KVImageProcessViewControllerNew::initWithImage(
        Image(documentSession_->imageForPage(page)), true, core());
    if (!processScreenDelegate_) {
        processScreenDelegate_ = std::make_shared<KVImageProcessViewControllerDelegate>();
        // The screen owns this delegate, so a strong pointer in the closure would keep the screen
        // alive through itself.
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        processScreenDelegate_->processImageViewDidFinishWithResult =
            [weak](KVImageProcessViewControllerNew&, const Image* result) {
                if (auto self = weak.lock())
                    static_cast<KVCanmeraViewControllerNew&>(*self)
                        .processImageViewDidFinishWithResult(result);
            };
    }
    screen->setDelegate(processScreenDelegate_);
    screen->setReplacingCamera(&KVCanmeraViewControllerNew::replacingCamera);
    auto navigation = std::make_shared<vp::QDNavigationController>(screen);
    navigation->setModalPresentationStyle(ui::PresentationStyle::FullScreen);
    pageInProcessor_ = page;
    present(navigation, true);
}

// The result goes to the page noted in pageInProcessor_ at opening. A null or empty picture leaves
// that page as it was.
void KVCanmeraViewControllerNew::processImageViewDidFinishWithResult(const Image* result) {
    if (result && !result->empty() && documentSession_)
        documentSession_->replacePage(pageInProcessor_, result->platformImage());
    setCameraThumbnailViewImages();
}

// Lays the still over the preview at once; startFlight() sends it to the strip after a delay. In
// replace mode nothing flies.
void KVCanmeraViewControllerNew::animationWithImg(PlatformImage const& image) {
    if (replaceCallBack_) return;
    const ui::Rect frame = videoPreviewView_->frame();
    if (!animationImageView_) {
        animationImageView_ = std::make_shared<ui::ImageView>(frame);
        animationImageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    }
    animationImageView_->layer().removeAnimation(kFlightAnimationKey);
    animationImageView_->setImage(Image(image));
    view().insertSubviewBelow(animationImageView_, cameraThumbnailContentView_.get());
    animationImageView_->setFrame(frame);

    // The number tells delayed tasks whether they are out of date. If shot 2 comes before shot 1's
    // delay is over, flights_ is 2 when the task carrying 1 runs, and it gives up.
    const uint64_t flight = ++flights_;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    ui::Application::shared().mainQueue().postAfter(
        static_cast<int64_t>(kFlightDelaySeconds * 1000), [weak, flight] {
            if (auto self = weak.lock())
                static_cast<KVCanmeraViewControllerNew&>(*self).startFlight(flight);
        });
}

void KVCanmeraViewControllerNew::startFlight(uint64_t flight) {
    if (flight != flights_ || !animationImageView_->superview()) return;
    const ui::Point from = animationImageView_->center();
    // The handle's centre is converted from the strip's coordinates to the screen view's, in which
    // the flying picture's centre is given.
    const ui::Point to = cameraThumbnailContentView_->convertPoint(dragBtn_->center(), &view());

    ui::Animation scale;
    scale.keyPath = "transform.scale";
    scale.values = {1.0, kFlightEndScale};
    scale.duration = kFlightSeconds;
    ui::Animation position;
    position.keyPath = "position";
    position.path = {from, to};
    position.duration = kFlightSeconds;
    ui::Animation opacity;
    opacity.keyPath = "opacity";
    opacity.fromValue = 1.0;
    opacity.toValue = kFlightEndOpacity;
    opacity.duration = kFlightSeconds;
    ui::Animation group;
    group.duration = kFlightSeconds;
    group.animations = {scale, position, opacity};
    animationImageView_->layer().addAnimation(group, kFlightAnimationKey);

    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    ui::Application::shared().mainQueue().postAfter(
        static_cast<int64_t>(kFlightRemoveSeconds * 1000), [weak, flight] {
            auto self = weak.lock();
            if (!self) return;
            auto& screen = static_cast<KVCanmeraViewControllerNew&>(*self);
            // A newer shot uses the same view, so only the latest flight may take it down;
            // otherwise the new still would vanish partway.
            if (flight == screen.flights_) screen.animationImageView_->removeFromSuperview();
        });
}

}  // namespace Kelvane::Mobile::UI
