// Small geometric value types of the imaging library: a 2-D point and a
// detected line segment with its unit normal and gradient weight, plus the
// conversions from OpenCV's integer segments and debug overlays.
#pragma once

#include <cmath>
#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

namespace Kelvane::Mobile::Imaging {

template <typename T>
struct Vec2_T {
    T x{};
    T y{};
};

template <typename T>
struct Line_T {
    T x1{}, y1{}, x2{}, y2{};
    // Unit normal (y1 - y2, x2 - x1) / length; not finite for a zero-length segment.
    T nx{}, ny{};
    // x2 * y1 - x1 * y2; kept for completeness, nothing reads it.
    T d{};
    // Sum of the gradient along the segment; 0 when not set.
    std::uint64_t weight = 0;

    static Line_T fromSegment(T ax, T ay, T bx, T by, std::uint64_t lineWeight = 0) {
        Line_T line;
        line.x1 = ax, line.y1 = ay, line.x2 = bx, line.y2 = by;
        T dx = bx - ax;
        T dy = ay - by;
        T length = std::sqrt(dx * dx + dy * dy);
        line.nx = dy / length;
        line.ny = dx / length;
        line.d = bx * ay - ax * by;
        line.weight = lineWeight;
        return line;
    }

    // Crossing point of the two infinite lines; parallel lines give a
    // non-finite point, which every caller must reject.
    Vec2_T<T> intersection(Line_T const& other) const {
        T x3 = other.x1, y3 = other.y1, x4 = other.x2, y4 = other.y2;
        T D = (x1 - x2) * (y3 - y4) - (y1 - y2) * (x3 - x4);
        T a = x1 * y2 - y1 * x2;
        T b = x3 * y4 - y3 * x4;
        return {((x3 - x4) * a - (x1 - x2) * b) / D, (a * (y3 - y4) - b * (y1 - y2)) / D};
    }
};

namespace detail {

// Area of the quadrilateral p0..p3 as two Heron triangles split along p0-p2;
// a product that rounding makes negative counts as 0.
float quadrilateralArea(Vec2_T<float> const& p0, Vec2_T<float> const& p1, Vec2_T<float> const& p2,
                        Vec2_T<float> const& p3);

// One line per segment, same order, weight 0.
std::vector<Line_T<float>> convert(std::vector<cv::Vec<int, 4>> const& segments);
// As above; line i gets weights[i] (0 where the weights run out).
std::vector<Line_T<float>> convert(std::vector<cv::Vec<int, 4>> const& segments,
                                   std::vector<unsigned long> const& weights);

// Debug overlays, drawn in place.
void draw(cv::Mat& image, std::vector<cv::Vec<int, 4>> const& segments, cv::Scalar const& colour);
void draw(cv::Mat& image, std::vector<Line_T<float>> const& lines, cv::Scalar const& colour);
void draw(cv::Mat& image, std::vector<Vec2_T<float>> const& points, cv::Scalar const& colour);

}  // namespace detail
}  // namespace Kelvane::Mobile::Imaging
