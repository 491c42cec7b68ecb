// Straightens the quadrilateral of a DetectionResult into an upright
// rectangle, optionally fitted to a wanted aspect ratio. Every warp of the
// process runs under one library-wide mutex.
#pragma once

#include "imaging/DetectionResult.h"
#include "imaging/ImageTransformation.h"

namespace Kelvane::Mobile::Imaging {

class Perspective : public ImageTransformation {
  public:
    Perspective() = default;

    // Corners are mapped from the result's image size to the image being
    // straightened; a result without exactly four points means the whole image.
    void setDetectionResult(DetectionResult result) { result_ = std::move(result); }
    DetectionResult const& detectionResult() const { return result_; }
    // Width over height of the wanted page; 0 keeps the measured ratio.
    void setTargetAspectRatio(float ratio) { targetAspectRatio_ = ratio; }
    float targetAspectRatio() const { return targetAspectRatio_; }
    // The measured ratio snaps to the target (or its inverse) only when it is
    // strictly closer than this.
    void setTargetAspectRationMatchThreshold(float threshold) { matchThreshold_ = threshold; }
    float targetAspectRationMatchThreshold() const { return matchThreshold_; }

    // Output size for a page whose corners measure width x height in an input
    // whose longer side is inputLongerSide (ratio snapping and clamping).
    // Throws InvalidArgumentException when the corners give no usable size.
    cv::Size outputSize(float width, float height, int inputLongerSide) const;

  protected:
    std::shared_ptr<Image> transformImpl(std::shared_ptr<Image> image) const override;

  private:
    DetectionResult result_;
    float targetAspectRatio_ = 0.0f;
    float matchThreshold_ = 0.0f;
};

}  // namespace Kelvane::Mobile::Imaging
