/*
 * Places a session's last scene in a layer rectangle, centred and with its proportions kept. The
 * layer stores only the rectangle, under its mutex, and asks the session for the picture at each
 * call.
 */
#include "platform/CameraPreviewLayer.h"

#include <algorithm>

#include "platform/CameraDevice.h"

namespace paperon::platform {

CaptureVideoPreviewLayer::CaptureVideoPreviewLayer(std::shared_ptr<CaptureSession> session)
    : session_(std::move(session)) {}

LayerRect CaptureVideoPreviewLayer::frame() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frame_;
}

void CaptureVideoPreviewLayer::setFrame(LayerRect frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    frame_ = frame;
}

cv::Mat CaptureVideoPreviewLayer::contents() const {
    return session_ ? session_->lastScene() : cv::Mat();
}

LayerRect CaptureVideoPreviewLayer::contentsRect() const {
    LayerRect bounds = frame();
    cv::Mat scene = contents();
    if (scene.empty() || bounds.width <= 0 || bounds.height <= 0) return {};
    // The smaller ratio makes both sides fit: a 300 by 400 scene in a 600 by 600 layer is scaled
    // by 1.5 to 450 by 600, leaving 75 free on the left and right.
    double scale = std::min(bounds.width / scene.cols, bounds.height / scene.rows);
    double width = scene.cols * scale;
    double height = scene.rows * scale;
    return {bounds.x + (bounds.width - width) / 2, bounds.y + (bounds.height - height) / 2, width,
            height};
}

}  // namespace paperon::platform
