// Line evaluation: sorts weighted line segments into top, bottom, left and
// right candidates by direction and by the half of the picture they lie in,
// then lets a BoxMatcher pick the best quadrilaterals.
#pragma once

#include <memory>
#include <vector>

#include "common/Image.h"
#include "imaging/BoxMatcher.h"
#include "imaging/Geometry.h"

namespace Kelvane::Mobile::Imaging {

// A line whose |nx| is below this counts as horizontal.
inline constexpr float kHorizontalNormalLimit = 0.77f;

class LineEvaluator {
  public:
    // Only the image's width and height are used.
    explicit LineEvaluator(std::shared_ptr<const Image> image);

    int numResults() const { return numResults_; }
    void setNumResults(int count) { numResults_ = count; }

    // Corner lists (top-left, top-right, bottom-right, bottom-left), best
    // first; empty for no lines.
    std::vector<CornerList> operator()(std::vector<Line_T<float>> const& lines) const;

    // Lines crossing the middle of the picture across their own direction are dropped.
    void categorizeLines(std::vector<Line_T<float>> const& lines, std::vector<Line_T<float>>& top,
                         std::vector<Line_T<float>>& bottom, std::vector<Line_T<float>>& left,
                         std::vector<Line_T<float>>& right) const;
    // Lines whose normal lies within about 11.5 degrees of an axis.
    std::vector<Line_T<float>> removeDiagonals(std::vector<Line_T<float>> const& lines) const;

  private:
    std::shared_ptr<const Image> image_;
    int numResults_ = 1;
};

}  // namespace Kelvane::Mobile::Imaging
