// Composes a photo: page warped onto a background, then the camera's faults.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "platform/Codecs.h"
#include "scene/scene.h"

namespace paperon::scene {
namespace {

// Turns SceneOptions into a synthetic photo whose page corners are known exactly. renderScene
// settles the corners first, draws the flat page at about the size it will have in the photo,
// warps it over a background, then applies light, noise, blur and JPEG in that order. One
// generator seeded from the options runs through these steps, so an extra draw early on alters the
// later ones. Corners run top-left, top-right, bottom-right, bottom-left of the page.
double uniformReal(std::mt19937& rng, double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(rng);
}

// Largest |cos| between adjacent sides: 0 for a rectangle.
double largestCornerCosine(Corners const& c) {
    double largest = 0.0;
    for (int i = 0; i < 4; ++i) {
        // The side arriving at corner i; (i + 3) % 4 is the previous corner without a negative
        // index, 3 for i = 0.
        cv::Point2f a = c[i] - c[(i + 3) % 4];
        cv::Point2f b = c[(i + 1) % 4] - c[i];
        double cosine = std::fabs(a.dot(b)) / (cv::norm(a) * cv::norm(b));
        largest = std::max(largest, cosine);
    }
    return largest;
}

bool inside(Corners const& c, cv::Size size, float margin) {
    return std::all_of(c.begin(), c.end(), [&](cv::Point2f const& p) {
        return p.x >= margin && p.y >= margin && p.x <= size.width - margin &&
               p.y <= size.height - margin;
    });
}

// Page corners before any acceptance test. With height 1000, pageFill 0.8 and pageAspect 0.75 the
// page is 600 x 800 pixels. It is turned about its own centre, then moved near the photo's centre;
// as y grows downwards, a positive angle turns it clockwise.
Corners placedRectangle(SceneOptions const& o, std::mt19937& rng, double jitter) {
    double pageHeight = o.pageFill * o.height;
    double pageWidth = pageHeight * o.pageAspect;
    double angle = uniformReal(rng, -o.maxRotationDegrees, o.maxRotationDegrees) * CV_PI / 180.0;
    cv::Point2d centre(o.width / 2.0 + uniformReal(rng, -0.08, 0.08) * o.width,
                       o.height / 2.0 + uniformReal(rng, -0.06, 0.06) * o.height);
    cv::Point2d offsets[4] = {{-pageWidth / 2, -pageHeight / 2},
                              {pageWidth / 2, -pageHeight / 2},
                              {pageWidth / 2, pageHeight / 2},
                              {-pageWidth / 2, pageHeight / 2}};
    Corners corners;
    for (int i = 0; i < 4; ++i) {
        cv::Point2d p(offsets[i].x * std::cos(angle) - offsets[i].y * std::sin(angle),
                      offsets[i].x * std::sin(angle) + offsets[i].y * std::cos(angle));
        p += centre;
        // Each corner moves on its own, which bends the rectangle into a general quadrilateral as
        // perspective does. A jitter of 0.05 on a 600 x 800 page shifts a corner by up to 30
        // pixels across and 40 down.
        p.x += uniformReal(rng, -jitter, jitter) * pageWidth;
        p.y += uniformReal(rng, -jitter, jitter) * pageHeight;
        corners[i] = cv::Point2f(static_cast<float>(p.x), static_cast<float>(p.y));
    }
    return corners;
}

// Adding 0.5 before the cast rounds to nearest: 99.6 becomes 100, where a bare cast would give 99.
uchar saturate(double v) { return static_cast<uchar>(v < 0 ? 0 : (v > 255 ? 255 : v + 0.5)); }

// Eases from 0 at low to 1 at high with zero slope at both ends, so no edge shows where the blend
// starts or stops. Needs low < high. For -20, 20 and 10, t is 0.75 and the result about 0.84.
double smoothstep(double low, double high, double v) {
    double t = (v - low) / (high - low);
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return t * t * (3 - 2 * t);
}

// The light falling on the photo: a smooth field brighter on one side and
// darker in the corners, a soft-edged shadow (as of a hand or a phone) over
// one side, and an optional bright reflection on the page. Evaluated per
// pixel: photo * factor + glare.
struct Light {
    double strength = 0, shadow = 0, glare = 0;
    cv::Point2d rampDirection{1, 0}, centre;
    double half = 1;
    cv::Point2d shadowPoint, shadowNormal{1, 0};
    double shadowSoftness = 1;
    cv::Point2d glareCentre;
    double glareRadius = 1;

    double factor(double x, double y) const {
        double dx = x - centre.x, dy = y - centre.y;
        double ramp = (dx * rampDirection.x + dy * rampDirection.y) / half;
        double vignette = (dx * dx + dy * dy) / (half * half);
        // With strength 0.5 the centre gets 0.8; a corner directly against rampDirection (ramp -1,
        // vignette 1) gets 1 - 0.4 - 0.2 = 0.4.
        double light = 1.0 - strength * 0.8 * (0.5 - 0.5 * ramp) - strength * 0.4 * vignette;
        // Signed distance from the shadow's edge, as shadowNormal has unit length. On the edge
        // itself half the shadow applies.
        double side = (x - shadowPoint.x) * shadowNormal.x + (y - shadowPoint.y) * shadowNormal.y;
        return light * (1.0 - shadow * smoothstep(-shadowSoftness, shadowSoftness, side));
    }
    double added(double x, double y) const {
        if (glare <= 0) return 0;
        double d2 =
            (x - glareCentre.x) * (x - glareCentre.x) + (y - glareCentre.y) * (y - glareCentre.y);
        return glare * std::exp(-d2 / (2 * glareRadius * glareRadius));
    }
};

Light randomLight(SceneOptions const& o, Corners const& corners, std::mt19937& rng) {
    Light light;
    light.strength = o.lighting;
    double angle = uniformReal(rng, 0, 2 * CV_PI);
    light.rampDirection = {std::cos(angle), std::sin(angle)};
    light.centre = {o.width / 2.0, o.height / 2.0};
    light.half = std::hypot(o.width, o.height) / 2.0;
    // The shadow covers the far side of a line through a point near an edge.
    light.shadow = o.shadow;
    double shadowAngle = uniformReal(rng, 0, 2 * CV_PI);
    light.shadowNormal = {std::cos(shadowAngle), std::sin(shadowAngle)};
    // For 4000 x 3000, half is 2500, so the edge passes 500 to 1125 pixels from the centre with a
    // softness of 100. The photo's centre therefore stays out of the shadow.
    double reach = uniformReal(rng, 0.2, 0.45) * light.half;
    light.shadowPoint = light.centre + light.shadowNormal * reach;
    light.shadowSoftness = std::max(o.width, o.height) / 40.0;
    if (o.glare) {
        double t = uniformReal(rng, 0.35, 0.65), s = uniformReal(rng, 0.35, 0.65);
        // Taking the same t along the top and bottom edges, then s between those points, keeps the
        // spot in the middle part of the page even when it is tilted or skewed.
        cv::Point2f top = corners[0] + (corners[1] - corners[0]) * static_cast<float>(t);
        cv::Point2f bottom = corners[3] + (corners[2] - corners[3]) * static_cast<float>(t);
        cv::Point2f spot = top + (bottom - top) * static_cast<float>(s);
        light.glareCentre = {spot.x, spot.y};
        light.glareRadius = cv::norm(corners[1] - corners[0]) * 0.22;
        // Above 255 on purpose of the sum: the glare alone reaches full white within about 0.67 of
        // glareRadius, then fades out.
        light.glare = 320.0;
    }
    return light;
}

void applyLight(cv::Mat& photo, Light const& light) {
    for (int r = 0; r < photo.rows; ++r) {
        auto* row = photo.ptr<cv::Vec3b>(r);
        for (int c = 0; c < photo.cols; ++c) {
            double factor = light.factor(c, r), added = light.added(c, r);
            for (int k = 0; k < 3; ++k) row[c][k] = saturate(row[c][k] * factor + added);
        }
    }
}

void applyNoise(cv::Mat& photo, double sigma, std::mt19937& rng) {
    // Near-Gaussian noise from the sum of four random bytes (Irwin-Hall): one
    // cheap xorshift draw per sample, no pattern.
    std::uint32_t state = static_cast<std::uint32_t>(rng()) | 1u;
    const double scale = sigma / 147.8;  // standard deviation of the byte sum
    for (int r = 0; r < photo.rows; ++r) {
        uchar* row = photo.ptr<uchar>(r);
        for (int c = 0; c < photo.cols * photo.channels(); ++c) {
            state ^= state << 13, state ^= state >> 17, state ^= state << 5;
            int sum = static_cast<int>((state & 0xFF) + ((state >> 8) & 0xFF) +
                                       ((state >> 16) & 0xFF) + (state >> 24));
            // 510 is the mean of four bytes (4 * 127.5), so the noise leaves average brightness
            // alone except where saturate clips.
            row[c] = saturate(row[c] + (sum - 510) * scale);
        }
    }
}

void applyJpeg(cv::Mat& photo, int quality) {
    std::vector<uchar> bytes;
    platform::codecs::imencode(".jpg", photo, bytes,
                               {cv::IMWRITE_JPEG_QUALITY, std::clamp(quality, 1, 100)});
    photo = platform::codecs::imdecode(bytes, cv::IMREAD_COLOR);
}

}  // namespace

Corners randomCorners(SceneOptions const& options, std::mt19937& rng) {
    cv::Size size(options.width, options.height);
    float margin = static_cast<float>(std::min(options.width, options.height)) * 0.03f;
    // Draws whole placements until one passes both tests, so the number of random values used
    // varies with the options and seed.
    for (int attempt = 0; attempt < 200; ++attempt) {
        Corners corners = placedRectangle(options, rng, options.perspective);
        // About 6 degrees off a right angle at most, so the page stays a page.
        if (largestCornerCosine(corners) < 0.1 && inside(corners, size, margin)) return corners;
    }
    // After 200 misses, an upright rectangle without jitter is returned untested; only its centre
    // still varies.
    SceneOptions upright = options;
    upright.maxRotationDegrees = 0.0;
    return placedRectangle(upright, rng, 0.0);
}

Scene renderScene(SceneOptions const& options) {
    std::mt19937 rng(options.seed);
    Scene scene;
    if (options.corners)
        scene.corners = *options.corners;
    else if (options.placement == Placement::HandHeld)
        scene.corners = handHeldCorners(options, rng);
    else
        scene.corners = randomCorners(options, rng);
    scene.geometry = describeGeometry(scene.corners, {options.width, options.height});
    // The longer of the left and right edges sets the render height, so the warp hardly has to
    // enlarge the page and text stays sharp.
    double pageHeight = std::max(cv::norm(scene.corners[3] - scene.corners[0]),
                                 cv::norm(scene.corners[2] - scene.corners[1]));
    int renderHeight = std::max(200, static_cast<int>(pageHeight));
    int renderWidth = std::max(140, static_cast<int>(renderHeight * options.pageAspect));
    scene.page = renderPage({renderWidth, renderHeight}, rng);

    // The page's margin shows the bare paper colour.
    cv::Scalar paper(scene.page.at<cv::Vec3b>(1, 1));
    cv::Mat photo =
        renderBackground({options.width, options.height}, options.background, rng, paper);
    cv::Point2f flat[4] = {{0, 0},
                           {static_cast<float>(renderWidth), 0},
                           {static_cast<float>(renderWidth), static_cast<float>(renderHeight)},
                           {0, static_cast<float>(renderHeight)}};
    // Pairs the points by index, so flat must list its corners in the same order as scene.corners;
    // another order would mirror or twist the page.
    cv::Mat homography = cv::getPerspectiveTransform(flat, scene.corners.data());
    // BORDER_TRANSPARENT leaves photo pixels outside the page untouched; the default border mode
    // would paint over the background.
    cv::warpPerspective(scene.page, photo, homography, photo.size(), cv::INTER_LINEAR,
                        cv::BORDER_TRANSPARENT);

    // Light comes before noise so that shadows do not dim the grain, and JPEG comes last so that
    // it compresses the other effects too.
    if (options.lighting > 0 || options.shadow > 0 || options.glare)
        applyLight(photo, randomLight(options, scene.corners, rng));
    if (options.noiseSigma > 0) applyNoise(photo, options.noiseSigma, rng);
    if (options.blurSigma > 0) cv::GaussianBlur(photo, photo, {0, 0}, options.blurSigma);
    if (options.jpegQuality > 0) applyJpeg(photo, options.jpegQuality);
    scene.image = photo;
    return scene;
}

}  // namespace paperon::scene
