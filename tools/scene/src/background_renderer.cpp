// Backgrounds a page lies on: a plain desk, a wood-like texture, a cluttered
// desk and a tiled floor (many straight lines).
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "scene/scene.h"

namespace paperon::scene {
namespace {

int uniform(std::mt19937& rng, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
}

double uniformReal(std::mt19937& rng, double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(rng);
}

cv::Scalar deskColour(std::mt19937& rng) {
    // Mid to dark tones, so that the paper stands out as it does on most desks.
    int base = uniform(rng, 40, 130);
    return {static_cast<double>(base + uniform(rng, -25, 10)), static_cast<double>(base + uniform(rng, -10, 15)),
            static_cast<double>(base + uniform(rng, 0, 40))};
}

// Smooth random field in [-1, 1] of the given size.
cv::Mat smoothNoise(cv::Size size, int cells, std::mt19937& rng) {
    cv::Mat coarse(cells, cells, CV_32F);
    for (int r = 0; r < cells; ++r)
        for (int c = 0; c < cells; ++c) coarse.at<float>(r, c) = static_cast<float>(uniformReal(rng, -1, 1));
    cv::Mat field;
    cv::resize(coarse, field, size, 0, 0, cv::INTER_CUBIC);
    return field;
}

void addField(cv::Mat& image, cv::Mat const& field, double amplitude) {
    cv::Mat scaled;
    cv::Mat channels[] = {field * amplitude, field * amplitude, field * amplitude};
    cv::merge(channels, 3, scaled);
    cv::Mat asFloat;
    image.convertTo(asFloat, CV_32FC3);
    asFloat += scaled;
    asFloat.convertTo(image, CV_8UC3);
}

void addWoodGrain(cv::Mat& image, std::mt19937& rng) {
    cv::Mat grain(image.size(), CV_32F);
    double angle = uniformReal(rng, 0, CV_PI);
    double frequency = uniformReal(rng, 0.05, 0.2);
    cv::Mat wobble = smoothNoise(image.size(), 6, rng);
    for (int r = 0; r < grain.rows; ++r)
        for (int c = 0; c < grain.cols; ++c) {
            double t = c * std::cos(angle) + r * std::sin(angle) + 25.0 * wobble.at<float>(r, c);
            grain.at<float>(r, c) = static_cast<float>(std::sin(t * frequency));
        }
    addField(image, grain, 8.0);
    addField(image, smoothNoise(image.size(), 12, rng), 14.0);
}

void addClutter(cv::Mat& image, std::mt19937& rng) {
    const int w = image.cols, h = image.rows;
    for (int i = 0; i < 4; ++i) {  // books, phones, boxes
        cv::RotatedRect box(cv::Point2f(static_cast<float>(uniform(rng, 0, w)), static_cast<float>(uniform(rng, 0, h))),
                            cv::Size2f(static_cast<float>(uniform(rng, w / 12, w / 4)),
                                       static_cast<float>(uniform(rng, h / 12, h / 4))),
                            static_cast<float>(uniform(rng, 0, 180)));
        cv::Point2f vertices[4];
        box.points(vertices);
        std::vector<cv::Point> polygon(vertices, vertices + 4);
        cv::fillConvexPoly(image, polygon, cv::Scalar(uniform(rng, 0, 200), uniform(rng, 0, 200), uniform(rng, 0, 200)),
                           cv::LINE_AA);
    }
    for (int i = 0; i < 3; ++i)  // mugs, coins
        cv::circle(image, {uniform(rng, 0, w), uniform(rng, 0, h)}, uniform(rng, w / 40, w / 10),
                   cv::Scalar(uniform(rng, 0, 255), uniform(rng, 0, 255), uniform(rng, 0, 255)), -1, cv::LINE_AA);
    for (int i = 0; i < 4; ++i) {  // pens, pencils
        cv::Point from(uniform(rng, 0, w), uniform(rng, 0, h));
        double angle = uniformReal(rng, 0, 2 * CV_PI);
        double length = uniformReal(rng, w / 12.0, w / 5.0);
        cv::Point to(from.x + static_cast<int>(length * std::cos(angle)),
                     from.y + static_cast<int>(length * std::sin(angle)));
        cv::line(image, from, to, cv::Scalar(uniform(rng, 0, 255), uniform(rng, 0, 255), uniform(rng, 0, 255)),
                 uniform(rng, 3, 8), cv::LINE_AA);
    }
}

void addTiles(cv::Mat& image, std::mt19937& rng) {
    const int step = uniform(rng, image.cols / 24, image.cols / 10) + 4;
    const cv::Scalar grout(uniform(rng, 150, 210), uniform(rng, 150, 210), uniform(rng, 150, 210));
    const int thickness = uniform(rng, 2, 4);
    for (int x = uniform(rng, 0, step); x < image.cols; x += step)
        cv::line(image, {x, 0}, {x, image.rows - 1}, grout, thickness, cv::LINE_AA);
    for (int y = uniform(rng, 0, step); y < image.rows; y += step)
        cv::line(image, {0, y}, {image.cols - 1, y}, grout, thickness, cv::LINE_AA);
}

}  // namespace

cv::Mat renderBackground(cv::Size size, Background kind, std::mt19937& rng) {
    cv::Mat image(size, CV_8UC3, deskColour(rng));
    switch (kind) {
    case Background::Plain: addField(image, smoothNoise(size, 4, rng), 6.0); break;
    case Background::Textured: addWoodGrain(image, rng); break;
    case Background::Clutter:
        addWoodGrain(image, rng);
        addClutter(image, rng);
        break;
    case Background::Grid:
        addField(image, smoothNoise(size, 8, rng), 10.0);
        addTiles(image, rng);
        break;
    }
    return image;
}

}  // namespace paperon::scene
