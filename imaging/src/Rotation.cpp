/*
 * Turns images by quarter turns and does the matching arithmetic on angles. An angle counts
 * counter-clockwise quarter turns modulo 4, and the image turns follow the same direction.
 */
#include "imaging/Rotation.h"

#include "ImageMatrix.h"

namespace Kelvane::Mobile::Imaging {
namespace {

// Non-negative modulo, so that out-of-range angles stay in 0..3.
RotationAngle quarterTurns(long turns) { return static_cast<RotationAngle>(((turns % 4) + 4) % 4); }

// Transposing moves the top right pixel to the bottom left, and the vertical flip then lifts it to
// the top left. Width and height swap.
void turnCounterClockwise(cv::Mat& matrix) {
    cv::Mat turned;
    cv::transpose(matrix, turned);
    cv::flip(turned, matrix, 0);
}

void turnClockwise(cv::Mat& matrix) {
    cv::Mat turned;
    cv::transpose(matrix, turned);
    cv::flip(turned, matrix, 1);
}

}  // namespace

RotationAngle applyRotation(RotationAngle a, RotationAngle b) {
    return quarterTurns(static_cast<long>(a) + static_cast<long>(b));
}

RotationAngle rotateCounterClockwise(RotationAngle a) {
    return quarterTurns(static_cast<long>(a) + 1);
}

// Three steps forward equal one step back modulo 4: 0 becomes 3.
RotationAngle rotateClockwise(RotationAngle a) { return quarterTurns(static_cast<long>(a) + 3); }

std::shared_ptr<Image> Rotation::transformImpl(std::shared_ptr<Image> image) const {
    cv::Mat& matrix = detail::matrixOf(*image);
    if (matrix.empty()) return image;
    switch (angle_) {
        case RotationQuarter:
            turnCounterClockwise(matrix);
            break;
        case RotationHalf:
            turnCounterClockwise(matrix);
            turnCounterClockwise(matrix);
            break;
        case RotationThreeQuarters:
            // One clockwise turn gives the same picture as three counter-clockwise ones with less
            // copying.
            turnClockwise(matrix);
            break;
        default:
            break;
    }
    return image;
}

}  // namespace Kelvane::Mobile::Imaging
