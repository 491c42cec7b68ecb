// The screen-side face of a detection result: the corners as screen points,
// the size of the image they refer to, and the quality flags, beside a full
// copy of the core result for bridge code.
//
// points(), valid(), imageWidth() and imageHeight() are fixed when the object
// is made; setPoints() replaces only the array, never the stored result.
// The stored result is read and written whole under a lock, so any thread may
// take a copy (storedResult()) or flip tooDark.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "imaging/DetectionResult.h"
#include "platform/Geometry.h"

namespace Kelvane::Mobile::App {

class KVDetectionResultPrivate;

class KVDetectionResult {
  public:
    using Point = paperon::platform::CGPoint;

    // Copies size, validity, converted points and the whole result.
    // REQUIRES: result is not null.
    explicit KVDetectionResult(Imaging::DetectionResult const* result);
    virtual ~KVDetectionResult() = default;

    // A result of the given corners (any number; fewer than four is invalid),
    // kept in single precision, with the given size and all flags false.
    static std::shared_ptr<KVDetectionResultPrivate> initWithPoints(
        std::vector<Point> const& points, int imageWidth, int imageHeight);
    // The corners of a valid result in order; empty otherwise.
    static std::vector<Point> convertPoints(Imaging::DetectionResult const* result);

    bool valid() const { return valid_; }
    // The stored size converted to int (wrapping modulo 2^32 above the range).
    int imageWidth() const { return imageWidth_; }
    int imageHeight() const { return imageHeight_; }
    std::vector<Point> const& points() const { return points_; }
    void setPoints(std::vector<Point> points) { points_ = std::move(points); }

    Imaging::DetectionResult storedResult() const;
    void setStoredResult(Imaging::DetectionResult const& result);
    bool tooDark() const;
    void setTooDark(bool dark);
    bool hasGlare() const;
    bool largeEnough() const;

    // The stored result itself, not a copy. REQUIRES: no other thread writes
    // it while the caller uses the pointer.
    Imaging::DetectionResult* getStoredResult() { return &stored_; }

  private:
    bool valid_;
    int imageWidth_;
    int imageHeight_;
    std::vector<Point> points_;
    mutable std::mutex storedMutex_;
    Imaging::DetectionResult stored_;
};

// Bridge code's access to the stored result.
class KVDetectionResultPrivate : public KVDetectionResult {
  public:
    using KVDetectionResult::KVDetectionResult;
    Imaging::DetectionResult* getResult() { return getStoredResult(); }
};

}  // namespace Kelvane::Mobile::App
