// The result of a page detection: the four corners of the found page, in the
// pixel coordinates of the image it was found in, and flags that the app's
// detection service sets afterwards (the imaging library leaves them false).
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "imaging/Geometry.h"

namespace Kelvane::Mobile::Imaging {

class DetectionResult {
  public:
    using Points = std::vector<Vec2_T<float>>;

    DetectionResult() = default;
    // The image size stays 0 x 0 until the caller sets it.
    explicit DetectionResult(Points points);
    DetectionResult(DetectionResult const&) = default;
    DetectionResult(DetectionResult&&) noexcept = default;
    DetectionResult& operator=(DetectionResult const&) = default;
    DetectionResult& operator=(DetectionResult&&) noexcept = default;

    size_t imageWidth() const { return imageWidth_; }
    size_t imageHeight() const { return imageHeight_; }
    void setImageWidth(size_t width) { imageWidth_ = width; }
    void setImageHeight(size_t height) { imageHeight_ = height; }

    // Corners top-left, top-right, bottom-right, bottom-left as found; the
    // type itself enforces neither order nor count.
    Points const& points() const { return points_; }
    Points& points() { return points_; }
    void setPoints(Points points) { points_ = std::move(points); }
    size_t size() const { return points_.size(); }
    // REQUIRES: index < size().
    Vec2_T<float> const& operator[](size_t index) const { return points_[index]; }

    // At least four points.
    bool valid() const { return points_.size() >= 4; }

    bool hasGlare() const { return hasGlare_; }
    bool isTooDark() const { return isTooDark_; }
    bool isLargeEnough() const { return largeEnough_; }
    void setHasGlare(bool value) { hasGlare_ = value; }
    void setIsDark(bool value) { isTooDark_ = value; }
    void setLargeEnough(bool value) { largeEnough_ = value; }

    // Every point rescaled from the stored image size to width x height.
    Points mappedPoints(size_t width, size_t height) const;
    // The same mapping written into `out`, which grows when it is shorter.
    void map(Points& out, float width, float height) const;
    // Sum of the distances of the first four corners, pairwise by index; the
    // largest finite float when either result has fewer than four points.
    float distance(DetectionResult const& other) const;
    // Area of the quadrilateral of the first four corners; 0 with fewer.
    float area() const;

  private:
    size_t imageWidth_ = 0;
    size_t imageHeight_ = 0;
    Points points_;
    bool hasGlare_ = false;
    bool isTooDark_ = false;
    bool largeEnough_ = false;
};

}  // namespace Kelvane::Mobile::Imaging
