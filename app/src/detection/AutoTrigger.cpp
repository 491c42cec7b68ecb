/*
 * Judges from successive detection results whether the document is being held steadily enough to
 * trigger. processResult copies the tuning for this frame, then counts the frame as stable or
 * lost. The first stable frame supplies the reference corners for later ones, and enough lost
 * frames drop that reference and both counters.
 */
#include "app/AutoTrigger.h"

#include <algorithm>

namespace Kelvane::Mobile::App {

std::tuple<bool, int, int> AutoTrigger::processResult(
    PerformanceHints::AutoTriggerProperties const& p, Imaging::DetectionResult const& result) {
    distanceFactor_ = p.distanceFactor;
    requiredStableFrames_ = p.requiredStableFrames;
    lostFrameTolerance_ = p.lostFrameTolerance;
    updateAutoTriggerFrames(result);
    return {stableFrames_ >= requiredStableFrames_, stableFrames_, requiredStableFrames_};
}

void AutoTrigger::updateAutoTriggerFrames(Imaging::DetectionResult const& result) {
    bool accepted = result.valid() && result.isLargeEnough() && distanceBelowThreshold(result) &&
                    !result.hasGlare() && !result.isTooDark();
    if (accepted) {
        if (stableFrames_ == 0) reference_ = result.points();
        ++stableFrames_;
        return;
    }
    ++lostFrames_;
    if (lostFrames_ >= lostFrameTolerance_) reset();
}

bool AutoTrigger::distanceBelowThreshold(Imaging::DetectionResult const& result) const {
    if (reference_.empty()) return true;
    float longer = static_cast<float>(std::max(result.imageWidth(), result.imageHeight()));
    float limit = distanceFactor_ * longer;
    // Squared limits spare a square root per corner. With a factor of 0.015 and a longer side of
    // 1000 the limit is 15, squared 225: a corner shifted by 9 and 11 gives 202 and passes, 10 and
    // 12 gives 244 and fails.
    float limit2 = limit * limit;
    size_t count = std::min(result.size(), reference_.size());
    for (size_t i = 0; i < count; ++i) {
        float dx = result[i].x - reference_[i].x;
        float dy = result[i].y - reference_[i].y;
        if (dx * dx + dy * dy > limit2) return false;
    }
    return true;
}

void AutoTrigger::reset() {
    reference_.clear();
    stableFrames_ = 0;
    lostFrames_ = 0;
}

}  // namespace Kelvane::Mobile::App
