/*
 * Prepares an image by trimming its margins and removing small bright specks, then looks for glare
 * in the shape of its brightness histogram. The test starts at the brightest significant peak and
 * follows the curve towards white.
 */
#include "imaging/GlareDetector.h"

#include <opencv2/imgproc.hpp>
#include <vector>

#include "ImageMatrix.h"
#include "common/Exception.h"
#include "common/OpenCVImage.h"

namespace Kelvane::Mobile::Imaging {
namespace {

std::vector<float> normalisedHistogram(cv::Mat const& matrix, int bins) {
    cv::Mat histogram;
    if (matrix.empty()) return std::vector<float>(static_cast<size_t>(bins), 0.0f);
    int channels[] = {0};
    int sizes[] = {bins};
    float range[] = {0.0f, 256.0f};
    const float* ranges[] = {range};
    cv::calcHist(&matrix, 1, channels, cv::Mat(), histogram, 1, sizes, ranges, true, false);
    // The fullest bin becomes 100 and the emptiest 0, so peak heights are relative to the fullest
    // bin and are not shares of the pixels.
    cv::normalize(histogram, histogram, 0.0, 100.0, cv::NORM_MINMAX);
    return std::vector<float>(histogram.begin<float>(), histogram.end<float>());
}

}  // namespace

std::shared_ptr<Image> GlareDetector::preprocessImage(std::shared_ptr<Image> const& image) const {
    if (!image) throw InvalidArgumentException("glare preprocessing: image is nullptr");
    cv::Mat& matrix = detail::matrixOf(*image);
    int x = static_cast<int>(static_cast<float>(matrix.cols) * 0.05f);
    int y = static_cast<int>(static_cast<float>(matrix.rows) * 0.05f);
    // A width of 200 loses 10 columns on each side and keeps 180. The reference makes this change
    // the passed image too, so a second call trims it again.
    matrix = matrix(cv::Rect(x, y, matrix.cols - 2 * x, matrix.rows - 2 * y));
    if (!matrix.empty()) {
        cv::Mat opened;
        cv::Mat kernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(7, 7));
        cv::morphologyEx(matrix, opened, cv::MORPH_OPEN, kernel, cv::Point(-1, -1), 1,
                         cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
        matrix = opened;
    }
    return std::make_shared<Mobile::detail::OpenCVImage>(matrix, image->colorspace());
}

bool GlareDetector::containsGlare(std::shared_ptr<Image> const& image) const {
    if (!image) throw InvalidArgumentException("glare test: image is nullptr");
    const int B = bins_;
    std::vector<float> h = normalisedHistogram(detail::matrixOf(*image), B);
    // The factor is 1/256 and turns a gray level into a bin: level 128 with 64 bins gives bin 32.
    int start = static_cast<int>(static_cast<float>(peakSearchStart_) *
                                 (static_cast<float>(B) * 0.00390625f));

    int peak = -1;
    for (int p = B - 1; p >= start && p >= 1; --p) {
        if (h[p] >= static_cast<float>(minimumPeakPercent_) && h[p] > h[p - 1]) {
            peak = p;
            break;
        }
    }
    if (peak < 0) return false;
    // With 256 bins this means a peak above bin 240 that is nearly as tall as the fullest bin.
    if (h[peak] > 95.0f && peak > 0.9375 * B) return true;

    const double glareLimit = static_cast<double>(glareLevel_) * B / 256.0;
    for (int i = peak;;) {
        while (i < B - 1 && h[i] > h[i + 1]) ++i;
        // Each round walks down to a valley and then up to the next peak. A valley at 0 ends the
        // search; otherwise a peak at or beyond glareLimit counts as glare, and a lower one starts
        // another round.
        if (h[i] == 0.0f) return false;
        while (i < B - 1 && !(h[i] > h[i + 1])) ++i;
        if (i >= glareLimit) return true;
        if (++i >= B) return false;
    }
}

}  // namespace Kelvane::Mobile::Imaging
