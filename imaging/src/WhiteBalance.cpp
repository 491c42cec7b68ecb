#include "imaging/WhiteBalance.h"

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <opencv2/xphoto/white_balance.hpp>

#include "ImageMatrix.h"

namespace Kelvane::Mobile::Imaging {

void WhiteBalance::setCutOffPercentile(float low, float high) {
    lowCutOff_ = (std::isnan(low) || low < 0.0f) ? 0.0f : low;
    highCutOff_ = (std::isnan(high) || high > 1.0f) ? 1.0f : high;
}

std::shared_ptr<Image> WhiteBalance::transformImpl(std::shared_ptr<Image> image) const {
    Colorspace space = image->colorspace();
    // Gray pages are left alone: gray-world changes nothing on equal channels,
    // and a three-channel matrix under a gray label breaks later conversions.
    if (space != Colorspace::RGB && space != Colorspace::RGBA) return image;
    cv::Mat& matrix = detail::matrixOf(*image);

    cv::Mat colour;
    if (matrix.channels() == 4)
        cv::cvtColor(matrix, colour, cv::COLOR_RGBA2RGB);
    else
        colour = matrix;
    cv::Mat balanced;
    cv::xphoto::createGrayworldWB()->balanceWhite(colour, balanced);
    if (static_cast<float>(cv::mean(balanced)[0]) <= 64.0f) return image;

    if (matrix.channels() == 4) {
        // Keep the page's alpha so the matrix still matches its RGBA label.
        cv::Mat alpha;
        cv::extractChannel(matrix, alpha, 3);
        std::vector<cv::Mat> planes;
        cv::split(balanced, planes);
        planes.push_back(alpha);
        cv::merge(planes, balanced);
    }
    matrix = balanced;
    return image;
}

}  // namespace Kelvane::Mobile::Imaging
