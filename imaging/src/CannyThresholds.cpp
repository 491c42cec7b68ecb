/*
 * Derives the two Canny thresholds from fixed numbers, Otsu's level or the mean brightness,
 * leaving the image's pixels unchanged.
 */
#include <opencv2/imgproc.hpp>

#include "ImageMatrix.h"
#include "imaging/Canny.h"

namespace Kelvane::Mobile::Imaging {

std::pair<double, double> CannyFixedThreshold::compute(std::shared_ptr<Image> const&) const {
    return {a_, b_};
}

std::pair<double, double> CannyOtsuThreshold::compute(std::shared_ptr<Image> const& image) const {
    cv::Mat scratch;
    double t = cv::threshold(detail::matrixOf(*image), scratch, 0.0, 255.0,
                             cv::THRESH_BINARY | cv::THRESH_OTSU);
    // The thresholded picture is discarded and only the level is used: 120 gives the pair 120 and
    // 60.
    return {t, t * 0.5};
}

std::pair<double, double> CannyMeanThreshold::compute(std::shared_ptr<Image> const& image) const {
    double m = cv::mean(detail::matrixOf(*image))[0];
    return {b_ * m, a_ * m};
}

std::pair<double, double> CannyHistEqMeanThreshold::compute(
    std::shared_ptr<Image> const& image) const {
    cv::Mat equalised;
    // OpenCV equalises single-channel 8-bit images only and throws for others.
    cv::equalizeHist(detail::matrixOf(*image), equalised);
    double m = cv::mean(equalised)[0];
    return {b_ * m, a_ * m};
}

}  // namespace Kelvane::Mobile::Imaging
