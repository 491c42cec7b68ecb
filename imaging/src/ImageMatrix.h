// Access to the OpenCV matrix behind an Image: all imaging code works on it
// directly.
#pragma once

#include <opencv2/core.hpp>

#include "common/Image.h"

namespace Kelvane::Mobile::Imaging::detail {

// Throws InvalidArgumentException when the image is not OpenCV-backed.
cv::Mat& matrixOf(Image& image);
cv::Mat const& matrixOf(Image const& image);

}  // namespace Kelvane::Mobile::Imaging::detail
