/*
 * Sorts detected lines into candidates for the four sides of a page and lets BoxMatcher combine
 * them into corner sets. The image supplies only the width and height that locate the middle, so
 * the lines have to be in its pixel coordinates.
 */
#include "imaging/LineEvaluator.h"

#include <cmath>
#include <utility>

namespace Kelvane::Mobile::Imaging {

LineEvaluator::LineEvaluator(std::shared_ptr<const Image> image) : image_(std::move(image)) {}

std::vector<CornerList> LineEvaluator::operator()(std::vector<Line_T<float>> const& lines) const {
    if (lines.empty()) return {};
    std::vector<Line_T<float>> top, bottom, left, right;
    categorizeLines(lines, top, bottom, left, right);
    BoxMatcher matcher(std::move(top), std::move(bottom), std::move(left), std::move(right));
    matcher.setNumResults(numResults_);
    return matcher();
}

// A line needs both ends in the same half, otherwise it is dropped. With a height of 384 the
// middle is 192: a flat line from y 100 to 190 is a top, 192 to 300 a bottom, 100 to 200 neither.
void LineEvaluator::categorizeLines(std::vector<Line_T<float>> const& lines,
                                    std::vector<Line_T<float>>& top,
                                    std::vector<Line_T<float>>& bottom,
                                    std::vector<Line_T<float>>& left,
                                    std::vector<Line_T<float>>& right) const {
    float halfWidth = static_cast<float>(image_ ? image_->width() : 0) / 2.0f;
    float halfHeight = static_cast<float>(image_ ? image_->height() : 0) / 2.0f;
    for (auto const& line : lines) {
        if (std::fabs(line.nx) < kHorizontalNormalLimit) {
            if (line.y1 < halfHeight && line.y2 < halfHeight)
                top.push_back(line);
            else if (line.y1 >= halfHeight && line.y2 >= halfHeight)
                bottom.push_back(line);
        } else {
            if (line.x1 < halfWidth && line.x2 < halfWidth)
                left.push_back(line);
            else if (line.x1 >= halfWidth && line.x2 >= halfWidth)
                right.push_back(line);
        }
    }
}

std::vector<Line_T<float>> LineEvaluator::removeDiagonals(
    std::vector<Line_T<float>> const& lines) const {
    std::vector<Line_T<float>> kept;
    for (auto const& line : lines) {
        // For a unit normal, 0.2 allows a tilt of about 11.5 degrees from either axis.
        if (std::fabs(static_cast<double>(line.ny)) < 0.2 ||
            std::fabs(static_cast<double>(line.nx)) < 0.2)
            kept.push_back(line);
    }
    return kept;
}

}  // namespace Kelvane::Mobile::Imaging
