#include "imaging/WhiteBalance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "ImageMatrix.h"

namespace Kelvane::Mobile::Imaging {
namespace {

// Pixels more saturated than this ((max - min) / max) are coloured matter,
// not lit paper: they are left out of the gray-world means.
constexpr int kSaturationLimit255 = 230;  // 0.9 x 255
// The most a channel is ever raised: a dim photo is brightened, noise in a
// nearly dark one is not blown up.
constexpr double kMaxGain = 2.5;

// Sums are exact: a 25-megapixel page overflows 32-bit sums of 8-bit samples.
struct ChannelStatistics {
    std::array<double, 3> neutralSums{};
    std::array<std::array<uint64_t, 256>, 3> histograms{};
    uint64_t pixels = 0;
};

// One band of rows at a time, so the helper planes stay small.
constexpr int kBandRows = 256;

void measureBand(cv::Mat const& band, ChannelStatistics& s) {
    std::vector<cv::Mat> planes;
    cv::split(band, planes);
    cv::Mat high = cv::max(cv::max(planes[0], planes[1]), planes[2]);
    cv::Mat low = cv::min(cv::min(planes[0], planes[1]), planes[2]);
    cv::Mat spread, limit, neutral;
    cv::subtract(high, low, spread, cv::noArray(), CV_32F);
    high.convertTo(limit, CV_32F, kSaturationLimit255 / 255.0);
    cv::compare(spread, limit, neutral, cv::CMP_LE);
    for (size_t c = 0; c < 3; ++c) {
        s.neutralSums[c] += cv::sum(planes[c].mul(neutral / 255))[0];
        // A band's counts (at most kBandRows x columns) are exact in float.
        const int channel = 0, levels = 256;
        const float range[] = {0.0f, 256.0f};
        const float* ranges[] = {range};
        cv::Mat counts;
        cv::calcHist(&planes[c], 1, &channel, cv::Mat(), counts, 1, &levels, ranges);
        for (int level = 0; level < levels; ++level)
            s.histograms[c][static_cast<size_t>(level)] +=
                static_cast<uint64_t>(counts.at<float>(level));
    }
}

ChannelStatistics measure(cv::Mat const& matrix) {
    ChannelStatistics s;
    for (int y = 0; y < matrix.rows; y += kBandRows)
        measureBand(matrix.rowRange(y, std::min(matrix.rows, y + kBandRows)), s);
    s.pixels = static_cast<uint64_t>(matrix.rows) * static_cast<uint64_t>(matrix.cols);
    return s;
}

// The level below which the share `fraction` of the samples lies.
int percentileLevel(std::array<uint64_t, 256> const& histogram, uint64_t pixels, double fraction) {
    const auto wanted = static_cast<uint64_t>(std::ceil(fraction * static_cast<double>(pixels)));
    uint64_t seen = 0;
    for (int level = 0; level < 256; ++level) {
        seen += histogram[static_cast<size_t>(level)];
        if (seen >= wanted && seen > 0) return level;
    }
    return 255;
}

// Gray-world gains make the neutral pixels' means equal; one common factor
// then brings the paper (the high cut-off level) to white. Scaling every
// channel down to the darkest mean, as gray-world alone does, would leave
// cream paper mid-grey.
std::array<double, 3> channelGains(ChannelStatistics const& s, double highCutOff) {
    std::array<double, 3> gains{1.0, 1.0, 1.0};
    const double largest = *std::max_element(s.neutralSums.begin(), s.neutralSums.end());
    for (size_t c = 0; c < 3; ++c)
        if (s.neutralSums[c] > 0.0) gains[c] = largest / s.neutralSums[c];
    double paper = 0.0;
    for (size_t c = 0; c < 3; ++c)
        paper = std::max(paper, gains[c] * percentileLevel(s.histograms[c], s.pixels, highCutOff));
    const double whitening = paper > 0.0 ? 255.0 / paper : 1.0;
    const double strongest = *std::max_element(gains.begin(), gains.end()) * whitening;
    const double scale = strongest > kMaxGain ? whitening * kMaxGain / strongest : whitening;
    for (double& gain : gains) gain *= scale;
    return gains;
}

// The gain that brings the high cut-off level of a one-channel page to white,
// within the colour pages' limit.
double grayGain(cv::Mat const& matrix, double highCutOff) {
    std::array<uint64_t, 256> histogram{};
    for (int y = 0; y < matrix.rows; y += kBandRows) {
        cv::Mat band = matrix.rowRange(y, std::min(matrix.rows, y + kBandRows));
        const int channel = 0, levels = 256;
        const float range[] = {0.0f, 256.0f};
        const float* ranges[] = {range};
        cv::Mat counts;
        cv::calcHist(&band, 1, &channel, cv::Mat(), counts, 1, &levels, ranges);
        for (int level = 0; level < levels; ++level)
            histogram[static_cast<size_t>(level)] += static_cast<uint64_t>(counts.at<float>(level));
    }
    const uint64_t pixels = static_cast<uint64_t>(matrix.rows) * static_cast<uint64_t>(matrix.cols);
    const int paper = percentileLevel(histogram, pixels, highCutOff);
    return paper > 0 ? std::min(kMaxGain, 255.0 / paper) : 1.0;
}

// One table per channel; a fourth (alpha) channel passes unchanged.
cv::Mat gainTable(std::array<double, 3> const& gains, int channels) {
    cv::Mat table(1, 256, CV_8UC(channels));
    for (int level = 0; level < 256; ++level) {
        uchar* entry = table.ptr<uchar>(0) + level * channels;
        for (int c = 0; c < channels; ++c)
            entry[c] = c < 3 ? cv::saturate_cast<uchar>(level * gains[static_cast<size_t>(c)])
                             : static_cast<uchar>(level);
    }
    return table;
}

}  // namespace

void WhiteBalance::setCutOffPercentile(float low, float high) {
    lowCutOff_ = (std::isnan(low) || low < 0.0f) ? 0.0f : low;
    highCutOff_ = (std::isnan(high) || high > 1.0f) ? 1.0f : high;
}

std::shared_ptr<Image> WhiteBalance::transformImpl(std::shared_ptr<Image> image) const {
    Colorspace space = image->colorspace();
    if (space != Colorspace::RGB && space != Colorspace::RGBA && space != Colorspace::Gray)
        return image;
    cv::Mat& matrix = detail::matrixOf(*image);
    if (matrix.depth() != CV_8U) return image;
    // A gray page keeps its one channel (a three-channel matrix under a gray
    // label breaks later conversions); gray-world leaves equal channels as
    // they are, so only the paper is brought to white, as on a colour page.
    std::array<double, 3> gains{};
    if (space == Colorspace::Gray && matrix.channels() == 1)
        gains.fill(grayGain(matrix, highCutOff_));
    else if (space != Colorspace::Gray && (matrix.channels() == 3 || matrix.channels() == 4))
        gains = channelGains(measure(matrix), highCutOff_);
    else
        return image;
    cv::Mat balanced;
    cv::LUT(matrix, gainTable(gains, matrix.channels()), balanced);
    if (static_cast<float>(cv::mean(balanced)[0]) <= 64.0f) return image;
    matrix = balanced;
    return image;
}

}  // namespace Kelvane::Mobile::Imaging
