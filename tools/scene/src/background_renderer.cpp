// Backgrounds a page lies on: a plain desk, a wood-like texture, a cluttered
// desk, a tiled floor (many straight lines) and a pale desk nearly as white
// as the paper.
#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "scene/scene.h"
#include "smooth_noise.h"

namespace paperon::scene {
namespace {

// Both ends can be drawn, and low must not exceed high.
int uniform(std::mt19937& rng, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
}

// Draws from the half-open range [low, high), and low must not exceed high.
double uniformReal(std::mt19937& rng, double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(rng);
}

cv::Scalar deskColour(std::mt19937& rng) {
    // Mid to dark tones, so that the paper stands out as it does on most desks.
    int base = uniform(rng, 40, 130);
    // Blue, green, red, leaning towards red for a warm tone. Blue runs from 40 - 25 = 15 to 130 +
    // 10 = 140, green from 30 to 145 and red from 40 to 170, so no channel leaves 0..255. The
    // braces fix the order of the draws, left to right.
    return {static_cast<double>(base + uniform(rng, -25, 10)),
            static_cast<double>(base + uniform(rng, -10, 15)),
            static_cast<double>(base + uniform(rng, 0, 40))};
}

// The cast cuts off the fraction, so adding 0.5 first rounds to the nearest level: 99.6 becomes
// 100.1 and then 100. At exactly 255 the sum 255.5 still gives 255.
uchar saturate(double v) { return static_cast<uchar>(v < 0 ? 0 : (v > 255 ? 255 : v + 0.5)); }

// Adds amplitude * noise to every channel of every pixel.
void addNoiseField(cv::Mat& image, SmoothNoise const& noise, double amplitude) {
    for (int r = 0; r < image.rows; ++r) {
        auto* row = image.ptr<cv::Vec3b>(r);
        for (int c = 0; c < image.cols; ++c) {
            // One offset serves all three channels, so the noise changes the brightness and, short
            // of clamping, not the tint. The field is asked for column first, then row, the
            // reverse of the loops.
            double offset = amplitude * noise.at(c, r);
            for (int k = 0; k < 3; ++k) row[c][k] = saturate(row[c][k] + offset);
        }
    }
}

// Draws the grain as a sine wave running across the picture in a random direction. One noise field
// bends the stripes and a second one adds broader light and dark patches.
void addWoodGrain(cv::Mat& image, std::mt19937& rng) {
    // Half a turn covers every stripe direction, as stripes look the same turned by 180 degrees.
    double angle = uniformReal(rng, 0, CV_PI);
    double frequency = uniformReal(rng, 0.05, 0.2);
    SmoothNoise wobble(image.cols, image.rows, 6, rng);
    SmoothNoise stain(image.cols, image.rows, 12, rng);
    const double dx = std::cos(angle), dy = std::sin(angle);
    for (int r = 0; r < image.rows; ++r) {
        auto* row = image.ptr<cv::Vec3b>(r);
        for (int c = 0; c < image.cols; ++c) {
            // c * dx + r * dy is the pixel's distance along the wave's direction, and the wobble
            // shifts it so that the stripes are not straight. The frequency is in radians per
            // pixel: 0.05 repeats about every 126 pixels, 0.2 about every 31.
            double phase = (c * dx + r * dy + 25.0 * wobble.at(c, r)) * frequency;
            double offset = 8.0 * std::sin(phase) + 14.0 * stain.at(c, r);
            for (int k = 0; k < 3; ++k) row[c][k] = saturate(row[c][k] + offset);
        }
    }
}

// Sizes follow the picture: at 1280x960 a box measures 106 to 320 by 80 to 240 pixels before its
// turn. Positions may fall on or near the edge, where drawing is clipped, and later shapes cover
// earlier ones.
void addClutter(cv::Mat& image, std::mt19937& rng) {
    const int w = image.cols, h = image.rows;
    for (int i = 0; i < 4; ++i) {  // books, phones, boxes
        cv::RotatedRect box(cv::Point2f(static_cast<float>(uniform(rng, 0, w)),
                                        static_cast<float>(uniform(rng, 0, h))),
                            cv::Size2f(static_cast<float>(uniform(rng, w / 12, w / 4)),
                                       static_cast<float>(uniform(rng, h / 12, h / 4))),
                            static_cast<float>(uniform(rng, 0, 180)));
        cv::Point2f vertices[4];
        box.points(vertices);
        // The fill takes whole-pixel points, so the box's float corners are rounded as they are
        // copied.
        std::vector<cv::Point> polygon(vertices, vertices + 4);
        cv::fillConvexPoly(
            image, polygon,
            cv::Scalar(uniform(rng, 0, 200), uniform(rng, 0, 200), uniform(rng, 0, 200)),
            cv::LINE_AA);
    }
    for (int i = 0; i < 3; ++i)  // mugs, coins
        cv::circle(image, {uniform(rng, 0, w), uniform(rng, 0, h)}, uniform(rng, w / 40, w / 10),
                   cv::Scalar(uniform(rng, 0, 255), uniform(rng, 0, 255), uniform(rng, 0, 255)), -1,
                   cv::LINE_AA);
    for (int i = 0; i < 4; ++i) {  // pens, pencils
        cv::Point from(uniform(rng, 0, w), uniform(rng, 0, h));
        // A full turn is needed here, since the pen starts at a drawn point and runs one way from
        // it.
        double angle = uniformReal(rng, 0, 2 * CV_PI);
        double length = uniformReal(rng, w / 12.0, w / 5.0);
        cv::Point to(from.x + static_cast<int>(length * std::cos(angle)),
                     from.y + static_cast<int>(length * std::sin(angle)));
        cv::line(image, from, to,
                 cv::Scalar(uniform(rng, 0, 255), uniform(rng, 0, 255), uniform(rng, 0, 255)),
                 uniform(rng, 3, 8), cv::LINE_AA);
    }
}

void addTiles(cv::Mat& image, std::mt19937& rng) {
    // The 4 keeps the step above zero: in a picture under 24 columns wide the draw can be 0, and
    // the loops below would never end. At 1280 columns the step is 57 to 132 pixels. It serves
    // both directions, so the tiles are square.
    const int step = uniform(rng, image.cols / 24, image.cols / 10) + 4;
    const cv::Scalar grout(uniform(rng, 150, 210), uniform(rng, 150, 210), uniform(rng, 150, 210));
    const int thickness = uniform(rng, 2, 4);
    // Starting anywhere within the first step keeps the grid from being tied to the picture's
    // corner.
    for (int x = uniform(rng, 0, step); x < image.cols; x += step)
        cv::line(image, {x, 0}, {x, image.rows - 1}, grout, thickness, cv::LINE_AA);
    for (int y = uniform(rng, 0, step); y < image.rows; y += step)
        cv::line(image, {0, y}, {image.cols - 1, y}, grout, thickness, cv::LINE_AA);
}

// A white or light grey desk 2 to 10 grey levels darker than the paper, with
// a faint tint and faint unevenness.
cv::Mat paleDesk(cv::Size size, cv::Scalar paper, std::mt19937& rng) {
    double step = uniformReal(rng, 2.0, 10.0);
    cv::Scalar tone;
    // The step is shared by the channels and the small second draw gives each its own tint. With
    // paper at 215 a channel lands between 203 and 215.
    for (int k = 0; k < 3; ++k) tone[k] = paper[k] - step + uniformReal(rng, -2.0, 2.0);
    cv::Mat image(size, CV_8UC3, tone);
    addNoiseField(image, SmoothNoise(size.width, size.height, 5, rng), 2.0);
    return image;
}

}  // namespace

cv::Mat renderBackground(cv::Size size, Background kind, std::mt19937& rng, cv::Scalar paper) {
    // Leaves before a desk colour is drawn, as this desk takes its tone from the paper.
    if (kind == Background::White) return paleDesk(size, paper, rng);
    cv::Mat image(size, CV_8UC3, deskColour(rng));
    switch (kind) {
        case Background::Plain:
            addNoiseField(image, SmoothNoise(size.width, size.height, 4, rng), 6.0);
            break;
        case Background::Textured:
            addWoodGrain(image, rng);
            break;
        case Background::Clutter:
            addWoodGrain(image, rng);
            // Comes after the grain, so that the objects lie on the wood instead of being streaked
            // by it.
            addClutter(image, rng);
            break;
        case Background::Grid:
            addNoiseField(image, SmoothNoise(size.width, size.height, 8, rng), 10.0);
            // Drawn over the noise, so the grout keeps one even colour while the tiles vary.
            addTiles(image, rng);
            break;
        // Already answered by the early return; listed so that the switch names every kind.
        case Background::White:
            break;
    }
    return image;
}

}  // namespace paperon::scene
