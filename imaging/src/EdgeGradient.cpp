/*
 * Turns a gray image into a thinned black and white edge map in place and leaves the summed
 * horizontal and vertical differences in a second matrix. The entropy passed in sets the edge
 * threshold. Pixels are addressed through one flat index, so both matrices must be continuous and
 * equal in size, which is checked first.
 */
#include "imaging/EdgeGradient.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "common/Exception.h"

namespace Kelvane::Mobile::Imaging {
namespace {

void checkKernelInput(cv::Mat const& image, cv::Mat const& gradient) {
    if (image.type() != CV_8UC1 || gradient.type() != CV_8UC1)
        throw InvalidArgumentException("edge gradient needs single-channel 8-bit images");
    if (image.size() != gradient.size())
        throw InvalidArgumentException("edge gradient needs image and gradient of one size");
    if (!image.isContinuous() || !gradient.isContinuous())
        throw InvalidArgumentException("edge gradient needs continuous matrices");
}

inline std::uint8_t saturate(int value) { return static_cast<std::uint8_t>(std::min(value, 255)); }

void zeroBorder(cv::Mat& image) {
    if (image.empty()) return;
    image.row(0).setTo(0);
    image.row(image.rows - 1).setTo(0);
    image.col(0).setTo(0);
    image.col(image.cols - 1).setTo(0);
}

}  // namespace

double Math::calculateEntropy(cv::Mat const& matrix) {
    if (matrix.empty()) return 0.0;
    cv::Mat histogram;
    int channels[] = {0};
    int bins[] = {256};
    float range[] = {0.0f, 256.0f};
    const float* ranges[] = {range};
    cv::calcHist(&matrix, 1, channels, cv::Mat(), histogram, 1, bins, ranges, true, false);
    histogram /= static_cast<double>(matrix.total());
    double entropy = 0.0;
    for (int i = 0; i < 256; ++i) {
        double share = histogram.at<float>(i);
        // Empty bins are skipped because log(0) is infinite. The logarithm is natural, so 256
        // equally filled bins give about 5.55.
        if (share > 0.0) entropy -= share * std::log(share);
    }
    return entropy;
}

int edgeThresholdForEntropy(float entropy) {
    // Entropy 1 is raised to 2 and gives 100, 3 gives 85 and 5 gives 45. The value jumps down at
    // 4, from just above 70 to 30.
    double l = std::max(static_cast<double>(entropy), 2.0);
    double m = (l - 2.0) * 15.0;
    if (l < 4.0) m = 100.0 - m;
    return static_cast<int>(m);
}

void horizontalVerticalGradient(cv::Mat& image, cv::Mat& gradient, float entropy) {
    checkKernelInput(image, gradient);
    const long n = static_cast<long>(image.total());
    const long w = image.cols;
    // The output overwrites the image, so differences must be read from this untouched copy.
    std::vector<std::uint8_t> orig(image.data, image.data + n);
    std::uint8_t* out = image.data;
    std::uint8_t* grad = gradient.data;

    for (long i = 1; i <= n - 2; ++i) {
        int dx = std::abs(orig[i + 1] - orig[i - 1]);
        grad[i] = saturate(dx);
        out[i] = saturate(2 * dx);
    }
    const int threshold = edgeThresholdForEntropy(entropy);
    for (long i = w; i <= n - w - 1; ++i) {
        int dy = std::abs(orig[i + w] - orig[i - w]);
        grad[i] = saturate(grad[i] + dy);
        // Differences are doubled before the test: at threshold 85, a step of 43 gives 86 and
        // passes, while 42 gives 84 and fails.
        int strongest = std::max<int>(out[i], saturate(2 * dy));
        out[i] = strongest > threshold ? 255 : 0;
    }
    // Thinning: an edge survives only where its right, lower and lower-right
    // neighbours are edges too (in place, increasing order).
    for (long i = w; i <= n - w - 2; ++i)
        out[i] = (out[i] && out[i + 1] && out[i + w] && out[i + w + 1]) ? 255 : 0;
    // The first and last rows still hold raw doubled differences, and the outer columns were
    // computed from pixels of neighbouring rows.
    zeroBorder(image);
}

}  // namespace Kelvane::Mobile::Imaging
