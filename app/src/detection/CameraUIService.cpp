/*
 * Steadies the rectangle shown over the camera picture, so that jitter and short dropouts do not
 * reach the screen. For each frame shouldUpdateGUI first decides whether a detection still counts
 * as present, then whether the displayed corners are replaced. That order matters: losing the
 * detection empties displayed_, which the second step then answers with an update.
 */
#include "app/CameraUIService.h"

#include <algorithm>
#include <limits>

namespace Kelvane::Mobile::App {

namespace {
constexpr size_t kHistoryLength = 3;
constexpr float kHistoryMatchLimit = 48.0f;  // squared pixels, summed over the history
constexpr int kMovedCornersForAMove = 3;

float distance2(Imaging::Vec2_T<float> const& a, Imaging::Vec2_T<float> const& b) {
    float dx = a.x - b.x;
    float dy = a.y - b.y;
    return dx * dx + dy * dy;
}
}  // namespace

CameraUIService::CameraUIService() : history_(kHistoryLength) {}

std::pair<bool, bool> CameraUIService::shouldUpdateGUI(
    PerformanceHints::VisualizationProperties const& p, Imaging::DetectionResult const& result) {
    lostFrameTolerance_ = p.lostFrameTolerance;
    movedFrameTolerance_ = p.movedFrameTolerance;
    distanceFactor_ = p.distanceFactor;
    recomputeResultDependantValue(result);
    bool keep = updateHasValidDetection(result);
    bool update = updateDisplayedRect(result);
    // Appended only now, so the move test above compares with earlier frames.
    if (result.valid()) history_.push_back(result.points());
    return {keep, update};
}

void CameraUIService::recomputeResultDependantValue(Imaging::DetectionResult const& result) {
    float longer = static_cast<float>(std::max(result.imageWidth(), result.imageHeight()));
    float threshold = distanceFactor_ * longer;
    threshold2_ = threshold * threshold;
}

bool CameraUIService::updateHasValidDetection(Imaging::DetectionResult const& result) {
    if (result.valid()) {
        lostFrames_ = 0;
        return true;
    }
    int before = lostFrames_++;
    // The count before this frame is compared, so the tolerance is the number of lost frames that
    // are bridged. With 1, the first lost frame still returns true and the second clears the
    // rectangle.
    if (before >= lostFrameTolerance_) {
        displayed_.clear();
        return false;
    }
    return true;
}

bool CameraUIService::updateDisplayedRect(Imaging::DetectionResult const& result) {
    Points const& points = result.points();
    if (displayed_.empty()) {
        displayed_ = points;
        return true;
    }
    if (points.empty()) {
        movedFrames_ = 0;
    } else {
        int moved = 0;
        size_t count = std::min(points.size(), displayed_.size());
        for (size_t i = 0; i < count; ++i)
            if (distance2(points[i], displayed_[i]) > threshold2_) ++moved;
        // Fewer than three shifted corners count as jitter and break the run of moved frames. With
        // a tolerance of 1, the first moved frame only raises the counter and the second replaces
        // the rectangle.
        if (moved < kMovedCornersForAMove) {
            movedFrames_ = 0;
        } else if (movedFrames_++ >= movedFrameTolerance_) {
            movedFrames_ = 0;
            displayed_ = points;
            return true;
        }
    }
    // Corners that have come to rest are taken over even after a shift too small to count as a
    // move.
    if (matchesHistory(points)) {
        displayed_ = points;
        return true;
    }
    return false;
}

bool CameraUIService::matchesHistory(Points const& points) const {
    // For three stored frames of four corners, an offset of 1.9 pixels at each corner sums to 12 *
    // 3.61 = 43.3 and matches, while 2 pixels gives 48 and does not.
    float sum = 0.0f;
    for (auto const& entry : history_) sum += totalDistance2(entry, points);
    return sum < kHistoryMatchLimit;
}

float CameraUIService::totalDistance2(Points const& a, Points const& b) {
    // An empty side gives the largest float, which keeps the sum above any match limit.
    if (a.empty() || b.empty()) return std::numeric_limits<float>::max();
    float sum = 0.0f;
    size_t count = std::min(a.size(), b.size());
    for (size_t i = 0; i < count; ++i) sum += distance2(a[i], b[i]);
    return sum;
}

void CameraUIService::reset() {
    lostFrames_ = 0;
    movedFrames_ = 0;
}

}  // namespace Kelvane::Mobile::App
