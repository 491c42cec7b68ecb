// The stand-in of a capture preview layer: what a screen shows of a running
// session. It keeps its session alive, shows the scene the session filmed
// last (the portrait scene, as the still output sees it), and fits it into
// the layer's bounds keeping its aspect, centred.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>

namespace paperon::platform {

class CaptureSession;

struct LayerRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(LayerRect const&) const = default;
};

class CaptureVideoPreviewLayer {
  public:
    explicit CaptureVideoPreviewLayer(std::shared_ptr<CaptureSession> session);

    std::shared_ptr<CaptureSession> session() const { return session_; }
    LayerRect frame() const;
    void setFrame(LayerRect frame);

    // The scene the session filmed last; empty before its first frame.
    cv::Mat contents() const;
    // Where the contents stand inside the frame: scaled to fit, centred.
    // Empty without contents or with an empty frame.
    LayerRect contentsRect() const;

    // The orientation of its connection's video (1..4 as the interface
    // numbers them; 1 portrait). The stand-in always shows the portrait scene.
    int videoOrientation() const { return videoOrientation_.load(); }
    void setVideoOrientation(int orientation) { videoOrientation_ = orientation; }

  private:
    std::shared_ptr<CaptureSession> session_;
    mutable std::mutex mutex_;
    LayerRect frame_;
    std::atomic<int> videoOrientation_{1};
};

}  // namespace paperon::platform
