// The page processing screen: set-up, views, the top and bottom bars, the
// processor's answers, crop and replace. The adjust mode is in
// KVImageProcessAdjustMode.cpp.
#include "ui/processing/KVImageProcessViewControllerNew.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "app/KVDetectionResult.h"
#include "platform/Codecs.h"
#include "platform/DeviceFacts.h"
#include "platform/PhotoLibrary.h"
#include "platform/SystemLog.h"
#include "platform/ui/Application.h"
#include "platform/vp/Controllers.h"
#include "platform/vp/HUD.h"
#include "platform/vp/Images.h"
#include "platform/vp/Theme.h"
#include "platform/vp/Utility.h"
#include "shared/BarTextButton.h"
#include "ui/shared/KVCameraAccess.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;
using Kelvane::Mobile::App::KVDetectionResult;
using Kelvane::Mobile::App::KVImageProcessor;

KVImageContentView::KVImageContentView() = default;

// Must run before the first setEditImage; until then a picture is stored but there is no view to
// show it in.
void KVImageContentView::addImageView() {
    editImageView_ = std::make_shared<ui::ImageView>();
    editImageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    addSubview(editImageView_);
    setContentMode(ui::ContentMode::ScaleAspectFit);
}

// The copy into editImage_ comes before the move, which gives the argument away. Zoom goes back to
// 1 so that a new picture is not shown at the magnification of the previous one.
void KVImageContentView::setEditImage(Image image) {
    editImage_ = image;
    if (editImageView_) editImageView_->setImage(std::move(image));
    setZoomScale(1.0);
}

KVImageProcessViewControllerNew::KVImageProcessViewControllerNew(const Image& image, bool isPresent)
    : isPresent_(isPresent), orignalImage_(image) {}

KVImageProcessViewControllerNew::~KVImageProcessViewControllerNew() = default;

std::shared_ptr<KVImageProcessViewControllerNew> KVImageProcessViewControllerNew::initWithImage(
    const Image& image, bool isPresent) {
    return initWithImage(image, isPresent, nullptr);
}

// Construction takes two steps because the processor needs this screen as its delegate, and
// shared_from_this works just once a shared_ptr owns the object. core_ is set first, since
// resetImageProcessorWithImg reads it to choose how the processor is made.
std::shared_ptr<KVImageProcessViewControllerNew> KVImageProcessViewControllerNew::initWithImage(
    const Image& image, bool isPresent, App::AppCore* core) {
    std::shared_ptr<KVImageProcessViewControllerNew> screen(
        new KVImageProcessViewControllerNew(image, isPresent));
    screen->core_ = core;
    screen->resetImageProcessorWithImg(image.empty() ? PlatformImage() : image.platformImage());
    return screen;
}

std::shared_ptr<KVImageProcessViewControllerNew> KVImageProcessViewControllerNew::self() {
    return std::static_pointer_cast<KVImageProcessViewControllerNew>(shared_from_this());
}

// Starts afresh with a new processor, both when the screen is created and when the page is
// replaced. The order at the end matters: setSliderRanges copies the processor's levels into the
// bars, and saveLastTimeValueWithColorSetting then reads them from the bars as the values Cancel
// returns to.
void KVImageProcessViewControllerNew::resetImageProcessorWithImg(const PlatformImage& image) {
    isCroping_ = false;
    imageProcessor_ = core_ ? KVImageProcessor::initWithImage(image, core_)
                            : KVImageProcessor::initWithImage(image);
    imageProcessor_->setDelegate(std::static_pointer_cast<App::KVImageProcessorDelegate>(self()));
    const int horDpi = imageProcessor_->horizontalDpi();
    const int verDpi = imageProcessor_->verticalDpi();
    // The format is judged from the pixel size together with the resolution. When none is found
    // the processor is given no page size here.
    pageFormat_ = KVPageFormatHelper::evaluateFormat(image.width(), image.height(), horDpi, verDpi);
    if (pageFormat_)
        imageProcessor_->setPageFormatWidth(pageFormat_->width(), pageFormat_->height());
    // Devices with less physical memory than kLowMemoryBytes get the low-resolution preview.
    imageProcessor_->setComputeLowResPreview(
        paperon::platform::DeviceFacts::current().physicalMemoryBytes < kLowMemoryBytes);
    setSliderRanges();
    saveLastTimeValueWithColorSetting();
}

// Brings both bars to the processor's current levels, so it has to be called again whenever the
// processor is replaced.
void KVImageProcessViewControllerNew::setSliderRanges() {
    brightnessSliderBar().setSliderValue(static_cast<float>(imageProcessor_->brightnessLevel()), -5,
                                         5, -1, 1);
    constrastSliderBar().setSliderValue(static_cast<float>(imageProcessor_->contrastLevel()), -5, 5,
                                        0.5f, 1.5f);
}

// Built on first use, because resetImageProcessorWithImg needs the bar before the screen's views
// are loaded. It calls self(), so it cannot be used from the constructor. Code that runs after
// set-up reads brightnessSliderBar_ directly and relies on this having run.
KVSliderBar& KVImageProcessViewControllerNew::brightnessSliderBar() {
    if (!brightnessSliderBar_) {
        const auto colour = vp::Theme::colorWithHexString("E2E2E2");
        brightnessSliderBar_ =
            KVSliderBar::initWithSliderData(colour, colour, "scan_slider_value_bg");
        brightnessSliderBar_->setAccessibilityIdentifier("process.brightness");
        brightnessSliderBar_->setBackgroundColor(ui::Color::black().withAlpha(0.4));
        brightnessSliderBar_->setDelegate(std::static_pointer_cast<KVSliderBarDelegate>(self()));
    }
    return *brightnessSliderBar_;
}

KVSliderBar& KVImageProcessViewControllerNew::constrastSliderBar() {
    if (!constrastSliderBar_) {
        const auto colour = vp::Theme::colorWithHexString("E2E2E2");
        constrastSliderBar_ =
            KVSliderBar::initWithSliderData(colour, colour, "scan_slider_value_bg");
        constrastSliderBar_->setAccessibilityIdentifier("process.contrast");
        constrastSliderBar_->setBackgroundColor(ui::Color::black().withAlpha(0.4));
        constrastSliderBar_->setDelegate(std::static_pointer_cast<KVSliderBarDelegate>(self()));
    }
    return *constrastSliderBar_;
}

// Can be called before the views exist: the flag is kept and updateTopBarItems returns early.
void KVImageProcessViewControllerNew::setIsChanged(bool changed) {
    isChanged_ = changed;
    updateTopBarItems();
}

// Views ---------------------------------------------------------------------

void KVImageProcessViewControllerNew::viewDidLoad() {
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(true);
    initSubViews();
    setIsChanged(false);
}

// Builds the bars first and lays out last, because layoutViews checks topBar_ alone and then
// dereferences the other views. The two slider bars are not created here; they already exist from
// the processor set-up in initWithImage.
void KVImageProcessViewControllerNew::initSubViews() {
    view().setBackgroundColor(vp::Theme::backgroundColor_B5());
    imageContainer_ = std::make_shared<ui::View>();
    imageContainer_->setBackgroundColor(vp::Theme::backgroundColor_B5());
    view().addSubview(imageContainer_);
    contentView_ = std::make_shared<KVImageContentView>();
    contentView_->setAccessibilityIdentifier("process.content");
    contentView_->addImageView();
    contentView_->setMinimumZoomScale(1);
    contentView_->setMaximumZoomScale(3);
    contentView_->setBackgroundColor(vp::Theme::backgroundColor_B5());
    contentView_->setScrollDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(self()));
    imageContainer_->addSubview(contentView_);
    // The first picture is taken from the processor and not from orignalImage_. It needs the image
    // view added a few lines above.
    contentView_->setEditImage(Image(imageProcessor_->inputImage()));

    initTopBar();
    initBottomBar();
    initColorBrightContrastBottomBar();
    initColorSettingBottomBar();
    view().addSubview(brightnessSliderBar_);
    view().addSubview(constrastSliderBar_);
    brightnessSliderBar_->setHidden(true);
    constrastSliderBar_->setHidden(true);
    setSliderRanges();
    // The three panels share one frame above the bottom bar. Raising them last keeps them over the
    // image container and the toolbars.
    view().bringSubviewToFront(colorSettingBottomBar_.get());
    view().bringSubviewToFront(constrastSliderBar_.get());
    view().bringSubviewToFront(brightnessSliderBar_.get());
    saveLastTimeValueWithColorSetting();
    layoutViews();
}

std::shared_ptr<ui::Button> KVImageProcessViewControllerNew::makeTextButton(
    const char* identifier, const char* key, void (KVImageProcessViewControllerNew::*action)()) {
    return makeBarTextButton(*this, identifier, key, action);
}

// Makes two buttons for each side of the bar. Both of a pair run the same action and sit in the
// same place; updateTopBarItems decides which one shows, and the action itself finds out whether
// the adjust mode is open.
void KVImageProcessViewControllerNew::initTopBar() {
    topBar_ = std::make_shared<QDToolbar>(1);
    topBar_->setAccessibilityIdentifier("process.topBar");
    topBar_->setBackgroundColor(vp::Theme::backgroundColor_B5());
    topBar_->setHasDivide(false);
    cancelBtn_ = makeTextButton("process.cancel", "kCancel",
                                &KVImageProcessViewControllerNew::cancelBtnClick);
    cancelPropertyBtn_ = makeTextButton("process.cancelProperty", "kCancel",
                                        &KVImageProcessViewControllerNew::cancelBtnClick);
    cancelPropertyBtn_->setHidden(true);
    saveBtn_ =
        makeTextButton("process.save", "kSave", &KVImageProcessViewControllerNew::saveBtnClick);
    saveBtn_->setTitleColor(ui::Color::white(1, vp::LABEL_DISABLED_ALPHA), ui::StateDisabled);
    saveBtn_->setEnabled(false);
    doneBtn_ =
        makeTextButton("process.done", "kDone", &KVImageProcessViewControllerNew::saveBtnClick);
    doneBtn_->setHidden(true);
    for (auto* b : {&cancelBtn_, &cancelPropertyBtn_, &saveBtn_, &doneBtn_})
        topBar_->addSubview(*b);
    view().addSubview(topBar_);
}

std::shared_ptr<ui::Button> KVImageProcessViewControllerNew::makeIconButton(
    const char* identifier, const char* labelKey, const char* imageName, bool selectedState,
    void (KVImageProcessViewControllerNew::*action)()) {
    auto button = std::make_shared<Button>();
    button->setAccessibilityIdentifier(identifier);
    button->setAccessibilityLabel(vp::Utility::localizedString(labelKey));
    const ui::Image image = vp::Images::imageNamed(imageName);
    button->setImage(image, ui::StateNormal);
    // A button that can be selected keeps its image in that state; the others get the unableImage
    // variant while pressed.
    if (selectedState)
        button->setImage(image, ui::StateSelected);
    else
        button->setImage(vp::Images::unableImage(image), ui::StateHighlighted);
    // The screen owns the button and the button owns this closure, so a strong pointer here would
    // make a cycle and the screen would never be released.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    button->addAction(ui::EventTouchUpInside, [weak, action](ui::Control&) {
        if (auto s = std::static_pointer_cast<KVImageProcessViewControllerNew>(weak.lock()))
            ((*s).*action)();
    });
    return button;
}

void KVImageProcessViewControllerNew::initBottomBar() {
    bottomBar_ = std::make_shared<QDToolbar>(2);
    bottomBar_->setAccessibilityIdentifier("process.bottomBar");
    bottomBar_->setHasDivide(false);
    bottomBar_->setBackgroundColor(ui::Color::white(0, 0.8));
    // Set before the makeIconButton calls, which look their images up by name.
    vp::Images::setBundleForClass("PaperonMenuViewManager");
    cropBtn_ = makeIconButton("process.crop", "kCropDone", "scan_image_crop", false,
                              &KVImageProcessViewControllerNew::cropBtnClick);
    rotationBtn_ =
        makeIconButton("process.rotate", "kCounterClockWiseVoiceover", "scan_image_rotate", false,
                       &KVImageProcessViewControllerNew::rotateBtnClick);
    modelBtn_ = makeIconButton("process.adjust", "kAdjustBtn", "scan_image_color", true,
                               &KVImageProcessViewControllerNew::modelBtnClick);
    replaceBtn_ = makeIconButton("process.replace", "kReplace", "scan_image_replace", false,
                                 &KVImageProcessViewControllerNew::replaceBtnClick);
    for (auto* b : {&replaceBtn_, &rotationBtn_, &cropBtn_, &modelBtn_}) bottomBar_->addSubview(*b);
    view().addSubview(bottomBar_);
}

// Works out each frame from the current bounds, so it can be repeated at will; it runs after
// set-up, on layout passes, after rotation and whenever the top bar changes.
void KVImageProcessViewControllerNew::layoutViews() {
    if (!topBar_) return;
    const ui::Rect all = view().bounds();
    const double width = all.width(), height = all.height();
    // While the view is in no window, the screen's own safe area stands in for the view's insets.
    const double top = view().window() ? view().safeAreaInsets().top
                                       : ui::Application::shared().screen().safeArea.top;
    topBar_->setFrame({0, top, width, topBar_->barHeight()});
    // The width follows the button's title and the right-hand buttons are placed back from the
    // edge by that width, so a changed title needs a new layout.
    auto place = [&](Button& b, bool left) {
        const double w = b.sizeThatFits({width, kTopButtonHeight}).width;
        const double y = (topBar_->barHeight() - kTopButtonHeight) / 2;
        b.setFrame({left ? kButtonInset : width - kButtonInset - w, y, w, kTopButtonHeight});
    };
    place(*cancelBtn_, true);
    place(*cancelPropertyBtn_, true);
    place(*saveBtn_, false);
    place(*doneBtn_, false);

    const double barHeight = bottomBar_->barHeight();
    const ui::Rect bottomFrame{0, height - barHeight, width, barHeight};
    bottomBar_->setFrame(bottomFrame);
    const bool compact = vp::currentSceneIsCompact();
    // The gaps are measured from the middle of the bar to the button centres. In a compact scene
    // 320 wide, mid is 160, so rotate is centred at 130 and crop at 190, whatever the button size.
    const double centreGap = compact ? 30 : 40, sideGap = compact ? 20 : 40;
    const double mid = width / 2, y = (barHeight - kBottomButtonSize) / 2;
    const double rotX = mid - centreGap - kBottomButtonSize / 2;
    const double cropX = mid + centreGap - kBottomButtonSize / 2;
    rotationBtn_->setFrame({rotX, y, kBottomButtonSize, kBottomButtonSize});
    cropBtn_->setFrame({cropX, y, kBottomButtonSize, kBottomButtonSize});
    // The outer buttons keep sideGap between their edge and the edge of their inner neighbour,
    // which leaves the row of four symmetric about the middle.
    modelBtn_->setFrame(
        {cropX + kBottomButtonSize + sideGap, y, kBottomButtonSize, kBottomButtonSize});
    replaceBtn_->setFrame(
        {rotX - sideGap - kBottomButtonSize, y, kBottomButtonSize, kBottomButtonSize});

    // Takes the same frame as the bottom bar, since one replaces the other when the adjust mode
    // opens and closes.
    colorBrightContrastBottomBar_->setFrame(bottomFrame);
    const ui::Rect panel{0, bottomFrame.minY() - kPanelHeight, width, kPanelHeight};
    colorSettingBottomBar_->setFrame(panel);
    // The toolbar must have placed its items before their frames are read below, or the markers
    // would be set from old positions.
    colorSettingBottomBar_->layoutIfNeeded();
    for (size_t i = 0; i < colorItems_.size(); ++i) {
        const ui::Rect f = colorItems_[i]->frame();
        const ui::Size s = colorMarkers_[i]->image().size();
        // The marker keeps its image's size and starts kMarkerOffset up and to the left of the
        // item's corner.
        colorMarkers_[i]->setFrame(
            {f.minX() - kMarkerOffset, f.minY() - kMarkerOffset, s.width, s.height});
    }
    brightnessSliderBar_->setFrame(panel);
    constrastSliderBar_->setFrame(panel);

    const double containerTop = top + topBar_->barHeight();
    const double containerBottom = bottomFrame.minY() - kImageAboveBottomBar;
    // The lower limit of zero matters when the view is still without height: the bottom edge then
    // lies above the top edge and the difference is negative.
    imageContainer_->setFrame(
        {0, containerTop, width, std::max(0.0, containerBottom - containerTop)});
    const ui::Rect c = imageContainer_->bounds();
    // A container of 320 by 400 gives a frame at 10, 20 with size 300 by 380: margins of 10 on
    // both sides and 20 at the top, with the lower edge flush.
    contentView_->setFrame({10, 20, std::max(0.0, c.width() - 20), std::max(0.0, c.height() - 20)});
    const ui::Rect cv = contentView_->frame();
    contentView_->editImageView()->setFrame({0, 0, cv.width(), cv.height()});
}

void KVImageProcessViewControllerNew::viewWillAppear(bool) {
    if (contentView_) contentView_->refreshImage();
}

void KVImageProcessViewControllerNew::viewDidLayoutSubviews() { layoutViews(); }

void KVImageProcessViewControllerNew::willRotateToInterfaceOrientation(int, double) {
    paperon::platform::writeSystemLog("------will rotation-------");
}

void KVImageProcessViewControllerNew::didRotateFromInterfaceOrientation(int) {
    paperon::platform::writeSystemLog("------did rotation-------");
    layoutViews();
}

// Names the image view as the part that zooms; before the views are built there is none.
ui::View* KVImageProcessViewControllerNew::viewForZooming(ui::ScrollView&) {
    return contentView_ ? contentView_->editImageView().get() : nullptr;
}

// There is no separate flag for the adjust mode: it is on while its bar is visible. Callers must
// therefore change that bar first and call this afterwards. The layout at the end is needed
// because the cancel title, and with it the button's width, may have changed.
void KVImageProcessViewControllerNew::updateTopBarItems() {
    if (!cancelBtn_) return;
    const bool adjusting = !colorBrightContrastBottomBar_->isHidden();
    cancelBtn_->setHidden(adjusting);
    saveBtn_->setHidden(adjusting);
    cancelPropertyBtn_->setHidden(!adjusting);
    doneBtn_->setHidden(!adjusting);
    cancelBtn_->setTitle(vp::Utility::localizedString(isChanged_ ? "kCancel" : "kBack"),
                         ui::StateNormal);
    saveBtn_->setEnabled(isChanged_);
    layoutViews();
}

// Before the views are loaded this does nothing; initSubViews later takes its picture from the
// processor.
void KVImageProcessViewControllerNew::showImage(const Image& image) {
    if (!contentView_) return;
    contentView_->setEditImage(image);
    contentView_->refreshImage();
}

// Leaving ---------------------------------------------------------------------

void KVImageProcessViewControllerNew::leave(std::function<void()> then) {
    // A presented screen hands the callback to dismiss as its completion. A pushed one is popped,
    // and the callback runs straight after that call returns.
    if (isPresent_) {
        dismiss(true, std::move(then));
        return;
    }
    if (auto* nav = navigationController()) nav->pop(true);
    if (then) then();
}

// Does one of two things. With the adjust mode open it brings back the picture and the three
// settings accepted last and stays on the screen; otherwise it leaves without telling the
// delegate.
void KVImageProcessViewControllerNew::cancelBtnClick() {
    if (setColorBrightContrastBottomBarHidden()) {
        showImage(orignalImage_);
        // No new preview is requested, because orignalImage_ already shows these settings. If
        // contrast was accepted at 1 and then dragged to 4, the processor gets 1 again. The cast
        // cuts a stored slider value the same way sliderValueChange does.
        imageProcessor_->setContrastLevel(static_cast<int>(orignalContrastLevel_));
        imageProcessor_->setBrightnessLevel(static_cast<int>(orignalBrightnessLevel_));
        imageProcessor_->setColorMode(orignalColorMode_);
        updateTopBarItems();
        return;
    }
    leave({});
}

// Has three outcomes. In the adjust mode it accepts the current settings and stays. With changes
// it asks for the full result, and the screen is left later, in
// imageProcessorDidFinishComputingResultImage. With no changes it leaves at once and passes the
// delegate a null image.
void KVImageProcessViewControllerNew::saveBtnClick() {
    if (setColorBrightContrastBottomBarHidden()) {
        // Picture and settings are taken over together, so that a later Cancel restores a pair
        // that belongs together.
        if (contentView_) orignalImage_ = contentView_->editImage();
        saveLastTimeValueWithColorSetting();
        updateTopBarItems();
        return;
    }
    if (isChanged_) {
        vp::HUD::showLoading(view(), std::nullopt);
        imageProcessor_->computeResult();
        return;
    }
    auto weak = std::weak_ptr<ui::ViewController>(weak_from_this());
    leave([weak, delegate = delegate_] {
        auto s = std::static_pointer_cast<KVImageProcessViewControllerNew>(weak.lock());
        auto d = delegate.lock();
        if (s && d && d->processImageViewDidFinishWithResult)
            d->processImageViewDidFinishWithResult(*s, nullptr);
    });
}

// Encodes the upright pixels as PNG and decodes them again, so the returned image has its
// orientation worked into the pixels. An empty input or a failed encoding gives an empty image.
KVImageProcessViewControllerNew::PlatformImage KVImageProcessViewControllerNew::pngRoundTrip(
    const PlatformImage& image) {
    if (image.empty()) return PlatformImage();
    cv::Mat pixels;
    // The encoder gets its channels in blue-green-red order, so a red pixel 255, 0, 0 is passed as
    // 0, 0, 255. Monochrome needs no swap, four-channel RGB keeps its alpha, and the rest goes
    // through uprightRgb as three channels.
    if (image.colorModel() == paperon::platform::ColorModel::Monochrome)
        pixels = image.uprightPixels();
    else if (image.pixels().channels() == 4 &&
             image.colorModel() == paperon::platform::ColorModel::RGB)
        cv::cvtColor(image.uprightPixels(), pixels, cv::COLOR_RGBA2BGRA);
    else
        cv::cvtColor(image.uprightRgb(), pixels, cv::COLOR_RGB2BGR);
    std::vector<unsigned char> bytes;
    if (!paperon::platform::codecs::imencode(".png", pixels, bytes, {})) return PlatformImage();
    PlatformImage decoded = paperon::platform::imageWithData(bytes);
    // The PNG carries no record of ours: without it the page would fall back
    // to the default resolution in the document.
    if (!decoded.empty()) decoded.setMetaData(image.metaData());
    return decoded;
}

// The answer to computeResult. The screen is left just when a delegate with a callback is there to
// receive the image.
void KVImageProcessViewControllerNew::imageProcessorDidFinishComputingResultImage(
    KVImageProcessor&, PlatformImage const& image) {
    if (isViewLoaded()) vp::HUD::hideLoading(view());
    auto delegate = delegate_.lock();
    if (!delegate || !delegate->processImageViewDidFinishWithResult) return;
    // Held by shared pointer so that the closure keeps the image until it runs. The callback gets
    // a bare pointer into it, so a receiver has to copy what it wants to keep. An empty image is
    // passed on as null.
    auto result = std::make_shared<Image>(pngRoundTrip(image));
    auto weak = std::weak_ptr<ui::ViewController>(weak_from_this());
    leave([weak, d = std::weak_ptr<KVImageProcessViewControllerDelegate>(delegate), result] {
        auto s = std::static_pointer_cast<KVImageProcessViewControllerNew>(weak.lock());
        auto dl = d.lock();
        if (s && dl && dl->processImageViewDidFinishWithResult)
            dl->processImageViewDidFinishWithResult(*s, result->empty() ? nullptr : result.get());
    });
}

// The answer to each preview request: colour, slider, turn and crop. It marks the page as changed,
// which enables Save, but leaves orignalImage_ alone so that the adjust mode can still be
// cancelled.
void KVImageProcessViewControllerNew::imageProcessorDidFinishComputingPreviewImage(
    KVImageProcessor&, PlatformImage const& image) {
    if (isViewLoaded()) vp::HUD::hideLoading(view());
    setIsChanged(true);
    showImage(Image(image));
    isCroping_ = false;
}

// Rotate, crop, replace --------------------------------------------------------

void KVImageProcessViewControllerNew::rotateBtnClick() {
    // The turn is stored in the processor first, so that the preview requested below includes it.
    imageProcessor_->rotateImage(1);
    vp::HUD::showLoading(view(), std::nullopt);
    imageProcessor_->computePreview();
}

// The flag stops a second tap from presenting another crop screen. It is cleared when the crop is
// cancelled or confirmed, when a preview arrives and when the processor is replaced.
void KVImageProcessViewControllerNew::cropBtnClick() {
    if (isCroping_) return;
    isCroping_ = true;
    std::vector<ui::Point> points;
    if (auto detection = imageProcessor_->detectionResult()) {
        const double w = detection->imageWidth(), h = detection->imageHeight();
        for (const auto& p : detection->points()) {
            // Turns pixel corners into fractions of the image: x 300 in an image 1200 wide becomes
            // 0.25, and 1230 becomes 1.025, which is cut to 1. A width or height of zero gives 0.
            double x = w != 0 ? p.x / w : 0, y = h != 0 ? p.y / h : 0;
            // Has to come before the clamp, which would let NaN through unchanged.
            if (!std::isfinite(x)) x = 0;
            if (!std::isfinite(y)) y = 0;
            points.push_back({std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0)});
        }
    }
    // The crop screen gets the processor's input image and not the preview on show. Without a
    // detection result the list of points is empty.
    auto crop = std::make_shared<KVImageCropProcessViewController>(
        Image(imageProcessor_->inputImage()), points);
    // Kept in a member so that the callbacks live on after this method returns, while the crop
    // screen is up.
    cropDelegate_ = std::make_shared<KVImageCropProcessViewDelegate>();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    cropDelegate_->cancelCrop = [weak] {
        if (auto s = std::static_pointer_cast<KVImageProcessViewControllerNew>(weak.lock()))
            s->cancelCrop();
    };
    cropDelegate_->cropViewChangedDetection = [weak](const std::vector<ui::Point>& corners,
                                                     int width, int height) {
        if (auto s = std::static_pointer_cast<KVImageProcessViewControllerNew>(weak.lock()))
            s->cropViewChangedDetection(corners, width, height);
    };
    crop->setDelegate(cropDelegate_);
    crop->setModalPresentationStyle(ui::PresentationStyle::FullScreen);
    present(crop, true);
}

// Without this the crop button would stay dead after a cancelled crop.
void KVImageProcessViewControllerNew::cancelCrop() { isCroping_ = false; }

// The corners are stored with the image size they were measured in, because cropBtnClick divides
// by that size the next time. The check on entry drops an answer that comes when no crop is open,
// such as a second one, since the first clears the flag.
void KVImageProcessViewControllerNew::cropViewChangedDetection(const std::vector<ui::Point>& points,
                                                               int imageWidth, int imageHeight) {
    if (!isCroping_) return;
    isCroping_ = false;
    std::vector<KVDetectionResult::Point> corners;
    for (const auto& p : points) corners.push_back({p.x, p.y});
    imageProcessor_->setDetectionResult(
        KVDetectionResult::initWithPoints(corners, imageWidth, imageHeight));
    vp::HUD::showLoading(view(), std::nullopt);
    imageProcessor_->computePreview();
}

// The camera is opened from the callback of the access check. The screen may be gone by the time
// that runs, hence the weak pointer.
void KVImageProcessViewControllerNew::replaceBtnClick() {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    KVCameraAccess::checkVideoAccess(*this, [weak] {
        if (auto s = std::static_pointer_cast<KVImageProcessViewControllerNew>(weak.lock()))
            s->presentReplacingCamera();
    });
}

// replacingCamera_ is a function that makes the camera screen and is handed the callback for the
// picture taken. If it is not set or returns null, nothing is presented.
void KVImageProcessViewControllerNew::presentReplacingCamera() {
    if (!replacingCamera_) return;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto camera = replacingCamera_([weak](const PlatformImage& image) {
        if (auto s = std::static_pointer_cast<KVImageProcessViewControllerNew>(weak.lock()))
            s->replaceWithImage(image);
    });
    if (camera) present(camera, true);
}

// Replacing orignalImage_ keeps a later Cancel in the adjust mode from bringing back the old page.
// The new processor brings its own levels, page format and slider positions. No preview is
// requested, so the picture is shown just as it came.
void KVImageProcessViewControllerNew::replaceWithImage(const PlatformImage& image) {
    setIsChanged(true);
    orignalImage_ = Image(image);
    showImage(orignalImage_);
    resetImageProcessorWithImg(image);
}

}  // namespace Kelvane::Mobile::UI
