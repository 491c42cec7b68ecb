// Decides when the outline shown over the preview is replaced, kept or
// removed, so that it neither jitters nor flickers: it follows a steady
// document, jumps after a real move (three or four corners beyond the
// threshold), and disappears only after some frames without a detection.
// Main thread only.
#pragma once

#include <boost/circular_buffer.hpp>
#include <utility>
#include <vector>

#include "app/PerformanceHints.h"
#include "imaging/DetectionResult.h"

namespace Kelvane::Mobile::App {

class CameraUIService {
  public:
    using Points = std::vector<Imaging::Vec2_T<float>>;

    CameraUIService();

    // Returns (keep: the outline may stay, update: replace it by this
    // result's corners, which displayedCorners() then holds).
    std::pair<bool, bool> shouldUpdateGUI(PerformanceHints::VisualizationProperties const& p,
                                          Imaging::DetectionResult const& result);
    // Squared threshold = (distance factor x the image's longer side)^2.
    void recomputeResultDependantValue(Imaging::DetectionResult const& result);
    // The keep rule; clears the outline once invalid frames pass the tolerance.
    bool updateHasValidDetection(Imaging::DetectionResult const& result);
    bool updateDisplayedRect(Imaging::DetectionResult const& result);
    // The summed squared distances to the (up to three) previous valid
    // results stay below 48.
    bool matchesHistory(Points const& points) const;
    // Sum of squared distances of corresponding points; the largest finite
    // float when either is empty.
    static float totalDistance2(Points const& a, Points const& b);
    void reset();

    Points const& displayedCorners() const { return displayed_; }

  private:
    int lostFrames_ = 0;
    int movedFrames_ = 0;
    float threshold2_ = 0.0f;
    Points displayed_;
    boost::circular_buffer<Points> history_;
    int lostFrameTolerance_ = 1;
    int movedFrameTolerance_ = 1;
    float distanceFactor_ = 0.01f;
};

}  // namespace Kelvane::Mobile::App
