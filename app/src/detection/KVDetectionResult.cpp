/*
 * Wraps a detection result for callers outside the imaging code. Validity, image size and
 * converted points are taken once at construction, while a full copy of the result is kept beside
 * them for later changes. That copy is shared state, and the methods that read or change it lock
 * storedMutex_.
 */
#include "app/KVDetectionResult.h"

namespace Kelvane::Mobile::App {

// The pointer must not be null. Its target is copied, so it need not outlive the constructor.
KVDetectionResult::KVDetectionResult(Imaging::DetectionResult const* result)
    : valid_(result->valid()),
      imageWidth_(static_cast<int>(result->imageWidth())),
      imageHeight_(static_cast<int>(result->imageHeight())),
      points_(convertPoints(result)),
      stored_(*result) {}

std::shared_ptr<KVDetectionResultPrivate> KVDetectionResult::initWithPoints(
    std::vector<Point> const& points, int imageWidth, int imageHeight) {
    Imaging::DetectionResult::Points corners;
    corners.reserve(points.size());
    for (auto const& p : points)
        corners.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
    Imaging::DetectionResult result(std::move(corners));
    // A negative size from a caller reads as empty rather than as a huge one.
    result.setImageWidth(imageWidth > 0 ? static_cast<size_t>(imageWidth) : 0);
    result.setImageHeight(imageHeight > 0 ? static_cast<size_t>(imageHeight) : 0);
    // Passing the address of a local is fine here because the constructor copies what it needs.
    return std::make_shared<KVDetectionResultPrivate>(&result);
}

std::vector<KVDetectionResult::Point> KVDetectionResult::convertPoints(
    Imaging::DetectionResult const* result) {
    std::vector<Point> out;
    // An invalid result gives no points, even if it carries some.
    if (!result->valid()) return out;
    for (auto const& p : result->points()) out.push_back({p.x, p.y});
    return out;
}

Imaging::DetectionResult KVDetectionResult::storedResult() const {
    std::lock_guard<std::mutex> lock(storedMutex_);
    // Returns a copy made under the lock, so the caller can use it without holding the mutex.
    return stored_;
}

void KVDetectionResult::setStoredResult(Imaging::DetectionResult const& result) {
    std::lock_guard<std::mutex> lock(storedMutex_);
    // Replaces the stored copy only; valid_, the image size and points_ keep their values from
    // construction.
    stored_ = result;
}

bool KVDetectionResult::tooDark() const {
    std::lock_guard<std::mutex> lock(storedMutex_);
    return stored_.isTooDark();
}

void KVDetectionResult::setTooDark(bool dark) {
    std::lock_guard<std::mutex> lock(storedMutex_);
    stored_.setIsDark(dark);
}

bool KVDetectionResult::hasGlare() const {
    std::lock_guard<std::mutex> lock(storedMutex_);
    return stored_.hasGlare();
}

bool KVDetectionResult::largeEnough() const {
    std::lock_guard<std::mutex> lock(storedMutex_);
    return stored_.isLargeEnough();
}

}  // namespace Kelvane::Mobile::App
