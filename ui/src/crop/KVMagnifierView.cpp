/*
 * Draws a round loupe with a crosshair that shows the spot under a finger enlarged. The view to
 * magnify is parked on stage_, which is not part of the loupe's own view tree. setNeedsDisplay
 * shifts and scales it there, renders the stage to a bitmap and makes that the loupe's contents.
 * The frame and the touch point must be set before that call, as the setters do not redraw.
 */
#include "ui/crop/KVMagnifierView.h"

#include <opencv2/imgproc.hpp>

#include "platform/PlatformImage.h"
#include "platform/ui/Application.h"
#include "platform/ui/Path.h"
#include "platform/ui/Renderer.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;

namespace {

const ui::Color kLoupeBlue = ui::Color::rgba(0, 122.0 / 255.0, 1, 1);

ui::Path crosshairPath(int w, int h) {
    ui::Path path;
    path.moveTo({static_cast<double>(w / 2), 0});
    path.lineTo({static_cast<double>(w / 2), static_cast<double>(h)});
    path.moveTo({0, static_cast<double>(h / 2)});
    path.lineTo({static_cast<double>(w), static_cast<double>(h / 2)});
    // Whole-number thirds can leave a remainder, and the ellipse takes it so that it stays
    // centred: with a side of 100, dx is 33 and the ellipse is 34 wide.
    const int dx = w / 3, dy = h / 3;
    path.addEllipse(ui::Rect(dx, dy, w - 2 * dx, h - 2 * dy));
    return path;
}

}  // namespace

KVMagnifierView::KVMagnifierView() : View(Rect(0, 0, kSide, kSide)) {
    layer().setBorderColor(kLoupeBlue);
    layer().setBorderWidth(1);
    layer().setCornerRadius(kSide / 2);
    setClipsToBounds(true);
    crosshair_ = std::make_shared<ui::ShapeLayer>();
    crosshair_->setFrame(bounds());
    crosshair_->setStrokeColor(kLoupeBlue);
    crosshair_->setFillColor(ui::Color::clear());
    const Rect box = crosshair_->bounds();
    crosshair_->setPath(
        crosshairPath(static_cast<int>(box.width()), static_cast<int>(box.height())));
    layer().addSublayer(crosshair_);
    stage_ = std::make_shared<View>(Rect(0, 0, kSide, kSide));
}

KVMagnifierView::KVMagnifierView(const Rect&) : KVMagnifierView() {}

void KVMagnifierView::setKVviewToMagnify(std::shared_ptr<View> view) {
    // The old view is detached only while it still sits on the stage; if it has been given another
    // parent since, it is left there.
    if (viewToMagnify_ && viewToMagnify_->superview() == stage_.get())
        viewToMagnify_->removeFromSuperview();
    viewToMagnify_ = std::move(view);
    if (viewToMagnify_) {
        viewToMagnify_->setFrame(frameRect_);
        stage_->addSubview(viewToMagnify_);
    }
}

void KVMagnifierView::setKVtouchPoint(Point point) {
    touchPoint_ = point;
    const double half = kSide / 2;
    // The loupe goes to the top corner away from the finger, so the hand does not cover it. In a
    // frame 300 wide, x = 200 puts it on the left, and x = 150 or less on the right.
    if (point.x > frameRect_.size.width / 2)
        setCenter({half, half});
    else
        setCenter({frameRect_.size.width - half, half});
}

void KVMagnifierView::setKVframeRect(const Rect& rect) {
    frameRect_ = rect;
    if (viewToMagnify_) viewToMagnify_->setFrame(rect);
}

// The renderer draws a subview through its centre and transform: the view is
// scaled by 1.5 about its bounds' centre and placed so that the touch point
// lands on the loupe's centre, drawn, and put back.
void KVMagnifierView::setNeedsDisplay() {
    if (!viewToMagnify_) {
        layer().setContents({});
        return;
    }
    View& view = *viewToMagnify_;
    const Point savedCenter = view.center();
    const ui::Transform savedTransform = view.transform();
    const Rect b = view.bounds();
    const Point middle{bounds().width() / 2, bounds().height() / 2};
    view.setTransform(ui::Transform::scale(kMagnification, kMagnification));
    // With the loupe's middle at 50, the view's at 150 and a touch at 100, the centre becomes 50 +
    // 1.5 * 50 = 125. The touch point is then drawn at 125 - 1.5 * 50 = 50, the loupe's middle.
    view.setCenter({middle.x + kMagnification * (b.midX() - touchPoint_.x),
                    middle.y + kMagnification * (b.midY() - touchPoint_.y)});
    stage_->setBounds(Rect(0, 0, bounds().width(), bounds().height()));
    const double scale = ui::Application::shared().screen().scale;
    cv::Mat bgr = ui::Renderer(scale).render(*stage_);
    view.setTransform(savedTransform);
    view.setCenter(savedCenter);
    cv::Mat rgb;
    // The renderer's pixels are in BGR order and the image below is declared RGB; without the swap
    // red and blue would trade places.
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    layer().setContents(ui::Image(
        paperon::platform::PlatformImage(rgb, paperon::platform::ColorModel::RGB), scale));
}

}  // namespace Kelvane::Mobile::UI
