// Tells whether a straightened page shows glare: a bright reflection that
// washes out part of the page. Only the first channel's histogram is read.
#pragma once

#include <memory>

#include "common/Image.h"

namespace Kelvane::Mobile::Imaging {

class GlareDetector {
  public:
    GlareDetector() = default;

    // Drops 5 % of the width and height on every side and opens the rest with
    // a 7 x 7 ellipse (small bright specks vanish), in place. Returns a new
    // image sharing the result's pixels.
    std::shared_ptr<Image> preprocessImage(std::shared_ptr<Image> const& image) const;
    // Glare when the brightest strong histogram peak sits in the top sixteenth
    // of the range, or when the histogram right of it never falls to its
    // minimum before another rise ends at or past gray level 224.
    bool containsGlare(std::shared_ptr<Image> const& image) const;

  private:
    int normalisedMaximum_ = 100;  // the histogram is always normalised to 0..100
    int bins_ = 64;
    int peakSearchStart_ = 128;  // gray level
    int glareLevel_ = 224;       // gray level
    int minimumPeakPercent_ = 50;
    int cropPercent_ = 5;
    int openingIterations_ = 1;
    int unusedSetting_ = 30;
};

}  // namespace Kelvane::Mobile::Imaging
