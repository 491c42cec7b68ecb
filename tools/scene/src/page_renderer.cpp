// Flat page content: paper, heading, lines of words, a photo block.
#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <string>

#include "scene/scene.h"

namespace paperon::scene {
namespace {

// Draws one flat page of made-up text for a scene. renderPage derives margins, type size and line
// step from the page width, then works downwards: heading, photo block with short lines beside it,
// then paragraphs until the bottom margin. Random choices come from the caller's generator, so
// adding or dropping a draw changes what follows it, here and in the caller.
int uniform(std::mt19937& rng, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
}

std::string randomWord(std::mt19937& rng) {
    std::string word;
    int length = uniform(rng, 2, 9);
    for (int i = 0; i < length; ++i) word.push_back(static_cast<char>('a' + uniform(rng, 0, 25)));
    return word;
}

// A line of words from x to right, baseline y.
void drawTextLine(cv::Mat& page, int x, int right, int y, double scale, std::mt19937& rng) {
    cv::Scalar ink(uniform(rng, 20, 50), uniform(rng, 20, 50), uniform(rng, 20, 60));
    int thickness = std::max(1, static_cast<int>(scale * 1.6));
    while (x < right) {
        std::string word = randomWord(rng);
        int baseline = 0;
        cv::Size extent =
            cv::getTextSize(word, cv::FONT_HERSHEY_SIMPLEX, scale, thickness, &baseline);
        // The first word that does not fit ends the line, even if a shorter one would, which gives
        // the ragged right edge.
        if (x + extent.width > right) break;
        cv::putText(page, word, {x, y}, cv::FONT_HERSHEY_SIMPLEX, scale, ink, thickness,
                    cv::LINE_AA);
        x += extent.width + extent.height / 2 + 2;
    }
}

// A colourful picture: a sky-like gradient with a few shapes.
void drawPhotoBlock(cv::Mat& page, cv::Rect block, std::mt19937& rng) {
    // A view onto the page's own pixels, not a copy, so drawing here changes the page and circles
    // are clipped at the block's edge. The block must lie within the page and not be empty.
    cv::Mat photo = page(block);
    cv::Vec3b top(static_cast<uchar>(uniform(rng, 120, 220)),
                  static_cast<uchar>(uniform(rng, 80, 180)),
                  static_cast<uchar>(uniform(rng, 30, 120)));
    cv::Vec3b bottom(static_cast<uchar>(uniform(rng, 20, 90)),
                     static_cast<uchar>(uniform(rng, 60, 140)),
                     static_cast<uchar>(uniform(rng, 40, 120)));
    for (int r = 0; r < photo.rows; ++r) {
        // Runs from 0 in the top row to 1 in the bottom one; the max keeps a one-row block from
        // dividing by zero.
        double t = static_cast<double>(r) / std::max(1, photo.rows - 1);
        cv::Vec3b colour;
        for (int c = 0; c < 3; ++c)
            colour[c] = static_cast<uchar>(top[c] * (1 - t) + bottom[c] * t);
        photo.row(r).setTo(cv::Scalar(colour[0], colour[1], colour[2]));
    }
    for (int i = 0; i < 6; ++i) {
        cv::Point centre(uniform(rng, 0, photo.cols - 1), uniform(rng, 0, photo.rows - 1));
        int radius = uniform(rng, photo.rows / 12 + 1, photo.rows / 4 + 2);
        cv::circle(photo, centre, radius,
                   cv::Scalar(uniform(rng, 0, 255), uniform(rng, 0, 255), uniform(rng, 0, 255)), -1,
                   cv::LINE_AA);
    }
}

}  // namespace

cv::Mat renderPage(cv::Size size, std::mt19937& rng) {
    // Paper as a camera exposes it: light, but short of the sensor's white.
    int paper = uniform(rng, 200, 225);
    cv::Mat page(size, CV_8UC3,
                 cv::Scalar(paper - uniform(rng, 0, 8), paper - uniform(rng, 0, 4), paper));
    // For a width of 1700: margin 154, right 1546, scale 1.0, lineStep 34, so the heading's
    // baseline is at 188 and the photo starts at 256. Keep the margin's corner undrawn, since
    // renderScene samples pixel (1, 1) there.
    const int margin = std::max(4, size.width / 11);
    const int right = size.width - margin;
    const double scale = std::max(0.25, size.width / 1700.0);
    const int lineStep = std::max(6, static_cast<int>(34 * scale));

    int y = margin + lineStep;
    drawTextLine(page, margin, margin + (right - margin) * 2 / 3, y, scale * 1.8, rng);
    y += lineStep * 2;

    cv::Rect block(margin, y, (right - margin) / 2, size.height / 4);
    bool photoLeft = uniform(rng, 0, 1) == 0;
    if (!photoLeft) block.x = right - block.width;
    drawPhotoBlock(page, block, rng);
    int besideLeft = photoLeft ? block.x + block.width + lineStep : margin;
    int besideRight = photoLeft ? right : block.x - lineStep;
    for (int by = y + lineStep / 2; by < block.y + block.height; by += lineStep)
        drawTextLine(page, besideLeft, besideRight, by, scale, rng);
    y = block.y + block.height + lineStep * 2;

    const int bottom = size.height - margin;
    while (y < bottom) {
        // About one line in seven ends a paragraph: it stops at 30 to 80 percent of the text width
        // and a double step follows.
        bool paragraphEnd = uniform(rng, 0, 6) == 0;
        int lineRight =
            paragraphEnd ? margin + (right - margin) * uniform(rng, 30, 80) / 100 : right;
        drawTextLine(page, margin, lineRight, y, scale, rng);
        y += paragraphEnd ? lineStep * 2 : lineStep;
    }
    return page;
}

}  // namespace paperon::scene
