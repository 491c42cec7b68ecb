// Box matching: every combination of one top, right, bottom and left line is
// intersected into a candidate quadrilateral; candidates whose corners are not
// near right angles are dropped, the rest are scored by gradient weight, area
// and how well the segments reach the corners, and the best few are returned.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/Geometry.h"

namespace Kelvane::Mobile::Imaging {

// Largest |cosine| between adjacent sides that counts as a corner near a right
// angle (7.5 degrees in radians, used as a cosine).
inline constexpr float kCornerCosineLimit = 0.13089969754219055f;
// Largest deviation of a corner from a right angle, in radians (10 degrees).
inline constexpr float kAngleDeviationLimit = 0.17453292f;
// At most this many lines per side take part in matching, the heaviest ones:
// a frame full of lines (a grid, a tiled floor) would otherwise make the
// candidate count, the product of the four group sizes, explode.
inline constexpr size_t kMaxLinesPerSide = 12;

template <typename Point>
struct Box_T {
    // |cos| between side i and side i + 1: entry 0 belongs to corner p1, 1 to
    // p2, 2 to p3, 3 to p0; 0 means a right angle.
    float cornerCosines[4] = {};
    float area = 0.0f;  // filled only by computeArea()
    float largestAngleDeviation = 0.0f;
    Point p0, p1, p2, p3;  // top-left, top-right, bottom-right, bottom-left
    std::uint64_t weight = 0;
    float coverage = 1.0f;

    Box_T(Point const& a, Point const& b, Point const& c, Point const& d,
          unsigned long const& boxWeight);
    void computeArea();
    // Unit vectors p0 - p1, p1 - p2, p2 - p3, p3 - p0.
    std::array<Point, 4> normalizedSideVectors() const;
    // Every corner cosine below kCornerCosineLimit (false for non-finite corners).
    bool cornersNearRight() const;
};

using Box = Box_T<Vec2_T<float>>;
using CornerList = std::vector<Vec2_T<float>>;

class BoxMatcher {
  public:
    // Groups larger than kMaxLinesPerSide keep their heaviest lines, in input order.
    BoxMatcher(std::vector<Line_T<float>> top, std::vector<Line_T<float>> bottom,
               std::vector<Line_T<float>> left, std::vector<Line_T<float>> right);

    int numResults() const { return numResults_; }
    void setNumResults(int count) { numResults_ = count; }

    // Corner lists, best first, at most numResults().
    std::vector<CornerList> operator()() const;

    std::vector<Box> generateBoxes() const;
    void computeBox(std::vector<Box>& boxes, Line_T<float> const& top, Line_T<float> const& right,
                    Line_T<float> const& bottom, Line_T<float> const& left) const;
    std::vector<CornerList> bestMatches(std::vector<Box> boxes) const;

    // Score used by bestMatches: weight / 12 (integer division) + area * coverage.
    static float score(Box const& box);

  private:
    int numResults_ = 1;
    std::vector<Line_T<float>> top_, bottom_, left_, right_;
};

}  // namespace Kelvane::Mobile::Imaging
