/*
 * Holds the geometry of the crop quadrilateral. Stored points are fractions of the image size,
 * while the screen works in view coordinates, and the two transform methods convert between them
 * through the image view's content mode. The other functions check that the corners stay convex,
 * place the edge handles and intersect lines for dragging. Corners run in order round the shape,
 * each joined to the next and the last to the first.
 */
#include "ui/crop/KVCropViewHelper.h"

#include <cmath>

#include "ui/crop/GeometryConversion.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;
using Point = KVCropViewHelper::Point;

std::optional<ui::Size> KVCropViewHelper::wholeImageSize(const ImageView& view) const {
    if (view.image().empty()) return std::nullopt;
    ui::Size size = view.image().size();
    double w = std::trunc(size.width), h = std::trunc(size.height);
    // Sizes are cut to whole pixels, so 100.7 becomes 100. Refusing anything below 1 keeps the
    // division in transformPointsToImageSpace away from zero, and the negated comparisons refuse
    // NaN as well.
    if (!(w >= 1) || !(h >= 1)) return std::nullopt;
    return ui::Size{w, h};
}

std::vector<Point> KVCropViewHelper::transformPointsToViewSpace(
    const std::vector<Point>& points) const {
    auto view = cropView_.lock();
    auto size = view ? wholeImageSize(*view) : std::nullopt;
    // Without a view or a usable image the points come back unscaled, still as fractions.
    if (!size) return points;
    std::vector<Point> out;
    out.reserve(points.size());
    for (Point p : points)
        out.push_back(convertPointFromImage(*view, {p.x * size->width, p.y * size->height}));
    return out;
}

std::vector<Point> KVCropViewHelper::transformPointsToImageSpace(
    const std::vector<Point>& points) const {
    std::vector<Point> out(points.begin(), points.begin() + std::min<size_t>(4, points.size()));
    // The result has exactly four points: extra ones, such as handles, are dropped and absent ones
    // are filled with default points.
    out.resize(4);
    auto view = cropView_.lock();
    auto size = view ? wholeImageSize(*view) : std::nullopt;
    if (!size) return out;
    for (Point& p : out) {
        Point image = convertPointFromView(*view, p);
        p = {image.x / size->width, image.y / size->height};
    }
    return out;
}

std::vector<Point> KVCropViewHelper::createPointsAtImageCorners() const {
    return {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
}

namespace {

float crossValue(Point a, Point b, Point c) {
    // The sign tells which way the path turns at b. For (0,0), (1,0), (1,1) the value is 1.
    double cross = (a.y - b.y) * (c.x - b.x) - (a.x - b.x) * (c.y - b.y);
    return static_cast<float>(cross);
}

}  // namespace

// Convex here means that the turns at all corners have the same sign. A straight corner gives zero
// and counts as not positive, so it fails in a shape whose other turns are positive.
bool KVCropViewHelper::isConvex(const std::vector<Point>& points) {
    size_t n = points.size();
    bool firstPositive = false;
    for (size_t i = 0; i < n; ++i) {
        bool positive = crossValue(points[i], points[(i + 1) % n], points[(i + 2) % n]) > 0;
        if (i == 0)
            firstPositive = positive;
        else if (positive != firstPositive)
            return false;
    }
    return true;
}

bool KVCropViewHelper::rectConvexWhenReplacing(int index, Point point,
                                               const std::vector<Point>& points) {
    if (index < 0 || static_cast<size_t>(index) >= points.size()) return false;
    std::vector<Point> copy = points;
    copy[static_cast<size_t>(index)] = point;
    return isConvex(copy);
}

std::vector<Point> KVCropViewHelper::computeCenterPoints(const std::vector<Point>& points,
                                                         double minimumDistance) {
    // (-1, -1) marks a handle that is not shown, and the list has four entries whatever the input.
    std::vector<Point> handles(4, Point{-1, -1});
    if (points.size() < 4) return handles;
    for (size_t k = 0; k < 4; ++k) {
        Point a = points[k], b = points[(k + 1) % 4];
        Point m{a.x + (b.x - a.x) * 0.5, a.y + (b.y - a.y) * 0.5};
        float dx = static_cast<float>(m.x - a.x);
        float dy = static_cast<float>(m.y - a.y);
        float squared = dx * dx + dy * dy;
        // The distance runs from a corner to the midpoint, half the edge. With a minimum of 50, an
        // edge of 100 gives 2500 against 2500 and stays hidden, while one of 120 gives 3600 and
        // shows.
        if (static_cast<double>(squared) > minimumDistance * minimumDistance) handles[k] = m;
    }
    return handles;
}

// Treats both pairs as endless lines, so the result may lie outside the given points. For
// (0,0)-(2,0) and (1,-1)-(1,1), d is 4 and the result is (1, 0). Parallel lines, or a pair of
// equal points, make d zero and give no point.
std::optional<Point> KVCropViewHelper::intersectionOfLine(Point p1, Point p2, Point p3, Point p4) {
    double d = (p1.x - p2.x) * (p3.y - p4.y) - (p1.y - p2.y) * (p3.x - p4.x);
    if (d == 0) return std::nullopt;
    double a = p1.x * p2.y - p1.y * p2.x;
    double b = p3.x * p4.y - p3.y * p4.x;
    return Point{((p3.x - p4.x) * a - (p1.x - p2.x) * b) / d,
                 (a * (p3.y - p4.y) - (p1.y - p2.y) * b) / d};
}

}  // namespace Kelvane::Mobile::UI
