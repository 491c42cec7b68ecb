// Colour-space changes, the bitonal test and binarisation of OpenCVImage.
#include <algorithm>
#include <map>
#include <opencv2/imgproc.hpp>

#include "common/OpenCVImage.h"

namespace Kelvane::Mobile::detail {
namespace {

using ColorspacePair = std::pair<Colorspace, Colorspace>;

// The only conversions that change pixels; every other change only relabels.
const std::map<ColorspacePair, int> ColorspaceTranslationCodes = {
    {{Colorspace::RGB, Colorspace::Gray}, cv::COLOR_RGB2GRAY},
    {{Colorspace::RGB, Colorspace::Bitonal}, cv::COLOR_RGB2GRAY},
    {{Colorspace::RGB, Colorspace::RGBA}, cv::COLOR_RGB2RGBA},
    {{Colorspace::RGBA, Colorspace::Gray}, cv::COLOR_RGBA2GRAY},
    {{Colorspace::RGBA, Colorspace::Bitonal}, cv::COLOR_RGBA2GRAY},
    {{Colorspace::RGBA, Colorspace::RGB}, cv::COLOR_RGBA2RGB},
    {{Colorspace::Gray, Colorspace::RGB}, cv::COLOR_GRAY2RGB},
    {{Colorspace::Gray, Colorspace::RGBA}, cv::COLOR_GRAY2RGBA},
    {{Colorspace::Bitonal, Colorspace::RGB}, cv::COLOR_GRAY2RGB},
    {{Colorspace::Bitonal, Colorspace::RGBA}, cv::COLOR_GRAY2RGBA},
};

}  // namespace

int OpenCVImage::translationCode(Colorspace target) const {
    if (colorspace_ == Colorspace::Gray && target == Colorspace::RGB && matrix_.channels() == 3)
        return -1;
    auto found = ColorspaceTranslationCodes.find({colorspace_, target});
    if (found != ColorspaceTranslationCodes.end()) return found->second;
    // Four unlabelled channels are never labelled RGB as they are.
    if (target == Colorspace::RGB && matrix_.channels() == 4) return cv::COLOR_RGBA2RGB;
    return -1;
}

void OpenCVImage::setColorspace(Colorspace target) {
    int code = translationCode(target);
    if (code >= 0) {
        // Into a matrix of its own: converted in place, OpenCV would first copy the source.
        cv::Mat converted;
        cv::cvtColor(matrix_, converted, code);
        matrix_ = converted;
    }
    if (target == Colorspace::Bitonal) applyBinarization(matrix_);
    colorspace_ = target;
}

void OpenCVImage::detectBitonal() {
    if (matrix_.channels() > 1) return;
    colorspace_ = Colorspace::Gray;
    // The test reads bytes; wider elements are left gray.
    if (matrix_.depth() != CV_8U && matrix_.depth() != CV_8S) return;
    for (int r = 0; r < matrix_.rows; ++r) {
        const unsigned char* row = matrix_.ptr<unsigned char>(r);
        for (int c = 0; c < matrix_.cols; ++c) {
            if (row[c] != 0 && row[c] != 255) return;
        }
    }
    colorspace_ = Colorspace::Bitonal;
}

// Adaptive mean threshold over a block of 7.5 % of the longer side (odd), constant 7. Below 3
// (a longer side under 27 pixels) the threshold has no neighbourhood to take a mean of.
void OpenCVImage::applyBinarization(cv::Mat& matrix) {
    int block = static_cast<int>(std::max(matrix.cols, matrix.rows) * 0.075);
    if (block % 2 == 0) block += 1;
    block = std::max(block, 3);
    cv::adaptiveThreshold(matrix, matrix, 255.0, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY,
                          block, 7.0);
}

}  // namespace Kelvane::Mobile::detail
