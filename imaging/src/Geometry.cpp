/*
 * Supplies the shared geometry helpers: the area of a quadrilateral, the conversion of integer
 * segments into weighted lines, and overlay drawing of segments, lines and points.
 */
#include "imaging/Geometry.h"

#include <opencv2/imgproc.hpp>

namespace Kelvane::Mobile::Imaging::detail {
namespace {

float length(Vec2_T<float> const& a, Vec2_T<float> const& b) {
    float dx = a.x - b.x;
    float dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Sides 3, 4 and 5 give s = 6, a product of 36 and an area of 6. For a flat triangle rounding can
// push the product below 0, so that case, like NaN, returns 0 instead of reaching the square root.
float heron(float a, float b, float c) {
    float s = (a + b + c) / 2.0f;
    float product = s * (s - a) * (s - b) * (s - c);
    return product > 0.0f ? std::sqrt(product) : 0.0f;
}

// Debug overlays skip points no pixel could hold: converting them would be undefined.
bool drawable(float x, float y) {
    // The limit stays below the largest 32-bit int, about 2.147e9. NaN fails both comparisons and
    // is skipped as well.
    constexpr float limit = 1.0e9f;
    return std::fabs(x) < limit && std::fabs(y) < limit;
}

cv::Point truncated(float x, float y) { return {static_cast<int>(x), static_cast<int>(y)}; }

}  // namespace

float quadrilateralArea(Vec2_T<float> const& p0, Vec2_T<float> const& p1, Vec2_T<float> const& p2,
                        Vec2_T<float> const& p3) {
    // The diagonal from p0 to p2 splits the shape into two triangles, so the points must run round
    // the outline. A 4 by 3 rectangle gives 6 + 6 = 12.
    float diagonal = length(p0, p2);
    return heron(length(p0, p1), length(p1, p2), diagonal) +
           heron(length(p2, p3), length(p3, p0), diagonal);
}

std::vector<Line_T<float>> convert(std::vector<cv::Vec<int, 4>> const& segments) {
    return convert(segments, {});
}

std::vector<Line_T<float>> convert(std::vector<cv::Vec<int, 4>> const& segments,
                                   std::vector<unsigned long> const& weights) {
    std::vector<Line_T<float>> lines;
    lines.reserve(segments.size());
    for (size_t i = 0; i < segments.size(); ++i) {
        auto const& s = segments[i];
        // Segments without a matching weight get 0, and surplus weights are ignored.
        lines.push_back(Line_T<float>::fromSegment(
            static_cast<float>(s[0]), static_cast<float>(s[1]), static_cast<float>(s[2]),
            static_cast<float>(s[3]), i < weights.size() ? weights[i] : 0));
    }
    return lines;
}

void draw(cv::Mat& image, std::vector<cv::Vec<int, 4>> const& segments, cv::Scalar const& colour) {
    for (auto const& s : segments)
        cv::line(image, {s[0], s[1]}, {s[2], s[3]}, colour, 1, cv::LINE_8);
}

void draw(cv::Mat& image, std::vector<Line_T<float>> const& lines, cv::Scalar const& colour) {
    for (auto const& l : lines)
        if (drawable(l.x1, l.y1) && drawable(l.x2, l.y2))
            cv::line(image, truncated(l.x1, l.y1), truncated(l.x2, l.y2), colour, 1, cv::LINE_8);
}

void draw(cv::Mat& image, std::vector<Vec2_T<float>> const& points, cv::Scalar const& colour) {
    for (auto const& p : points)
        if (drawable(p.x, p.y)) cv::circle(image, truncated(p.x, p.y), 5, colour, 1);
}

}  // namespace Kelvane::Mobile::Imaging::detail
