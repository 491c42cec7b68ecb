// Gray-world white balance of a colour page, which then brings the paper to
// white: the high cut-off percentile of the balanced samples becomes 255.
// A gray page is brought to white the same way.
// The low cut-off and the thresholds are stored for callers only.
#pragma once

#include <utility>

#include "imaging/ImageTransformation.h"

namespace Kelvane::Mobile::Imaging {

class WhiteBalance : public ImageTransformation {
  public:
    using Levels = std::pair<unsigned char, unsigned char>;

    WhiteBalance() = default;

    // low below 0 (or NaN) stores 0; high above 1 (or NaN) stores 1.
    void setCutOffPercentile(float low, float high);
    std::pair<float, float> cutOffPercentile() const { return {lowCutOff_, highCutOff_}; }
    void setAbsoluteThreshold(Levels levels) { absoluteThreshold_ = levels; }
    Levels absoluteThreshold() const { return absoluteThreshold_; }
    // Always (0, 0): the balancer reports no levels.
    Levels absoluteMinMaxFromLastRun() const { return lastRun_; }

  protected:
    // RGB and RGBA images are balanced (RGBA keeps its alpha channel); a gray
    // image keeps its one channel and has only its paper brought to white;
    // bitonal and unknown images are returned untouched. No channel is raised
    // more than 2.5 times. A result whose first channel averages 64 or less
    // (a dark picture) is not applied.
    std::shared_ptr<Image> transformImpl(std::shared_ptr<Image> image) const override;

  private:
    bool enabled_ = true;
    float lowCutOff_ = 0.04f;
    float highCutOff_ = 0.95f;
    Levels absoluteThreshold_{0, 0};
    Levels lastRun_{0, 0};
};

}  // namespace Kelvane::Mobile::Imaging
