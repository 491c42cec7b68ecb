/*
 * Rescales a detected outline to another image size and measures it by its area or by its corner
 * distance to a second result.
 */
#include "imaging/DetectionResult.h"

#include <cmath>
#include <limits>

namespace Kelvane::Mobile::Imaging {

DetectionResult::DetectionResult(Points points) : points_(std::move(points)) {}

DetectionResult::Points DetectionResult::mappedPoints(size_t width, size_t height) const {
    Points mapped;
    map(mapped, static_cast<float>(width), static_cast<float>(height));
    return mapped;
}

void DetectionResult::map(Points& out, float width, float height) const {
    // The list only grows: entries beyond the point count stay as they were.
    if (out.size() < points_.size()) out.resize(points_.size());
    auto fromWidth = static_cast<float>(imageWidth_);
    auto fromHeight = static_cast<float>(imageHeight_);
    for (size_t i = 0; i < points_.size(); ++i) {
        // An x of 50 in a width of 200 maps to 250 in a width of 1000. The source size must be
        // non-zero.
        out[i].x = (points_[i].x / fromWidth) * width;
        out[i].y = (points_[i].y / fromHeight) * height;
    }
}

float DetectionResult::distance(DetectionResult const& other) const {
    if (!valid() || !other.valid()) return std::numeric_limits<float>::max();
    float sum = 0.0f;
    // Corners are paired by index, so both results must start at the same corner.
    for (size_t i = 0; i < 4; ++i) {
        float dx = points_[i].x - other.points_[i].x;
        float dy = points_[i].y - other.points_[i].y;
        sum += std::sqrt(dx * dx + dy * dy);
    }
    return sum;
}

float DetectionResult::area() const {
    if (!valid()) return 0.0f;
    return detail::quadrilateralArea(points_[0], points_[1], points_[2], points_[3]);
}

}  // namespace Kelvane::Mobile::Imaging
