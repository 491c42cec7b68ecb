#include "platform/ui/CapturePreviewHostLayer.h"

#include <opencv2/imgproc.hpp>

#include "platform/PlatformImage.h"

namespace paperon::platform::ui {

CapturePreviewHostLayer::CapturePreviewHostLayer(std::shared_ptr<CaptureVideoPreviewLayer> preview)
    : preview_(std::move(preview)), picture_(std::make_shared<Layer>()) {
    picture_->setName("capture.preview.picture");
    addSublayer(picture_);
}

void CapturePreviewHostLayer::setPreviewFrame(Rect const& frame) {
    setFrame(frame);
    // The preview's own coordinates start at this layer's origin, so points
    // it maps are points of this layer.
    if (preview_) preview_->setFrame({0, 0, frame.width(), frame.height()});
    refresh();
}

void CapturePreviewHostLayer::refresh() {
    cv::Mat scene = preview_ ? preview_->contents() : cv::Mat();
    LayerRect shown = preview_ ? preview_->contentsRect() : LayerRect{};
    if (scene.empty() || shown.width <= 0 || shown.height <= 0) {
        picture_->setContents(Image());
        picture_->setHidden(true);
        return;
    }
    // Scenes are B, G, R; images of the kit are R, G, B.
    cv::Mat rgb;
    cv::cvtColor(scene, rgb, scene.channels() == 4 ? cv::COLOR_BGRA2RGB : cv::COLOR_BGR2RGB);
    picture_->setFrame({shown.x, shown.y, shown.width, shown.height});
    picture_->setContents(Image(PlatformImage(rgb, ColorModel::RGB)));
    picture_->setHidden(false);
}

}  // namespace paperon::platform::ui
