/*
 * Finds page outlines by reducing the image, building one edge map and one gradient map from its
 * colour channels, and running a Hough line search on them. The lines, weighted by the gradient
 * beneath them, go through LineEvaluator, which turns them into corner sets. The maps are built
 * once and shared by both search passes. Corners are in pixels of the reduced image, so each
 * result also carries that image's size.
 */
#include "imaging/HoughLineDetector.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "ImageMatrix.h"
#include "common/Exception.h"
#include "common/OpenCVImage.h"
#include "imaging/EdgeGradient.h"
#include "imaging/LineEvaluator.h"

namespace Kelvane::Mobile::Imaging {

using Mobile::detail::OpenCVImage;

// The row index is the pass number in detectImpl, so reordering rows changes which setting is
// tried first.
const HoughLineDetector::HoughDetectorParams HoughLineDetector::houghParams[6] = {
    {0.3, 0.4, 40}, {0.1, 0.5, 40}, {0.4, 0.2, 20}, {0.2, 0.3, 50}, {0.3, 0.7, 30}, {0.25, 0.7, 23},
};

HoughLineDetector::Parameter::Parameter()
    : cannyThreshold(std::make_unique<CannyFixedThreshold>(60.0, 30.0)) {}

HoughLineDetector::HoughLineDetector()
    : parameter_(std::make_unique<Parameter>()),
      resize_(512, 512, true),
      blur_(5, std::sqrt(2.0)),
      dilate_(9, 1),
      erode_(9, 1) {}

// A null parameter falls back to the defaults. The other initializers read parameter_, so it has
// to be declared before them in the class, since members are initialized in declaration order.
HoughLineDetector::HoughLineDetector(std::unique_ptr<Parameter> parameter)
    : parameter_(parameter ? std::move(parameter) : std::make_unique<Parameter>()),
      resize_(parameter_->resizeDimension, parameter_->resizeDimension, true),
      blur_(parameter_->blurKernelSize, parameter_->blurSigma),
      dilate_(parameter_->morphologyKernelSize, 1),
      erode_(parameter_->morphologyKernelSize, 1) {}

void HoughLineDetector::setResizeDimension(int n) {
    // resize_ keeps its own copy of the size, so both have to change together.
    parameter_->resizeDimension = n;
    resize_.setSize(n, n);
}

std::vector<DetectionResult> HoughLineDetector::detect(std::shared_ptr<const Image> image,
                                                       int count) const {
    if (!image) throw InvalidArgumentException("detect: image is nullptr");
    // A new image over the caller's pixels: every step below writes into new
    // matrices, so the caller's pixels stay as they are.
    auto wrapper = std::make_shared<OpenCVImage>(detail::matrixOf(*image), image->colorspace());
    return detectImpl(wrapper, count);
}

void HoughLineDetector::edgeAndGradientMaps(cv::Mat const& scaled, cv::Mat& edges,
                                            cv::Mat& gradients) const {
    // At most three channels are used, so a fourth one such as alpha adds no edges.
    int channelCount = std::min(scaled.channels(), 3);
    for (int c = 0; c < channelCount; ++c) {
        cv::Mat channel;
        cv::extractChannel(scaled, channel, c);
        // Measured before equalization, so preprocess receives the entropy of the channel as it
        // came, not of the stretched one.
        double entropy = Math::calculateEntropy(channel);
        if (static_cast<float>(entropy) < 4.0f) cv::equalizeHist(channel, channel);
        auto channelImage = std::make_shared<OpenCVImage>(channel, Colorspace::Gray);
        cv::Mat gradient;
        preprocess(channelImage, gradient, static_cast<float>(entropy));
        cv::Mat const& channelEdges = detail::matrixOf(*channelImage);
        if (c == 0) {
            // The output maps start empty, so the first channel has to set them before cv::add can
            // accumulate into them.
            edges = channelEdges;
            gradients = gradient;
        } else {
            // Saturating sums: the edges of all channels are united.
            cv::add(edges, channelEdges, edges);
            cv::add(gradients, gradient, gradients);
        }
    }
}

std::vector<DetectionResult> HoughLineDetector::detectImpl(std::shared_ptr<Image> image,
                                                           int count) const {
    resize_.transform(image);
    // The resize works in place, so this reference has to be taken from the image after it.
    cv::Mat const& scaled = detail::matrixOf(*image);
    cv::Mat edges, gradients;
    edgeAndGradientMaps(scaled, edges, gradients);

    // The second, more lenient pass runs only when the first finds no page.
    std::vector<DetectionResult> results;
    for (int pass = 0; pass < 2 && results.empty(); ++pass) {
        auto lines = houghDetector(edges, gradients, houghParams[pass]);
        // Four sides need at least four lines; with fewer, the next pass gets its turn.
        if (lines.size() < 4) continue;
        for (auto& corners : computePoints(lines, edges, count)) {
            DetectionResult result(std::move(corners));
            // Corners are relative to the reduced size; without it they could not be mapped back
            // to a larger image.
            result.setImageWidth(static_cast<size_t>(scaled.cols));
            result.setImageHeight(static_cast<size_t>(scaled.rows));
            results.push_back(std::move(result));
        }
    }
    return results;
}

void HoughLineDetector::preprocess(std::shared_ptr<Image> const& channel, cv::Mat& gradient,
                                   float entropy) const {
    // Cloned before the blur and morphology, which overwrite the channel's own matrix, so the last
    // call gets both the unsmoothed and the smoothed version.
    gradient = detail::matrixOf(*channel).clone();
    if (parameter_->useBlur) blur_.transform(channel);
    for (int round = 0; round < parameter_->morphologyRounds; ++round) {
        // Dilating before eroding closes narrow dark gaps such as thin print; the reverse order
        // would remove thin bright detail instead.
        dilate_.transform(channel);
        erode_.transform(channel);
    }
    horizontalVerticalGradient(detail::matrixOf(*channel), gradient, entropy);
}

std::vector<Line_T<float>> HoughLineDetector::houghDetector(cv::Mat const& edges,
                                                            cv::Mat const& gradient,
                                                            HoughDetectorParams const& row) const {
    // Length and gap limits scale with the shorter side: on a 512 x 384 map a factor of 0.25 means
    // 96 pixels. The vote threshold is not scaled.
    double shorter = std::min(edges.cols, edges.rows);
    std::vector<cv::Vec4i> segments;
    cv::HoughLinesP(edges, segments, parameter_->rho, parameter_->theta, row.threshold,
                    shorter * row.minLineLengthFactor, shorter * row.maxLineGapFactor);
    std::vector<unsigned long> weights;
    calculateLineGradientWeights(gradient, segments, weights);
    return detail::convert(segments, weights);
}

std::vector<std::vector<Vec2_T<float>>> HoughLineDetector::computePoints(
    std::vector<Line_T<float>> const& lines, cv::Mat const& edges, int count) const {
    LineEvaluator evaluator(std::make_shared<OpenCVImage>(edges, Colorspace::Gray));
    evaluator.setNumResults(count);
    return evaluator(lines);
}

// Gives each segment, at the same index, the sum of the gradient bytes along it. The sum is not
// averaged, so length counts too: 100 pixels of value 50 weigh 5000, 200 such pixels 10000. One
// byte is read per pixel, which fits a single-channel 8-bit gradient.
void calculateLineGradientWeights(cv::Mat const& gradient, std::vector<cv::Vec4i> const& segments,
                                  std::vector<unsigned long>& weights) {
    weights.assign(segments.size(), 0);
    for (size_t i = 0; i < segments.size(); ++i) {
        auto const& s = segments[i];
        cv::LineIterator it(gradient, cv::Point(s[0], s[1]), cv::Point(s[2], s[3]), 8);
        unsigned long sum = 0;
        for (int k = 0; k < it.count; ++k, ++it) sum += **it;
        weights[i] = sum;
    }
}

}  // namespace Kelvane::Mobile::Imaging
