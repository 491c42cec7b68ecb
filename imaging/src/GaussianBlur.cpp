/*
 * Blurs the matrix in place with a square kernel; the vertical sigma of 0 makes OpenCV use sigma_
 * for both axes.
 */
#include "imaging/GaussianBlur.h"

#include <opencv2/imgproc.hpp>

#include "ImageMatrix.h"

namespace Kelvane::Mobile::Imaging {

std::shared_ptr<Image> GaussianBlur::transformImpl(std::shared_ptr<Image> image) const {
    cv::Mat& matrix = detail::matrixOf(*image);
    cv::GaussianBlur(matrix, matrix, cv::Size(kernelSize_, kernelSize_), sigma_, 0.0,
                     cv::BORDER_REFLECT_101);
    return image;
}

}  // namespace Kelvane::Mobile::Imaging
