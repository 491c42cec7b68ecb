// Page detection by straight lines: the picture is scaled down, every colour
// channel becomes an edge map and a gradient map, the probabilistic Hough
// transform finds segments, each weighted by the gradient along it, and line
// evaluation with box matching picks the best quadrilaterals.
#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "imaging/Canny.h"
#include "imaging/DocumentDetector.h"
#include "imaging/GaussianBlur.h"
#include "imaging/Geometry.h"
#include "imaging/Morphology.h"
#include "imaging/Resize.h"

namespace Kelvane::Mobile::Imaging {

class HoughLineDetector : public DocumentDetector {
  public:
    struct Parameter {
        Parameter();
        static int getDefaultResizeDimension() { return 320; }

        double rho = 1.0;                     // accumulator distance step, pixels
        double theta = 0.003490658503988659;  // accumulator angle step (0.2 degrees)
        int resizeDimension = getDefaultResizeDimension();
        int morphologyRounds = 1;  // dilate-then-erode rounds
        int morphologyKernelSize = 5;
        bool useBlur = false;
        int blurKernelSize = 7;
        double blurSigma = 0.0;
        // Held for edge detection by Canny; the detection steps do not use it.
        std::unique_ptr<CannyThreshold> cannyThreshold;
    };

    // One row of a Hough pass; lengths are factors of the picture's shorter side.
    struct HoughDetectorParams {
        double minLineLengthFactor;
        double maxLineGapFactor;
        int threshold;
    };
    static const HoughDetectorParams houghParams[6];

    // Default record, but its own fixed operations: resize to 512 (the record
    // still reports 320), blur 5 / sqrt(2), dilate and erode with kernel 9.
    HoughLineDetector();
    // Takes the record over; operations follow its settings. Null means defaults.
    explicit HoughLineDetector(std::unique_ptr<Parameter> parameter);

    std::vector<DetectionResult> detect(std::shared_ptr<const Image> image,
                                        int count) const override;

    // Scales later pictures to n x n (keeping the aspect ratio).
    void setResizeDimension(int n);
    int getResizeDimension() const { return parameter_->resizeDimension; }
    void init() const {}

  private:
    std::vector<DetectionResult> detectImpl(std::shared_ptr<Image> image, int count) const;
    // Edge and gradient maps of the first three channels, united.
    void edgeAndGradientMaps(cv::Mat const& scaled, cv::Mat& edges, cv::Mat& gradients) const;
    // Turns the channel image into its edge map and returns its gradient map.
    void preprocess(std::shared_ptr<Image> const& channel, cv::Mat& gradient, float entropy) const;
    std::vector<Line_T<float>> houghDetector(cv::Mat const& edges, cv::Mat const& gradient,
                                             HoughDetectorParams const& row) const;
    std::vector<std::vector<Vec2_T<float>>> computePoints(std::vector<Line_T<float>> const& lines,
                                                          cv::Mat const& edges, int count) const;

    std::unique_ptr<Parameter> parameter_;
    Resize resize_;
    GaussianBlur blur_;
    Dilate dilate_;
    Erode erode_;
};

// Weight of segment i: the sum of `gradient` over every pixel an 8-connected
// line walk visits from its first to its second end point.
void calculateLineGradientWeights(cv::Mat const& gradient, std::vector<cv::Vec4i> const& segments,
                                  std::vector<unsigned long>& weights);

}  // namespace Kelvane::Mobile::Imaging
