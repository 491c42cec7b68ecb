// The page outline over a picture: a marker line through the corners and a
// half-transparent shadow over everything outside them, inside a rectangle
// that starts at (0, 0). KVDetectionLayer puts it over the live camera
// preview, mapping the corners of detection results into the preview's
// coordinates and hiding itself while results are not valid. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "app/KVDetectionResult.h"
#include "platform/CameraPreviewLayer.h"
#include "platform/ui/Layer.h"

namespace Kelvane::Mobile::UI {

class KVDetectionIndicationLayer : public paperon::platform::ui::Layer {
  public:
    using Color = paperon::platform::ui::Color;
    using Point = paperon::platform::ui::Point;
    using Rect = paperon::platform::ui::Rect;
    using ShapeLayer = paperon::platform::ui::ShapeLayer;

    // Shadow black at alpha 0.5, line (0, 122/255, 1); the shadow layer is
    // added first so the marker draws above it.
    explicit KVDetectionIndicationLayer(Rect rect);

    Color fillColor() const { return fillColor_; }
    // Recolours the existing layers; no layer is added.
    void setFillColor(Color color);
    Color lineColor() const { return lineColor_; }
    void setLineColor(Color color);
    Rect rect() const { return rect_; }
    // Only the size is used: the shadow always starts at (0, 0).
    void setRect(Rect rect) { rect_ = rect; }
    const std::shared_ptr<ShapeLayer>& markerLayer() const { return marker_; }
    const std::shared_ptr<ShapeLayer>& shadowLayer() const { return shadow_; }

    void initLayers();
    // Creates the layer when missing and sets its colour from the first
    // argument; the second is not read.
    void createShadowLayer(Color fill, Color unused);
    // Creates the layer when missing (width 2, round caps, no fill) and sets
    // its stroke from the second argument; the first is not read.
    void createMarkerLayer(Color unused, Color stroke);

    // Points in this layer's coordinates: the marker, then the shadow.
    void update(const std::vector<Point>& points);
    // A closed polygon that starts at the last point.
    void updateMarker(const std::vector<Point>& points);
    // For each point i, the quadrilateral p_i, p_(i+1 mod 4), C_(i+2 mod 4),
    // C_(i+1 mod 4) with C0..C3 the rectangle's corners clockwise from (0, 0).
    // Pieces whose points are missing (fewer than four given) are left out.
    void updateShadow(const std::vector<Point>& points);

  private:
    Color fillColor_;
    Color lineColor_;
    Rect rect_;
    std::shared_ptr<ShapeLayer> shadow_;
    std::shared_ptr<ShapeLayer> marker_;
};

class KVDetectionLayer : public KVDetectionIndicationLayer {
  public:
    using PreviewLayer = paperon::platform::CaptureVideoPreviewLayer;

    // The rectangle is the preview's frame (all zero without a preview).
    explicit KVDetectionLayer(std::shared_ptr<PreviewLayer> previewLayer);

    const std::shared_ptr<PreviewLayer>& previewLayer() const { return preview_; }
    void setPreviewLayer(std::shared_ptr<PreviewLayer> preview) { preview_ = std::move(preview); }

    // Valid: shown (opacity 1) with the mapped corners; otherwise hidden
    // (opacity 0) with the last outline kept.
    void updateResultDisplay(const App::KVDetectionResult& result);
    // Each corner over the result's image size, then through the preview's
    // device-point mapping; empty without a preview or an image size.
    std::vector<Point> mapResultsToView(const App::KVDetectionResult& result) const;

  private:
    std::shared_ptr<PreviewLayer> preview_;
};

}  // namespace Kelvane::Mobile::UI
