// Small image builders and measures shared by the imaging tests.
#pragma once

#include <cmath>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/OpenCVImage.h"

namespace imaging_test {

using Kelvane::Mobile::Colorspace;
using Kelvane::Mobile::Image;
using OpenCVImage = Kelvane::Mobile::detail::OpenCVImage;

inline std::shared_ptr<OpenCVImage> wrap(cv::Mat const& matrix,
                                         Colorspace space = Colorspace::Unknown) {
    return std::make_shared<OpenCVImage>(matrix, space);
}

inline cv::Mat& mat(std::shared_ptr<Image> const& image) {
    return dynamic_cast<OpenCVImage&>(*image).mat();
}

inline cv::Mat& mat(std::shared_ptr<OpenCVImage> const& image) { return image->mat(); }

// A gray image with random content, reproducible by seed.
inline cv::Mat randomMatrix(int rows, int cols, int type, unsigned seed) {
    cv::Mat m(rows, cols, type);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

inline double psnr(cv::Mat const& a, cv::Mat const& b) { return cv::PSNR(a, b); }

}  // namespace imaging_test
