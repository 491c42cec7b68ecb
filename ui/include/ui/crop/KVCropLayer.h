// The crop screen's overlay: the outline of its base through the four
// corners, without dimming outside it, and above it one shape layer with a
// circle on every corner and a bar on every shown edge handle. Points with a
// negative x or y are absent and draw nothing. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/Path.h"
#include "ui/shared/KVDetectionLayer.h"

namespace Kelvane::Mobile::UI {

class KVCropLayer : public KVDetectionIndicationLayer {
  public:
    using Path = paperon::platform::ui::Path;

    // The base keeps the rectangle (the frame is the caller's to set); the
    // base's shadow is clear. The shape layer strokes in (0, 122/255, 1) at
    // width 1 and fills with the theme's B1 background.
    explicit KVCropLayer(Rect frame);

    const std::shared_ptr<ShapeLayer>& shape() const { return shape_; }
    // The side of the square each corner circle is drawn in.
    float circleRadius() const { return circleRadius_; }

    // The crop list: corners 0 to 3 to the base's outline, then the circles
    // and the handles 4 to 7 (missing entries count as absent handles).
    void update(const std::vector<Point>& points);
    // One new path for the shape layer: circles, then handle bars.
    void drawPoints(const std::vector<Point>& corners, const std::vector<Point>& handles);
    // A circle of circleRadius() across, centred on every present point.
    void addCornerPoints(const std::vector<Point>& points, Path& path) const;
    // For every present handle k, the rectangle (-16, -4, 32, 8) turned by
    // edge k's angle and moved onto the handle: a 32 by 8 bar along the edge.
    void addHandles(const std::vector<Point>& handles, const std::vector<Point>& corners,
                    Path& path) const;
    // atan2 of edge k, from corner k to corner (k + 1) mod 4, in radians;
    // 0 without four corners or for k outside 0..3.
    static double angleForHandle(int k, const std::vector<Point>& corners);
    // x and y both zero or more.
    static bool validPoint(Point p) { return p.x >= 0 && p.y >= 0; }

  private:
    float circleRadius_ = 16;
    std::shared_ptr<ShapeLayer> shape_;
};

}  // namespace Kelvane::Mobile::UI
