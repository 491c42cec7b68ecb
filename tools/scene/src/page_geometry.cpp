// A page's corners measured against the detector's design geometry.
#include <algorithm>
#include <cmath>

#include "scene/scene.h"

namespace paperon::scene {
namespace {

// How far the corner at b is from a right angle, in degrees.
double cornerDeviationDegrees(cv::Point2f a, cv::Point2f b, cv::Point2f c) {
    cv::Point2d u = a - b, v = c - b;
    double angle = std::atan2(std::fabs(u.x * v.y - u.y * v.x), u.x * v.x + u.y * v.y);
    return std::fabs(angle * 180.0 / CV_PI - 90.0);
}

// Both end points in the half-open box [x0, x1) x [y0, y1); a box is convex,
// so the whole side lies in it.
bool sideWithin(cv::Point2f a, cv::Point2f b, double x0, double x1, double y0, double y1) {
    auto in = [&](cv::Point2f p) { return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1; };
    return in(a) && in(b);
}

}  // namespace

PageGeometry describeGeometry(Corners const& c, cv::Size picture) {
    PageGeometry g;
    for (int i = 0; i < 4; ++i)
        g.largestCornerDeviationDegrees =
            std::max(g.largestCornerDeviationDegrees,
                     cornerDeviationDegrees(c[(i + 3) % 4], c[i], c[(i + 1) % 4]));
    const double w = picture.width, h = picture.height;
    // The detector splits at half the size: below it is top or left, at or
    // above it bottom or right. The far edges of the picture count as inside.
    const double right = std::nextafter(w, w + 1), bottom = std::nextafter(h, h + 1);
    g.sidesInTheirHalves = sideWithin(c[0], c[1], 0, right, 0, h / 2) &&
                           sideWithin(c[1], c[2], w / 2, right, 0, bottom) &&
                           sideWithin(c[2], c[3], 0, right, h / 2, bottom) &&
                           sideWithin(c[3], c[0], 0, w / 2, 0, bottom);
    g.cutByFrame = std::any_of(c.begin(), c.end(), [&](cv::Point2f p) {
        return p.x < 0 || p.y < 0 || p.x > w || p.y > h;
    });
    g.insideDesignGeometry = g.sidesInTheirHalves && !std::isnan(g.largestCornerDeviationDegrees) &&
                             g.largestCornerDeviationDegrees <= kDesignCornerDeviationDegrees;
    return g;
}

}  // namespace paperon::scene
