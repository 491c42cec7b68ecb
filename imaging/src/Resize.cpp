/*
 * Resizes an image with linear interpolation, either to a size in pixels or by a factor per axis.
 * relative_ selects the mode, and whichever of setSize and setScale was called last decides it.
 * The same scaling code serves in-place use, where source and destination are one matrix, and
 * output into a second image.
 */
#include "imaging/Resize.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "ImageMatrix.h"
#include "common/Exception.h"

namespace Kelvane::Mobile::Imaging {
namespace {

// Size cv::resize gives for factor f on both axes (no explicit size).
cv::Size scaledSize(cv::Size size, double factor) {
    return {cvRound(size.width * factor), cvRound(size.height * factor)};
}

void copyInto(cv::Mat const& source, cv::Mat& destination) {
    if (&source == &destination) return;
    source.copyTo(destination);
}

}  // namespace

Resize::Resize(int width, int height, bool keepAspectRatio)
    : relative_(0), keepAspectRatio_(keepAspectRatio), width_(width), height_(height) {}

Resize::Resize(double scaleX, double scaleY)
    : relative_(1), keepAspectRatio_(true), scaleX_(scaleX), scaleY_(scaleY) {}

// Leaves keepAspectRatio_ as the constructor set it, so an object built from scale factors still
// keeps proportions here.
void Resize::setSize(int width, int height) {
    width_ = width;
    height_ = height;
    relative_ = 0;
}

void Resize::setScale(double scaleX, double scaleY) {
    scaleX_ = scaleX;
    scaleY_ = scaleY;
    relative_ = 1;
}

std::shared_ptr<Image> Resize::transformImpl(std::shared_ptr<Image> image) const {
    if (relative_)
        scaleRelative(*image, *image);
    else
        scaleAbsolute(*image, *image);
    return image;
}

// Leaves the input as it is and overwrites the matrix of the output, which must already exist as
// an image.
std::shared_ptr<Image> Resize::transformToOutput(std::shared_ptr<Image> const& input,
                                                 std::shared_ptr<Image> output) const {
    validateInput(input);
    validateInput(output);
    if (relative_)
        scaleRelative(*input, *output);
    else
        scaleAbsolute(*input, *output);
    return output;
}

void Resize::scaleAbsolute(Image const& input, Image& output) const {
    cv::Mat const& source = detail::matrixOf(input);
    cv::Mat& destination = detail::matrixOf(output);
    // Also protects the divisions by rows and columns below.
    if (source.empty()) throw InvalidArgumentException("cannot resize an image without pixels");
    if (!keepAspectRatio_) {
        if (source.cols == width_ && source.rows == height_) return copyInto(source, destination);
        cv::resize(source, destination, cv::Size(width_, height_), 0, 0, cv::INTER_LINEAR);
        return;
    }
    // The longer side decides the factor, which may also enlarge. For 512 x 512, a 4000 x 3000
    // source gets 0.128 and becomes 512 x 384, and a 256 x 128 one gets 2 and becomes 512 x 256.
    double ratio = static_cast<double>(source.cols) / static_cast<double>(source.rows);
    double factor = ratio >= 1.0 ? static_cast<double>(width_) / source.cols
                                 : static_cast<double>(height_) / source.rows;
    // Computed ahead to catch sizes that round to zero: 2000 x 1 at 0.256 would give 512 x 0.
    cv::Size scaled = scaledSize(source.size(), factor);
    if (scaled == source.size()) return copyInto(source, destination);
    // A thin picture keeps at least one row and one column.
    if (scaled.width < 1 || scaled.height < 1) {
        cv::Size kept(std::max(scaled.width, 1), std::max(scaled.height, 1));
        cv::resize(source, destination, kept, 0, 0, cv::INTER_LINEAR);
        return;
    }
    cv::resize(source, destination, cv::Size(), factor, factor, cv::INTER_LINEAR);
}

void Resize::scaleRelative(Image const& input, Image& output) const {
    cv::resize(detail::matrixOf(input), detail::matrixOf(output), cv::Size(), scaleX_, scaleY_,
               cv::INTER_LINEAR);
}

}  // namespace Kelvane::Mobile::Imaging
