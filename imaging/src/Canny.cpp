#include "imaging/Canny.h"

#include <opencv2/imgproc.hpp>

#include "ImageMatrix.h"
#include "common/Exception.h"

namespace Kelvane::Mobile::Imaging {

Canny::Canny() : threshold_(std::make_unique<CannyFixedThreshold>(90.0, 45.0)) {}

Canny::Canny(CannyThreshold* threshold) : threshold_(threshold) {
    if (!threshold_) throw InvalidArgumentException("Canny threshold strategy is nullptr");
}

void Canny::setThreshold(CannyThreshold* threshold) {
    if (!threshold) throw InvalidArgumentException("new Canny threshold strategy is nullptr");
    threshold_.reset(threshold);
}

std::shared_ptr<Image> Canny::transformImpl(std::shared_ptr<Image> image) const {
    auto [first, second] = threshold_->compute(image);
    cv::Mat& matrix = detail::matrixOf(*image);
    cv::Canny(matrix, matrix, first, second, apertureSize_, l2Gradient_);
    // Relabel only: no conversion exists to or from Unknown, so this pair of
    // calls changes the label and leaves the edge map's pixels alone.
    image->setColorspace(Colorspace::Unknown);
    image->setColorspace(Colorspace::Gray);
    return image;
}

}  // namespace Kelvane::Mobile::Imaging
