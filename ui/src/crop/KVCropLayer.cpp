/*
 * Draws the grips of the crop outline over the picture: a circle on each corner and a small bar on
 * each edge handle. update takes one list with the corners first and the handles after them,
 * passes the corners to the base layer and rebuilds a single path for shape_. Each call replaces
 * the whole path, so nothing remains from the previous position.
 */
#include "ui/crop/KVCropLayer.h"

#include <algorithm>
#include <cmath>

#include "platform/vp/Theme.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;

KVCropLayer::KVCropLayer(Rect frame) : KVDetectionIndicationLayer(frame) {
    shape_ = std::make_shared<ShapeLayer>();
    shape_->setStrokeColor(Color::rgba(0, 122.0 / 255.0, 1, 1));
    shape_->setFillColor(paperon::platform::vp::Theme::backgroundColor_B1());
    shape_->setLineWidth(1);
    // The crop screen shows the whole picture undimmed.
    setFillColor(Color::clear());
    addSublayer(shape_);
}

void KVCropLayer::update(const std::vector<Point>& points) {
    // Indexes 0 to 3 are corners and 4 to 7 handles. Three points give three corners and no
    // handles, and points past the eighth are ignored.
    size_t cornerCount = std::min<size_t>(4, points.size());
    std::vector<Point> corners(points.begin(), points.begin() + static_cast<long>(cornerCount));
    std::vector<Point> handles(
        points.begin() + static_cast<long>(cornerCount),
        points.begin() + static_cast<long>(std::min<size_t>(8, points.size())));
    KVDetectionIndicationLayer::update(corners);
    drawPoints(corners, handles);
}

void KVCropLayer::drawPoints(const std::vector<Point>& corners, const std::vector<Point>& handles) {
    Path path;
    addCornerPoints(corners, path);
    addHandles(handles, corners, path);
    shape_->setPath(std::move(path));
}

void KVCropLayer::addCornerPoints(const std::vector<Point>& points, Path& path) const {
    float half = circleRadius_ / 2.0f;
    for (Point p : points) {
        if (!validPoint(p)) continue;
        // circleRadius_ serves as the full width of the circle, so a value of 20 draws one 20
        // across, centred on the corner.
        path.addEllipse({p.x - half, p.y - half, circleRadius_, circleRadius_});
    }
}

void KVCropLayer::addHandles(const std::vector<Point>& handles, const std::vector<Point>& corners,
                             Path& path) const {
    for (size_t k = 0; k < handles.size() && k < 4; ++k) {
        Point h = handles[k];
        // Skipping keeps k in step with the edges, so a hidden handle does not shift the angles of
        // the later ones.
        if (!validPoint(h)) continue;
        double angle = angleForHandle(static_cast<int>(k), corners);
        // Turned about its own centre first, then moved onto the handle.
        ui::Transform t = ui::Transform::translation(h.x, h.y).rotated(angle);
        // The bar is 32 by 8 around the origin, which lets the rotation turn it in place with its
        // long side along the edge.
        path.addRect({-16, -4, 32, 8}, t);
    }
}

// Handle k sits on the edge from corner k to the next, with handle 3 wrapping round to corner 0.
// An edge running straight down gives atan2(1, 0), a quarter turn. Without four corners the bar
// stays level.
double KVCropLayer::angleForHandle(int k, const std::vector<Point>& corners) {
    if (k < 0 || k > 3 || corners.size() < 4) return 0;
    Point a = corners[static_cast<size_t>(k)];
    Point b = corners[static_cast<size_t>((k + 1) % 4)];
    return std::atan2(b.y - a.y, b.x - a.x);
}

}  // namespace Kelvane::Mobile::UI
