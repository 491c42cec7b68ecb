// Pages as a hand-held phone camera sees them: a flat page in space, turned
// and tilted against the camera, projected through a pinhole with a phone's
// field of view, and placed anywhere in the frame.
#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "scene/scene.h"

namespace paperon::scene {
namespace {

double uniformReal(std::mt19937& rng, double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(rng);
}

// Symmetric triangular draw in [-limit, limit]: most hands hold the phone
// nearly level and centred, few far off.
double triangular(std::mt19937& rng, double limit) {
    return (uniformReal(rng, 0, 1) + uniformReal(rng, 0, 1) - 1.0) * limit;
}

cv::Matx33d rotation(double pitch, double yaw, double roll) {
    double cp = std::cos(pitch), sp = std::sin(pitch);
    double cy = std::cos(yaw), sy = std::sin(yaw);
    double cr = std::cos(roll), sr = std::sin(roll);
    cv::Matx33d rx(1, 0, 0, 0, cp, -sp, 0, sp, cp);
    cv::Matx33d ry(cy, 0, sy, 0, 1, 0, -sy, 0, cy);
    cv::Matx33d rz(cr, -sr, 0, sr, cr, 0, 0, 0, 1);
    return rz * rx * ry;
}

struct Pose {
    double focal;             // pixels
    double pitch, yaw, roll;  // radians
    double fill;              // page height over the frame's fitting height, seen head-on
    cv::Point2d offset;       // of the page's centre from the frame's centre, pixels
};

Pose randomPose(SceneOptions const& o, std::mt19937& rng) {
    const double longer = std::max(o.width, o.height);
    const double degree = CV_PI / 180.0;
    // Half the shots follow the camera screen's hints and hold the phone
    // roughly over the page; the others are taken as it comes.
    const bool guided = uniformReal(rng, 0, 1) < 0.5;
    const double tilt = guided ? 15.0 : 40.0, shift = guided ? 0.1 : 0.35;
    const double turn = std::max(o.maxRotationDegrees, 0.0) * (guided ? 1.0 : 1.5);
    Pose pose;
    // A phone's main camera sees about 60 to 75 degrees across its longer side.
    pose.focal = uniformReal(rng, 0.65, 0.9) * longer;
    pose.pitch = triangular(rng, tilt) * degree;
    pose.yaw = triangular(rng, tilt) * degree;
    pose.roll = triangular(rng, turn) * degree;
    pose.fill = uniformReal(rng, guided ? 0.55 : 0.45, 1.0);
    pose.offset = {triangular(rng, shift) * o.width, triangular(rng, shift) * o.height};
    return pose;
}

// The page is 1 unit high; returns false when a corner falls behind the camera.
bool project(SceneOptions const& o, Pose const& pose, Corners& corners) {
    const double fitHeight = std::min<double>(o.height, o.width / o.pageAspect);
    const double depth = pose.focal / (pose.fill * fitHeight);
    const cv::Vec3d shift(pose.offset.x * depth / pose.focal, pose.offset.y * depth / pose.focal,
                          depth);
    const cv::Matx33d r = rotation(pose.pitch, pose.yaw, pose.roll);
    const double halfW = o.pageAspect / 2, halfH = 0.5;
    const cv::Vec3d flat[4] = {
        {-halfW, -halfH, 0}, {halfW, -halfH, 0}, {halfW, halfH, 0}, {-halfW, halfH, 0}};
    for (int i = 0; i < 4; ++i) {
        cv::Vec3d p = r * flat[i] + shift;
        if (p[2] < 0.2 * depth) return false;
        corners[i] = cv::Point2f(static_cast<float>(o.width / 2.0 + pose.focal * p[0] / p[2]),
                                 static_cast<float>(o.height / 2.0 + pose.focal * p[1] / p[2]));
    }
    return true;
}

// Share of the page's area that lies inside the frame, and the frame's share
// covered by the page.
std::pair<double, double> visibleShares(Corners const& c, cv::Size size) {
    std::vector<cv::Point2f> page(c.begin(), c.end()),
        frame = {{0, 0},
                 {static_cast<float>(size.width), 0},
                 {static_cast<float>(size.width), static_cast<float>(size.height)},
                 {0, static_cast<float>(size.height)}};
    double area = cv::contourArea(page);
    if (!(area > 0) || !cv::isContourConvex(page)) return {0, 0};
    std::vector<cv::Point2f> overlap;
    double shared = cv::intersectConvexConvex(page, frame, overlap, true);
    return {shared / area, shared / (static_cast<double>(size.width) * size.height)};
}

bool acceptable(SceneOptions const& o, Corners const& c) {
    // Clockwise from the top-left, so that the corner names still hold.
    std::vector<cv::Point2f> polygon(c.begin(), c.end());
    if (!(cv::contourArea(polygon, true) > 0)) return false;
    if (!(c[0].x < c[1].x && c[3].x < c[2].x && c[0].y < c[3].y && c[1].y < c[2].y)) return false;
    cv::Size size(o.width, o.height);
    auto [pageShown, frameCovered] = visibleShares(c, size);
    if (pageShown < 0.7 || frameCovered < 0.08) return false;
    return describeGeometry(c, size).largestCornerDeviationDegrees <= o.maxCornerDeviationDegrees;
}

}  // namespace

Corners handHeldCorners(SceneOptions const& options, std::mt19937& rng) {
    for (int attempt = 0; attempt < 500; ++attempt) {
        Corners corners;
        if (project(options, randomPose(options, rng), corners) && acceptable(options, corners))
            return corners;
    }
    // Unreachable for sensible options: a head-on, centred page.
    Pose level{0.8 * std::max(options.width, options.height), 0, 0, 0, 0.7, {0, 0}};
    Corners corners;
    project(options, level, corners);
    return corners;
}

}  // namespace paperon::scene
