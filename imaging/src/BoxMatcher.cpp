/*
 * Combines every top, right, bottom and left line into a candidate quadrilateral, scores the
 * candidates and returns the corners of the best ones. The constructor first cuts each side's list
 * to its heaviest lines, because the number of combinations is the product of the four list sizes.
 * generateBoxes passes each combination to computeBox, which drops crooked or non-finite shapes
 * and records how closely the segments reach the corners. bestMatches then applies the angle gates
 * and ranks what is left. Matching only reads the stored lists.
 */
#include "imaging/BoxMatcher.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <utility>

namespace Kelvane::Mobile::Imaging {
namespace {

using Point = Vec2_T<float>;

// Two equal points give 0/0, so both components become NaN. The corner tests rely on this: they
// are written as !(x < limit), which rejects NaN along with large values.
Point unit(Point const& from, Point const& to) {
    float dx = from.x - to.x;
    float dy = from.y - to.y;
    float length = std::sqrt(dx * dx + dy * dy);
    return {dx / length, dy / length};
}

float distance(Point const& a, Point const& b) {
    float dx = a.x - b.x;
    float dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// The heaviest `limit` lines, keeping their input order (ties: earlier first).
std::vector<Line_T<float>> keepHeaviest(std::vector<Line_T<float>> lines, size_t limit) {
    if (lines.size() <= limit) return lines;
    std::vector<size_t> order(lines.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Indices are sorted instead of lines so that the second sort can restore input order. Weights
    // 7, 5, 9 with limit 2 rank as indices 2, 0, 1, are cut to 2, 0 and sorted to 0, 2, so 7 comes
    // out before 9.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return lines[a].weight > lines[b].weight; });
    order.resize(limit);
    std::sort(order.begin(), order.end());
    std::vector<Line_T<float>> kept;
    kept.reserve(limit);
    for (size_t index : order) kept.push_back(lines[index]);
    return kept;
}

// End points ordered along the line: by x for horizontal sides, by y for vertical ones.
std::pair<Point, Point> orderedByX(Line_T<float> const& l) {
    Point a{l.x1, l.y1}, b{l.x2, l.y2};
    return a.x <= b.x ? std::pair{a, b} : std::pair{b, a};
}

std::pair<Point, Point> orderedByY(Line_T<float> const& l) {
    Point a{l.x1, l.y1}, b{l.x2, l.y2};
    return a.y <= b.y ? std::pair{a, b} : std::pair{b, a};
}

// Every |cos| between adjacent sides of p0..p3 below the limit: the same
// test as Box_T::cornersNearRight, made before a box is built so that the
// arc cosines are computed only for boxes that are kept.
bool cornersNearRight(Point const& p0, Point const& p1, Point const& p2, Point const& p3) {
    Point sides[4] = {unit(p0, p1), unit(p1, p2), unit(p2, p3), unit(p3, p0)};
    for (int i = 0; i < 4; ++i) {
        Point const& u = sides[i];
        Point const& v = sides[(i + 1) % 4];
        if (!(std::fabs(u.x * v.x + u.y * v.y) < kCornerCosineLimit)) return false;
    }
    return true;
}

}  // namespace

template <typename P>
Box_T<P>::Box_T(P const& a, P const& b, P const& c, P const& d, unsigned long const& boxWeight)
    : p0(a), p1(b), p2(c), p3(d), weight(boxWeight) {
    auto sides = normalizedSideVectors();
    float largest = 0.0f;
    for (int i = 0; i < 4; ++i) {
        P const& u = sides[i];
        P const& v = sides[(i + 1) % 4];
        // The absolute value makes the direction of the side vectors irrelevant: corners of 80 and
        // 100 degrees both give about 0.17.
        cornerCosines[i] = std::fabs(u.x * v.x + u.y * v.y);
        float deviation = std::fabs(std::acos(cornerCosines[i]) - std::numbers::pi_v<float> / 2.0f);
        // NaN must stick so that the deviation test rejects the box.
        if (!(deviation <= largest)) largest = deviation;
    }
    largestAngleDeviation = largest;
}

template <typename P>
void Box_T<P>::computeArea() {
    area = detail::quadrilateralArea(p0, p1, p2, p3);
}

template <typename P>
std::array<P, 4> Box_T<P>::normalizedSideVectors() const {
    return {unit(p0, p1), unit(p1, p2), unit(p2, p3), unit(p3, p0)};
}

template <typename P>
bool Box_T<P>::cornersNearRight() const {
    // The negated comparison also rejects a NaN cosine, which a side of zero length produces.
    for (float c : cornerCosines)
        if (!(c < kCornerCosineLimit)) return false;
    return true;
}

// The member definitions live in this source file, so this instantiation is what other files link
// against; another point type needs its own line here.
template struct Box_T<Vec2_T<float>>;

BoxMatcher::BoxMatcher(std::vector<Line_T<float>> top, std::vector<Line_T<float>> bottom,
                       std::vector<Line_T<float>> left, std::vector<Line_T<float>> right)
    : top_(keepHeaviest(std::move(top), kMaxLinesPerSide)),
      bottom_(keepHeaviest(std::move(bottom), kMaxLinesPerSide)),
      left_(keepHeaviest(std::move(left), kMaxLinesPerSide)),
      right_(keepHeaviest(std::move(right), kMaxLinesPerSide)) {}

std::vector<CornerList> BoxMatcher::operator()() const { return bestMatches(generateBoxes()); }

std::vector<Box> BoxMatcher::generateBoxes() const {
    std::vector<Box> boxes;
    // With an empty side the product is 0 and the loops below add nothing, so a missing side means
    // no boxes.
    boxes.reserve(top_.size() * bottom_.size() * left_.size() * right_.size());
    for (auto const& top : top_)
        for (auto const& right : right_)
            for (auto const& bottom : bottom_)
                for (auto const& left : left_) computeBox(boxes, top, right, bottom, left);
    return boxes;
}

void BoxMatcher::computeBox(std::vector<Box>& boxes, Line_T<float> const& top,
                            Line_T<float> const& right, Line_T<float> const& bottom,
                            Line_T<float> const& left) const {
    // Corners run round the outline from top-left to bottom-left by way of the right side. The
    // side vectors, the area split and the returned corner list all depend on this order.
    Point p0 = top.intersection(left);
    Point p1 = top.intersection(right);
    Point p2 = bottom.intersection(right);
    Point p3 = bottom.intersection(left);
    if (!cornersNearRight(p0, p1, p2, p3)) return;
    unsigned long weight = top.weight + right.weight + bottom.weight + left.weight;
    Box box(p0, p1, p2, p3, weight);
    box.computeArea();
    if (!std::isfinite(box.area)) return;  // corners far off: no usable score

    auto [topLeft, topRight] = orderedByX(top);
    auto [bottomLeft, bottomRight] = orderedByX(bottom);
    auto [rightUpper, rightLower] = orderedByY(right);
    auto [leftUpper, leftLower] = orderedByY(left);
    // Each corner is compared with the nearer-named end of both lines that form it, eight
    // distances in all. The sum is 0 when every segment ends exactly at its corners and grows when
    // segments stop short or overshoot.
    float gap = distance(p1, topRight) + distance(p1, rightUpper) + distance(p2, rightLower) +
                distance(p2, bottomRight) + distance(p3, leftLower) + distance(p3, bottomLeft) +
                distance(p0, topLeft) + distance(p0, leftUpper);
    // An area of 10000 with a gap of 500 gives a coverage of 0.95. The condition also keeps a zero
    // area out of the division; when it fails, coverage keeps the value the box was constructed
    // with.
    if (box.area > gap) box.coverage = (box.area - gap) / box.area;
    boxes.push_back(box);
}

float BoxMatcher::score(Box const& box) {
    // The weight is divided as an integer, so 1205 counts as 100. With area 10000 and coverage
    // 0.95 the score is 100 + 9500 = 9600, which shows that area usually outweighs line weight.
    return static_cast<float>(box.weight / 12) + box.area * box.coverage;
}

std::vector<CornerList> BoxMatcher::bestMatches(std::vector<Box> boxes) const {
    // Same outcome as sorting every box by score and walking the list past
    // the boxes that fail the angle gates, without sorting what is never read.
    std::vector<float> scores(boxes.size());
    std::vector<size_t> order;
    for (size_t i = 0; i < boxes.size(); ++i) {
        scores[i] = score(boxes[i]);
        if (boxes[i].largestAngleDeviation < kAngleDeviationLimit && boxes[i].cornersNearRight())
            order.push_back(i);
    }
    // Ties keep their generation order, so equal scores come out reproducibly.
    auto better = [&](size_t a, size_t b) {
        return scores[a] > scores[b] || (scores[a] == scores[b] && a < b);
    };
    // A negative result count is treated as 0, and the cap at order.size() keeps the middle
    // iterator of partial_sort within the range. partial_sort is not stable, hence the index
    // comparison in better.
    size_t wanted = std::min(order.size(), static_cast<size_t>(std::max(numResults_, 0)));
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(wanted),
                      order.end(), better);
    std::vector<CornerList> results;
    for (size_t k = 0; k < wanted; ++k) {
        Box const& box = boxes[order[k]];
        results.push_back({box.p0, box.p1, box.p2, box.p3});
    }
    return results;
}

}  // namespace Kelvane::Mobile::Imaging
