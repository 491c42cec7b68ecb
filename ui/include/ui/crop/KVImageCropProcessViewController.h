// The crop screen: a page's picture with an outline through its four corners,
// a circle on each corner and a bar on each edge long enough for one. The
// user drags a corner anywhere inside the picture that keeps the outline
// convex, or drags an edge's bar to move the edge parallel to itself; a loupe
// magnifies the point being dragged. Done hands the corners back normalised
// (0 to 1 of the picture's width and height), Cancel hands back nothing,
// Reset puts the corners on the picture's corners. Main thread only.
//
// Corners come in and go out in the order top left, top right, bottom right,
// bottom left. While the screen is shown it keeps the crop list of eight
// points in the crop view's coordinates (KVCropViewHelper.h): the corners,
// then the handles of edges 0 to 3, (-1, -1) for a hidden handle.
//
// Presented full screen; it reports through its delegate and dismisses
// itself. A turn of the device keeps the user's corners: they are taken
// normalised before the layout changes and placed again in the new one.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ViewController.h"
#include "platform/vp/Toolbar.h"
#include "ui/crop/KVCropLayer.h"
#include "ui/crop/KVCropViewHelper.h"
#include "ui/crop/KVMagnifierView.h"

namespace Kelvane::Mobile::UI {

// What the screen tells its presenter. A slot left empty is a method the
// delegate does not answer: the button that would call it does nothing and
// the screen stays.
struct KVImageCropProcessViewDelegate {
    // The user left with Cancel.
    std::function<void()> cancelCrop;
    // The user left with Done: the four corners normalised, with the width
    // and height they are relative to (always 1 and 1).
    std::function<void(const std::vector<paperon::platform::ui::Point>& corners, int imageWidth,
                       int imageHeight)>
        cropViewChangedDetection;
};

class KVImageCropProcessViewController : public paperon::platform::ui::ViewController {
  public:
    using Point = paperon::platform::ui::Point;
    using Image = paperon::platform::ui::Image;

    // Layout, in points.
    static constexpr double kTopBarHeight = 49;
    static constexpr double kButtonInset = 16;
    static constexpr double kCropViewInset = 10;
    static constexpr double kCropViewBelowTopBar = 25;
    static constexpr double kCropViewAboveBottomBar = 5;
    static constexpr double kResetHeight = 20;
    // A touch selects a point closer than 30 points (squared, in float).
    static constexpr float kHitDistanceSquared = 900;
    // Half the shortest edge that shows a handle.
    static constexpr double kHandleMinimumDistance = 50;
    // A handle move may not leave a neighbouring edge this short (squared).
    static constexpr float kMinimumEdgeSquared = 2500;
    // How far a neighbouring edge's direction may turn in a handle move
    // (per axis of its unit vector).
    static constexpr double kDirectionTolerance = 0.1;

    // The picture and its corners, normalised; any count other than four
    // makes the screen start from the picture's corners.
    KVImageCropProcessViewController(Image image, std::vector<Point> points);
    ~KVImageCropProcessViewController() override;

    std::weak_ptr<KVImageCropProcessViewDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<KVImageCropProcessViewDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    // Before the first appearance the normalised corners handed in, after it
    // the crop list of eight view points.
    const std::vector<Point>& points() const { return points_; }
    // Index into points() of the point being dragged, -1 when none.
    int selectedPoint() const { return selectedPoint_; }
    // The picture until it is put into the crop view.
    const Image& imageCache() const { return imageCache_; }

    // The views, once the view is loaded (the helper, the loupe and the pan
    // recogniser before it first appears, the overlay when it has appeared;
    // the overlay is null while it is rebuilt).
    const std::shared_ptr<paperon::platform::ui::ImageView>& cropView() const { return cropView_; }
    const std::shared_ptr<KVCropLayer>& cropLayer() const { return cropLayer_; }
    const std::shared_ptr<KVCropViewHelper>& helper() const { return helper_; }
    const std::shared_ptr<KVMagnifierView>& loupe() const { return loupe_; }
    const std::shared_ptr<paperon::platform::ui::View>& topBar() const { return topBar_; }
    const std::shared_ptr<paperon::platform::vp::QDToolbar>& bottomBar() const {
        return bottomBar_;
    }
    const std::shared_ptr<paperon::platform::ui::Button>& cancelBtn() const { return cancelBtn_; }
    const std::shared_ptr<paperon::platform::ui::Button>& sureBtn() const { return sureBtn_; }
    const std::shared_ptr<paperon::platform::ui::Button>& resetBtn() const { return resetBtn_; }
    const std::shared_ptr<paperon::platform::ui::PanGestureRecognizer>& panRecognizer() const {
        return pan_;
    }

    // Lifecycle.
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillLayoutSubviews() override;
    void viewDidLayoutSubviews() override;
    // The loupe is hidden and the overlay dropped at once; the screen is
    // rebuilt in the new layout from the corners as they were, on the main
    // queue once the turn has been laid out.
    void viewWillTransitionToSize(paperon::platform::ui::Size size) override;
    void viewDidDisappear(bool animated) override;
    bool prefersStatusBarHidden() const override { return true; }

    // Buttons (touch up inside).
    void cancelBtnclick();
    void sureBtnClick();
    void resetBtnClick();

    // Touches reaching the root view, and the pan recogniser's action.
    // Finger down on a point shows the loupe there (when it is hidden and
    // one finger came down); lifting the finger hides it. A pan selects the
    // point under its start, moves it with every report and lets go when it
    // ends or is cancelled.
    void touchesBegan(const std::vector<paperon::platform::ui::Touch>& touches);
    void touchesEnded(const std::vector<paperon::platform::ui::Touch>& touches);
    void panGesture(paperon::platform::ui::GestureRecognizer& recognizer);

    // The first point, corners before handles, closer to p (crop-view
    // coordinates) than 30 points; hidden handles are passed over. -1 when
    // there is none, or while there is no overlay.
    int indexOfPointAt(Point p) const;
    // Whether p (crop-view coordinates) lies on the picture, with the picture
    // point and size truncated toward zero and both edges included: less
    // than one picture unit beyond an edge still counts.
    bool isInsideView(Point p) const;
    // A new list of entries 0 to 3 of points().
    std::vector<Point> corners() const;
    bool cornerPointSelected() const { return selectedPoint_ >= 0 && selectedPoint_ < 4; }
    bool handlePointSelected() const { return selectedPoint_ >= 4 && selectedPoint_ < 8; }

  private:
    using Button = paperon::platform::ui::Button;

    void buildViews();
    std::shared_ptr<Button> makeButton(const char* identifier, const char* key,
                                       void (KVImageCropProcessViewController::*action)());
    void layoutViews();
    void makeLoupe();
    // Starts the crop list from the normalised corners in points() (the
    // picture's corners unless there are exactly four) with a new overlay.
    void showCorners(bool lineColorFollowsTheme);
    void removeOverlay();
    void finishTransition();
    // The corners, normalised: from the crop list while the overlay stands,
    // else as handed in (the picture's corners unless there are four).
    std::vector<Point> normalisedCorners() const;

    void movePoint(Point p);
    void moveCornerPointTo(Point p);
    void moveHandlePointTo(Point p);
    void updateHandles();
    void drawPoints();
    void showLoupeAtPoint(Point p);
    // Where the selected point stands now; a handle hidden during its own
    // drag stands at its edge's midpoint.
    Point selectedPosition() const;

    std::weak_ptr<KVImageCropProcessViewDelegate> delegate_;
    std::vector<Point> points_;
    int selectedPoint_ = -1;
    Image imageCache_;
    std::shared_ptr<paperon::platform::ui::ImageView> cropView_;
    std::shared_ptr<KVCropLayer> cropLayer_;
    std::shared_ptr<KVCropViewHelper> helper_;
    std::shared_ptr<KVMagnifierView> loupe_;
    std::shared_ptr<paperon::platform::ui::View> topBar_;
    std::shared_ptr<paperon::platform::vp::QDToolbar> bottomBar_;
    std::shared_ptr<Button> cancelBtn_;
    std::shared_ptr<Button> sureBtn_;
    std::shared_ptr<Button> resetBtn_;
    std::shared_ptr<paperon::platform::ui::PanGestureRecognizer> pan_;
};

}  // namespace Kelvane::Mobile::UI
