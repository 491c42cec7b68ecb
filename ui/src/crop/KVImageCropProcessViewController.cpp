// The crop screen's views, its lifecycle and its buttons; the touches and
// the moves of points are in KVImageCropProcessTouches.cpp.
#include "ui/crop/KVImageCropProcessViewController.h"

#include <algorithm>
#include <limits>

#include "platform/SystemLog.h"
#include "platform/ui/Application.h"
#include "platform/vp/Theme.h"
#include "platform/vp/Utility.h"
#include "shared/BarTextButton.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;

namespace {

// The root view hands the touches that reach it to its controller, as the
// platform's responder chain does.
class CropRootView : public ui::View {
  public:
    CropRootView(const ui::Rect& frame, std::weak_ptr<ui::ViewController> owner)
        : View(frame), owner_(std::move(owner)) {}
    void touchesBegan(const std::vector<ui::Touch>& touches) override {
        if (auto screen = controller()) screen->touchesBegan(touches);
    }
    void touchesEnded(const std::vector<ui::Touch>& touches) override {
        if (auto screen = controller()) screen->touchesEnded(touches);
    }

  private:
    // The controller owns this view, so the view holds it weakly; a strong pointer would make the
    // two keep each other alive. The unchecked cast relies on loadView, which passes a controller
    // of exactly this class. Once the controller is gone this gives null and the touch is dropped.
    std::shared_ptr<KVImageCropProcessViewController> controller() const {
        return std::static_pointer_cast<KVImageCropProcessViewController>(owner_.lock());
    }
    std::weak_ptr<ui::ViewController> owner_;
};

}  // namespace

// The points are expected as four normalised corners. Any other count, an empty list included, is
// replaced by the image's own corners when showCorners first runs.
KVImageCropProcessViewController::KVImageCropProcessViewController(Image image,
                                                                   std::vector<Point> points)
    : points_(std::move(points)), imageCache_(std::move(image)) {}

KVImageCropProcessViewController::~KVImageCropProcessViewController() = default;

void KVImageCropProcessViewController::loadView() {
    // weak_from_this gives a usable pointer only once a shared_ptr owns the controller, so the
    // root view cannot be made in the constructor.
    setView(std::make_shared<CropRootView>(ui::Application::shared().screen().bounds(),
                                           weak_from_this()));
}

void KVImageCropProcessViewController::viewDidLoad() { buildViews(); }

std::shared_ptr<ui::Button> KVImageCropProcessViewController::makeButton(
    const char* identifier, const char* key, void (KVImageCropProcessViewController::*action)()) {
    return makeBarTextButton(*this, identifier, key, action);
}

void KVImageCropProcessViewController::buildViews() {
    view().setBackgroundColor(vp::Theme::backgroundColor_B5());

    cropView_ = std::make_shared<ui::ImageView>();
    cropView_->setAccessibilityIdentifier("crop.view");
    cropView_->setBackgroundColor(vp::Theme::backgroundColor_B5());
    cropView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    view().addSubview(cropView_);

    topBar_ = std::make_shared<ui::View>();
    topBar_->setAccessibilityIdentifier("crop.topBar");
    topBar_->setBackgroundColor(vp::Theme::backgroundColor_B5());
    cancelBtn_ =
        makeButton("crop.cancel", "kCancel", &KVImageCropProcessViewController::cancelBtnclick);
    sureBtn_ = makeButton("crop.done", "kDone", &KVImageCropProcessViewController::sureBtnClick);
    sureBtn_->setAccessibilityLabel(vp::Utility::localizedString("kDone"));
    topBar_->addSubview(cancelBtn_);
    topBar_->addSubview(sureBtn_);
    view().addSubview(topBar_);

    bottomBar_ = std::make_shared<vp::QDToolbar>(2);
    bottomBar_->setAccessibilityIdentifier("crop.bottomBar");
    bottomBar_->setHasDivide(false);
    bottomBar_->setBackgroundColor(ui::Color::black().withAlpha(0.8));
    resetBtn_ =
        makeButton("crop.reset", "kReset", &KVImageCropProcessViewController::resetBtnClick);
    bottomBar_->addSubview(resetBtn_);
    view().addSubview(bottomBar_);
}

// The frames the screen's constraints give, for the root view's size now.
void KVImageCropProcessViewController::layoutViews() {
    // buildViews makes all the views in one go, so cropView_ stands for the whole set: while it is
    // null there is nothing to lay out.
    if (!cropView_) return;
    const ui::Rect all = view().bounds();
    const double width = all.width(), height = all.height();
    // Before the view is in the window (the first layout runs before it is
    // added) the screen's safe area is the one it will have.
    const double top = view().window() ? view().safeAreaInsets().top
                                       : ui::Application::shared().screen().safeArea.top;

    topBar_->setFrame({0, top, width, kTopBarHeight});
    const double cancelWidth = cancelBtn_->sizeThatFits({width, kTopBarHeight}).width;
    cancelBtn_->setFrame({kButtonInset, 0, cancelWidth, kTopBarHeight});
    const double doneWidth = sureBtn_->sizeThatFits({width, kTopBarHeight}).width;
    // Both bar buttons take the width of their text, and this one is set from the right edge: in a
    // view 400 wide a button of 60 starts at 340 less kButtonInset.
    sureBtn_->setFrame({width - kButtonInset - doneWidth, 0, doneWidth, kTopBarHeight});

    const double barHeight = bottomBar_->barHeight();
    bottomBar_->setFrame({0, height - barHeight, width, barHeight});
    const double resetWidth = resetBtn_->sizeThatFits({width, kResetHeight}).width;
    resetBtn_->setFrame(
        {(width - resetWidth) / 2, (barHeight - kResetHeight) / 2, resetWidth, kResetHeight});

    // The crop view gets what the two bars and the gaps leave over. On a very small view that
    // difference can turn negative, so both sizes stop at zero.
    const double cropTop = top + kTopBarHeight + kCropViewBelowTopBar;
    const double cropBottom = height - barHeight - kCropViewAboveBottomBar;
    cropView_->setFrame({kCropViewInset, cropTop, std::max(0.0, width - 2 * kCropViewInset),
                         std::max(0.0, cropBottom - cropTop)});
}

void KVImageCropProcessViewController::viewWillLayoutSubviews() { layoutViews(); }

void KVImageCropProcessViewController::viewDidLayoutSubviews() {
    // The overlay is a sublayer of the crop view and takes its bounds, which start at the view's
    // own origin. The loupe wants the frame, because its magnified copy is laid out like the crop
    // view itself.
    if (cropLayer_) cropLayer_->setFrame(cropView_->bounds());
    if (loupe_) loupe_->setKVframeRect(cropView_->frame());
}

void KVImageCropProcessViewController::viewWillAppear(bool) {
    // The order of the steps matters: makeLoupe copies the crop view's frame and picture, so the
    // layout has to be done and the picture set before it runs.
    layoutView();
    helper_ = std::make_shared<KVCropViewHelper>(cropView_);
    // Only the first appearance finds the picture still waiting.
    if (!imageCache_.empty()) {
        cropView_->setImage(imageCache_);
        imageCache_ = Image();
    }
    // The screen can appear more than once, but the recogniser stays on the root view. Adding
    // another at each appearance would handle one drag several times.
    if (!pan_) {
        pan_ = std::make_shared<ui::PanGestureRecognizer>();
        pan_->maximumNumberOfTouches = 1;
        // The controller owns pan_, and pan_ owns this action, so a strong pointer in the action
        // would keep the controller alive for good.
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        pan_->addTarget([weak](ui::GestureRecognizer& recognizer) {
            if (auto self = std::static_pointer_cast<KVImageCropProcessViewController>(weak.lock()))
                self->panGesture(recognizer);
        });
        view().addGestureRecognizer(pan_);
    }
    makeLoupe();
}

void KVImageCropProcessViewController::makeLoupe() {
    // This runs at each appearance and after each change of size, so the former loupe is taken
    // down first; otherwise they would pile up in the crop view.
    if (loupe_) loupe_->removeFromSuperview();
    // The loupe moves the view it magnifies onto a stage of its own, and a view has one parent. It
    // therefore gets a second image view with the same frame, mode and picture, and the crop view
    // stays where it is.
    auto magnified = std::make_shared<ui::ImageView>(cropView_->frame());
    magnified->setContentMode(cropView_->contentMode());
    magnified->setImage(cropView_->image());
    loupe_ = std::make_shared<KVMagnifierView>();
    loupe_->setAccessibilityIdentifier("crop.loupe");
    loupe_->setKVviewToMagnify(magnified);
    loupe_->setKVframeRect(cropView_->frame());
    cropView_->addSubview(loupe_);
    // Above the overlay, whatever else is added to the crop view.
    loupe_->layer().setZPosition(std::numeric_limits<float>::max());
    loupe_->setHidden(true);
}

// An overlay that is already there is kept with its corners, so coming back to the screen does not
// build a second one.
void KVImageCropProcessViewController::viewDidAppear(bool) {
    if (!cropLayer_) showCorners(false);
}

// Takes points_ as four normalised corners and leaves it as eight points in view coordinates. A
// second call without normalising first would find eight entries, not four, and fall back to the
// image's corners. It also adds a layer without removing an old one, so callers run removeOverlay
// first.
void KVImageCropProcessViewController::showCorners(bool lineColorFollowsTheme) {
    if (!helper_ || !loupe_) return;
    if (points_.size() != 4) points_ = helper_->createPointsAtImageCorners();
    loupe_->setKVframeRect(cropView_->frame());
    cropLayer_ = std::make_shared<KVCropLayer>(cropView_->frame());
    cropLayer_->setFrame(cropView_->bounds());
    cropView_->layer().addSublayer(cropLayer_);
    if (lineColorFollowsTheme) {
        // The binding gets a weak pointer, so it does not keep an overlay alive that removeOverlay
        // has dropped.
        std::weak_ptr<KVCropLayer> weakLayer = cropLayer_;
        vp::Theme::bind(cropLayer_, "setLineColor:", [weakLayer] {
            if (auto layer = weakLayer.lock()) layer->setLineColor(vp::Theme::primaryColor());
        });
    }
    points_ = helper_->transformPointsToViewSpace(points_);
    // The four corners stay at the front; the entries after them start as (-1, -1) placeholders,
    // and the list has its full length before updateHandles runs.
    points_.resize(8, Point{-1, -1});
    updateHandles();
    drawPoints();
}

// Leaves points_ as it is. A caller that wants to keep the corners must call normalisedCorners
// before this, while cropLayer_ still tells that the points are view coordinates.
void KVImageCropProcessViewController::removeOverlay() {
    if (!cropLayer_) return;
    cropLayer_->removeFromSuperlayer();
    cropLayer_.reset();
}

// cropLayer_ decides how points_ is read: with an overlay it holds view coordinates and is
// converted, without one a list of four is already normalised. Anything else, such as the empty
// list, gives the image's corners.
std::vector<ui::Point> KVImageCropProcessViewController::normalisedCorners() const {
    if (cropLayer_ && helper_) return helper_->transformPointsToImageSpace(points_);
    if (points_.size() == 4) return points_;
    return KVCropViewHelper(cropView_).createPointsAtImageCorners();
}

// The crop list is in the old layout's view coordinates; the corners are
// kept normalised instead, which is how the rebuild takes them.
void KVImageCropProcessViewController::viewWillTransitionToSize(ui::Size) {
    if (loupe_) loupe_->setHidden(true);
    if (cropLayer_) {
        points_ = normalisedCorners();
        removeOverlay();
    }
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The new size is not in force yet, so the rebuild is posted to the main queue. The weak
    // pointer lets the screen go away before it runs.
    ui::Application::shared().mainQueue().post([weak] {
        if (auto self = std::static_pointer_cast<KVImageCropProcessViewController>(weak.lock()))
            self->finishTransition();
    });
}

void KVImageCropProcessViewController::finishTransition() {
    // Not shown yet: its appearance builds everything in the layout of then.
    if (!helper_) return;
    // Reset may have built an overlay in the meantime.
    if (cropLayer_) {
        points_ = normalisedCorners();
        removeOverlay();
    }
    layoutView();
    helper_ = std::make_shared<KVCropViewHelper>(cropView_);
    makeLoupe();
    showCorners(true);
}

void KVImageCropProcessViewController::viewDidDisappear(bool) {
    imageCache_ = Image();
    if (cropView_) cropView_->setImage(Image());
}

void KVImageCropProcessViewController::cancelBtnclick() {
    auto delegate = delegate_.lock();
    if (!delegate || !delegate->cancelCrop) return;
    delegate->cancelCrop();
    dismiss(true);
}

void KVImageCropProcessViewController::sureBtnClick() {
    auto delegate = delegate_.lock();
    if (!delegate || !delegate->cropViewChangedDetection) return;
    // The corners are read before the dismissal, while the overlay and helper_ that convert them
    // are still in place.
    delegate->cropViewChangedDetection(normalisedCorners(), 1, 1);
    dismiss(true);
}

void KVImageCropProcessViewController::resetBtnClick() {
    paperon::platform::writeSystemLog("reset crop");
    // An empty list makes showCorners start again from the image's corners. The old overlay goes
    // first, or its layer would stay in the crop view beneath the new one.
    points_.clear();
    removeOverlay();
    showCorners(false);
}

}  // namespace Kelvane::Mobile::UI
