/*
 * Applies the configured morphological operation to the image's matrix in place, with a square
 * kernel anchored at its centre and OpenCV's default border value, which keeps outside pixels from
 * affecting the result.
 */
#include "imaging/Morphology.h"

#include <opencv2/imgproc.hpp>

#include "ImageMatrix.h"

namespace Kelvane::Mobile::Imaging {

std::shared_ptr<Image> MorphologicalOp::transformImpl(std::shared_ptr<Image> image) const {
    cv::Mat& matrix = detail::matrixOf(*image);
    cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(kernelSize_, kernelSize_));
    cv::morphologyEx(matrix, matrix, operation_, kernel, cv::Point(-1, -1), iterations_,
                     cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    return image;
}

}  // namespace Kelvane::Mobile::Imaging
