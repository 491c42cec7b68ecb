// A layer that shows a capture preview in the view tree: it keeps the
// preview's frame in step with its own and draws the scene the session filmed
// last, fitted into its bounds keeping the aspect and centred, as the
// platform's preview layer does. The picture is taken anew by refresh(), which
// a screen calls whenever it wants the shown frame to be current (the stand-in
// session has no display link). Main thread only.
#pragma once

#include <memory>

#include "platform/CameraPreviewLayer.h"
#include "platform/ui/Layer.h"

namespace paperon::platform::ui {

class CapturePreviewHostLayer : public Layer {
  public:
    explicit CapturePreviewHostLayer(std::shared_ptr<CaptureVideoPreviewLayer> preview);

    const std::shared_ptr<CaptureVideoPreviewLayer>& preview() const { return preview_; }
    // Sets this layer's frame and the preview's, then refreshes.
    void setPreviewFrame(Rect const& frame);
    // The last filmed scene into the picture sublayer; nothing shows before
    // the first frame.
    void refresh();
    // The sublayer that holds the picture, at the preview's contents rect in
    // this layer's coordinates.
    const std::shared_ptr<Layer>& pictureLayer() const { return picture_; }

  private:
    std::shared_ptr<CaptureVideoPreviewLayer> preview_;
    std::shared_ptr<Layer> picture_;
};

}  // namespace paperon::platform::ui
