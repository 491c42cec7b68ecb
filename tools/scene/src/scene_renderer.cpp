// Composes a photo: page warped onto a background, then the camera's faults.
#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "scene/scene.h"

namespace paperon::scene {
namespace {

double uniformReal(std::mt19937& rng, double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(rng);
}

// Largest |cos| between adjacent sides: 0 for a rectangle.
double largestCornerCosine(Corners const& c) {
    double largest = 0.0;
    for (int i = 0; i < 4; ++i) {
        cv::Point2f a = c[i] - c[(i + 3) % 4];
        cv::Point2f b = c[(i + 1) % 4] - c[i];
        double cosine = std::fabs(a.dot(b)) / (cv::norm(a) * cv::norm(b));
        largest = std::max(largest, cosine);
    }
    return largest;
}

bool inside(Corners const& c, cv::Size size, float margin) {
    return std::all_of(c.begin(), c.end(), [&](cv::Point2f const& p) {
        return p.x >= margin && p.y >= margin && p.x <= size.width - margin && p.y <= size.height - margin;
    });
}

Corners placedRectangle(SceneOptions const& o, std::mt19937& rng, double jitter) {
    double pageHeight = o.pageFill * o.height;
    double pageWidth = pageHeight * o.pageAspect;
    double angle = uniformReal(rng, -o.maxRotationDegrees, o.maxRotationDegrees) * CV_PI / 180.0;
    cv::Point2d centre(o.width / 2.0 + uniformReal(rng, -0.08, 0.08) * o.width,
                       o.height / 2.0 + uniformReal(rng, -0.06, 0.06) * o.height);
    cv::Point2d offsets[4] = {{-pageWidth / 2, -pageHeight / 2}, {pageWidth / 2, -pageHeight / 2},
                              {pageWidth / 2, pageHeight / 2}, {-pageWidth / 2, pageHeight / 2}};
    Corners corners;
    for (int i = 0; i < 4; ++i) {
        cv::Point2d p(offsets[i].x * std::cos(angle) - offsets[i].y * std::sin(angle),
                      offsets[i].x * std::sin(angle) + offsets[i].y * std::cos(angle));
        p += centre;
        p.x += uniformReal(rng, -jitter, jitter) * pageWidth;
        p.y += uniformReal(rng, -jitter, jitter) * pageHeight;
        corners[i] = cv::Point2f(static_cast<float>(p.x), static_cast<float>(p.y));
    }
    return corners;
}

// Multiplies the photo by a smooth light field: brighter on one side, darker
// in the corners.
void applyLighting(cv::Mat& photo, double strength, std::mt19937& rng) {
    cv::Mat field(photo.size(), CV_32F);
    double angle = uniformReal(rng, 0, 2 * CV_PI);
    double dx = std::cos(angle), dy = std::sin(angle);
    double half = std::hypot(photo.cols, photo.rows) / 2.0;
    for (int r = 0; r < photo.rows; ++r)
        for (int c = 0; c < photo.cols; ++c) {
            double x = c - photo.cols / 2.0, y = r - photo.rows / 2.0;
            double ramp = (x * dx + y * dy) / half;           // -1 .. 1
            double vignette = (x * x + y * y) / (half * half);  // 0 .. 1
            field.at<float>(r, c) = static_cast<float>(1.0 - strength * (0.5 - 0.5 * ramp) * 0.8 - strength * 0.4 * vignette);
        }
    cv::Mat planes[] = {field, field, field};
    cv::Mat field3;
    cv::merge(planes, 3, field3);
    cv::Mat asFloat;
    photo.convertTo(asFloat, CV_32FC3);
    cv::multiply(asFloat, field3, asFloat);
    asFloat.convertTo(photo, CV_8UC3);
}

// A soft-edged shadow, as of a hand or a phone, over one side of the photo.
void applyShadow(cv::Mat& photo, double strength, std::mt19937& rng) {
    cv::Mat mask(photo.size(), CV_32F, cv::Scalar(0));
    const int w = photo.cols, h = photo.rows;
    std::vector<cv::Point> polygon;
    double along = uniformReal(rng, 0.15, 0.45);
    switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
    case 0: polygon = {{0, 0}, {static_cast<int>(w * along), 0}, {static_cast<int>(w * along * 0.6), h}, {0, h}}; break;
    case 1: polygon = {{w, 0}, {static_cast<int>(w * (1 - along)), 0}, {static_cast<int>(w * (1 - along * 0.7)), h}, {w, h}}; break;
    case 2: polygon = {{0, h}, {w, h}, {w, static_cast<int>(h * (1 - along))}, {0, static_cast<int>(h * (1 - along * 0.5))}}; break;
    default: polygon = {{0, 0}, {static_cast<int>(w * along), 0}, {0, static_cast<int>(h * along)}}; break;
    }
    cv::fillConvexPoly(mask, polygon, cv::Scalar(strength));
    int kernel = (std::max(w, h) / 20) | 1;
    cv::GaussianBlur(mask, mask, {kernel, kernel}, 0);
    cv::Mat light = 1.0 - mask;
    cv::Mat planes[] = {light, light, light};
    cv::Mat light3;
    cv::merge(planes, 3, light3);
    cv::Mat asFloat;
    photo.convertTo(asFloat, CV_32FC3);
    cv::multiply(asFloat, light3, asFloat);
    asFloat.convertTo(photo, CV_8UC3);
}

// A bright reflection washing out part of the page.
void applyGlare(cv::Mat& photo, Corners const& corners, std::mt19937& rng) {
    double t = uniformReal(rng, 0.35, 0.65), s = uniformReal(rng, 0.35, 0.65);
    cv::Point2f top = corners[0] + (corners[1] - corners[0]) * static_cast<float>(t);
    cv::Point2f bottom = corners[3] + (corners[2] - corners[3]) * static_cast<float>(t);
    cv::Point2f centre = top + (bottom - top) * static_cast<float>(s);
    double radius = cv::norm(corners[1] - corners[0]) * 0.22;
    cv::Mat spot(photo.size(), CV_32F);
    for (int r = 0; r < photo.rows; ++r)
        for (int c = 0; c < photo.cols; ++c) {
            double d2 = (c - centre.x) * (c - centre.x) + (r - centre.y) * (r - centre.y);
            spot.at<float>(r, c) = static_cast<float>(320.0 * std::exp(-d2 / (2 * radius * radius)));
        }
    cv::Mat planes[] = {spot, spot, spot};
    cv::Mat spot3;
    cv::merge(planes, 3, spot3);
    cv::Mat asFloat;
    photo.convertTo(asFloat, CV_32FC3);
    asFloat += spot3;
    asFloat.convertTo(photo, CV_8UC3);
}

void applyNoise(cv::Mat& photo, double sigma, std::mt19937& rng) {
    cv::Mat noise(photo.size(), CV_16SC3);
    cv::RNG local(rng());
    local.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(sigma));
    cv::Mat sum;
    cv::add(photo, noise, sum, cv::noArray(), CV_16SC3);
    sum.convertTo(photo, CV_8UC3);
}

void applyJpeg(cv::Mat& photo, int quality) {
    std::vector<uchar> bytes;
    cv::imencode(".jpg", photo, bytes, {cv::IMWRITE_JPEG_QUALITY, std::clamp(quality, 1, 100)});
    photo = cv::imdecode(bytes, cv::IMREAD_COLOR);
}

}  // namespace

Corners randomCorners(SceneOptions const& options, std::mt19937& rng) {
    cv::Size size(options.width, options.height);
    float margin = static_cast<float>(std::min(options.width, options.height)) * 0.03f;
    for (int attempt = 0; attempt < 200; ++attempt) {
        Corners corners = placedRectangle(options, rng, options.perspective);
        // About 6 degrees off a right angle at most, so the page stays a page.
        if (largestCornerCosine(corners) < 0.1 && inside(corners, size, margin)) return corners;
    }
    SceneOptions upright = options;
    upright.maxRotationDegrees = 0.0;
    return placedRectangle(upright, rng, 0.0);
}

Scene renderScene(SceneOptions const& options) {
    std::mt19937 rng(options.seed);
    Scene scene;
    scene.corners = options.corners ? *options.corners : randomCorners(options, rng);
    double pageHeight = std::max(cv::norm(scene.corners[3] - scene.corners[0]), cv::norm(scene.corners[2] - scene.corners[1]));
    int renderHeight = std::max(200, static_cast<int>(pageHeight));
    int renderWidth = std::max(140, static_cast<int>(renderHeight * options.pageAspect));
    scene.page = renderPage({renderWidth, renderHeight}, rng);

    cv::Mat photo = renderBackground({options.width, options.height}, options.background, rng);
    cv::Point2f flat[4] = {{0, 0}, {static_cast<float>(renderWidth), 0},
                           {static_cast<float>(renderWidth), static_cast<float>(renderHeight)},
                           {0, static_cast<float>(renderHeight)}};
    cv::Mat homography = cv::getPerspectiveTransform(flat, scene.corners.data());
    cv::warpPerspective(scene.page, photo, homography, photo.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);

    if (options.lighting > 0) applyLighting(photo, options.lighting, rng);
    if (options.shadow > 0) applyShadow(photo, options.shadow, rng);
    if (options.glare) applyGlare(photo, scene.corners, rng);
    if (options.noiseSigma > 0) applyNoise(photo, options.noiseSigma, rng);
    if (options.blurSigma > 0) cv::GaussianBlur(photo, photo, {0, 0}, options.blurSigma);
    if (options.jpegQuality > 0) applyJpeg(photo, options.jpegQuality);
    scene.image = photo;
    return scene;
}

}  // namespace paperon::scene
