// Decides when a held document has been still long enough to be shot
// automatically: it counts accepted frames whose corners all stay near those
// of the first accepted frame, and drops the progress after a number of
// rejected frames (in total, not in a row). Main thread only.
#pragma once

#include <tuple>
#include <vector>

#include "app/PerformanceHints.h"
#include "imaging/DetectionResult.h"

namespace Kelvane::Mobile::App {

class AutoTrigger {
  public:
    using Points = std::vector<Imaging::Vec2_T<float>>;

    AutoTrigger() = default;
    virtual ~AutoTrigger() = default;

    // Takes the properties, counts the result, and returns (stable count has
    // reached the required count, stable count, required count).
    std::tuple<bool, int, int> processResult(PerformanceHints::AutoTriggerProperties const& p,
                                             Imaging::DetectionResult const& result);
    // Accepts a valid, large enough, close, glare-free and not too dark
    // result; the first accepted one becomes the reference.
    void updateAutoTriggerFrames(Imaging::DetectionResult const& result);
    // Every corner within distance factor x the image's longer side of its
    // reference corner (the limit itself counts as close); true without a
    // reference.
    bool distanceBelowThreshold(Imaging::DetectionResult const& result) const;
    void reset();

    Points const& referenceCorners() const { return reference_; }
    int stableFrames() const { return stableFrames_; }
    int lostFrames() const { return lostFrames_; }

  private:
    Points reference_;
    float distanceFactor_ = 0.015f;
    int requiredStableFrames_ = 9;
    int lostFrameTolerance_ = 3;
    int stableFrames_ = 0;
    int lostFrames_ = 0;
};

}  // namespace Kelvane::Mobile::App
