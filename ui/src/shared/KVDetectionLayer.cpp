/*
 * Outlines a detected four-cornered shape over a camera preview and dims the area around it. The
 * corners of a result are scaled to the 0 to 1 range, mapped into the preview's coordinates and
 * handed to update, which rebuilds both paths. An invalid result only makes the layer transparent
 * and leaves the paths as they were. The two shape layers are created once and then only
 * recoloured, with the shadow added first so that the marker lies above it.
 */
#include "ui/shared/KVDetectionLayer.h"

#include "platform/CapturePreviewPoints.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;

KVDetectionIndicationLayer::KVDetectionIndicationLayer(Rect rect)
    : fillColor_(Color::rgba(0, 0, 0, 0.5)),
      lineColor_(Color::rgba(0, 122.0 / 255.0, 1, 1)),
      rect_(rect) {
    initLayers();
}

void KVDetectionIndicationLayer::setFillColor(Color color) {
    fillColor_ = color;
    initLayers();
}

void KVDetectionIndicationLayer::setLineColor(Color color) {
    lineColor_ = color;
    initLayers();
}

void KVDetectionIndicationLayer::initLayers() {
    createShadowLayer(fillColor_, fillColor_);
    createMarkerLayer(fillColor_, lineColor_);
}

void KVDetectionIndicationLayer::createShadowLayer(Color fill, Color /*unused*/) {
    if (!shadow_) {
        shadow_ = std::make_shared<ShapeLayer>();
        addSublayer(shadow_);
    }
    shadow_->setFillColor(fill);
}

void KVDetectionIndicationLayer::createMarkerLayer(Color /*unused*/, Color stroke) {
    if (!marker_) {
        marker_ = std::make_shared<ShapeLayer>();
        marker_->setLineWidth(2.0);
        marker_->setLineCap(ui::LineCap::Round);
        marker_->setFillColor(std::nullopt);
        addSublayer(marker_);
    }
    marker_->setStrokeColor(stroke);
}

void KVDetectionIndicationLayer::update(const std::vector<Point>& points) {
    updateMarker(points);
    updateShadow(points);
}

void KVDetectionIndicationLayer::updateMarker(const std::vector<Point>& points) {
    if (!marker_) return;
    ui::Path path;
    if (!points.empty()) {
        // Starting at the last point makes the line to the first one the closing edge. With no
        // points the path stays empty, which removes the old outline.
        path.moveTo(points.back());
        for (auto const& p : points) path.lineTo(p);
    }
    marker_->setPath(std::move(path));
}

void KVDetectionIndicationLayer::updateShadow(const std::vector<Point>& points) {
    if (!shadow_) return;
    double w = rect_.width();
    double h = rect_.height();
    const Point corners[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    ui::Path path;
    for (size_t i = 0; i < points.size(); ++i) {
        size_t n = (i + 1) % 4;
        // The pieces wrap their indices modulo 4; with fewer than four points
        // the next one may not exist, and that piece is left out.
        if (n >= points.size()) continue;
        // Each piece fills the strip between one edge of the shape and one side of the rectangle.
        // For i = 0 it joins points 0 and 1 to the corners {w, h} and {w, 0}, the right side, so
        // the points are expected clockwise on screen from the top right; another order would make
        // pieces cross the shape.
        path.addLines({points[i], points[n], corners[(i + 2) % 4], corners[(i + 1) % 4]});
        path.close();
    }
    shadow_->setPath(std::move(path));
}

// The base class is initialised before preview_, so the frame is read from previewLayer before the
// pointer is moved away.
KVDetectionLayer::KVDetectionLayer(std::shared_ptr<PreviewLayer> previewLayer)
    : KVDetectionIndicationLayer(
          previewLayer ? Rect(previewLayer->frame().x, previewLayer->frame().y,
                              previewLayer->frame().width, previewLayer->frame().height)
                       : Rect()),
      preview_(std::move(previewLayer)) {}

void KVDetectionLayer::updateResultDisplay(const App::KVDetectionResult& result) {
    if (result.valid()) {
        setOpacity(1.0);
        update(mapResultsToView(result));
    } else {
        setOpacity(0.0);
    }
}

std::vector<ui::Point> KVDetectionLayer::mapResultsToView(
    const App::KVDetectionResult& result) const {
    std::vector<Point> mapped;
    // A result without an image size has no normalised corners.
    if (!preview_ || result.imageWidth() <= 0 || result.imageHeight() <= 0) return mapped;
    for (auto const& p : result.points()) {
        // A point at x 480 in an image 1920 wide becomes 0.25.
        paperon::platform::CGPoint device{p.x / result.imageWidth(), p.y / result.imageHeight()};
        mapped.push_back(
            paperon::platform::pointForCaptureDevicePointOfInterest(*preview_, device));
    }
    return mapped;
}

}  // namespace Kelvane::Mobile::UI
