// Scene files: the photo and its ground-truth corners beside it; and the
// overlap measure used to score a detection against them.
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <vector>

#include "platform/Codecs.h"
#include "scene/scene.h"

namespace paperon::scene {

// Stores a scene as an image plus a text file of four "x y" lines, and scores one set of corners
// against another. The corners file takes the image's path with its last extension replaced, so
// a.jpg and a.png would share a.corners.
std::filesystem::path cornersPathFor(std::filesystem::path const& imagePath) {
    std::filesystem::path path = imagePath;
    return path.replace_extension(".corners");
}

void writeCorners(Corners const& corners, std::filesystem::path const& path) {
    std::ofstream out(path);
    // Nine significant digits bring a float back exactly when read.
    out.precision(9);
    for (auto const& p : corners) out << p.x << ' ' << p.y << '\n';
    // Flushing first lets the check below catch buffered write errors as well as a failed open.
    out.flush();
    if (!out) throw std::runtime_error("cannot write corners file " + path.string());
}

std::optional<Corners> readCorners(std::filesystem::path const& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    Corners corners;
    for (auto& p : corners)
        if (!(in >> p.x >> p.y)) return std::nullopt;
    return corners;
}

void writeScene(Scene const& scene, std::filesystem::path const& imagePath) {
    if (!platform::codecs::imwrite(imagePath.string(), scene.image))
        throw std::runtime_error("cannot write scene image " + imagePath.string());
    writeCorners(scene.corners, cornersPathFor(imagePath));
}

double jaccardIndex(Corners const& a, Corners const& b) {
    // The hulls make corner order irrelevant and supply the convex shapes the intersection needs.
    // Two 10 x 10 squares offset by 5 share 50 of 150, scoring 1/3.
    std::vector<cv::Point2f> first(a.begin(), a.end()), second(b.begin(), b.end());
    std::vector<cv::Point2f> hullA, hullB, overlap;
    cv::convexHull(first, hullA);
    cv::convexHull(second, hullB);
    double areaA = cv::contourArea(hullA), areaB = cv::contourArea(hullB);
    if (areaA <= 0 || areaB <= 0) return 0.0;
    double shared = cv::intersectConvexConvex(hullA, hullB, overlap, true);
    double united = areaA + areaB - shared;
    return united > 0 ? shared / united : 0.0;
}

}  // namespace paperon::scene
