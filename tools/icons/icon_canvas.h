// A small vector canvas for the framework's icons: shapes in points (y
// down, origin at the top left) painted in straight colours onto a
// transparent picture of a given scale. Each shape is rasterised eight
// times finer and averaged down, which gives the smooth edges of a system
// icon without an anti-aliasing rasteriser of our own.
#pragma once

#include <functional>
#include <opencv2/core.hpp>
#include <vector>

namespace paperon::icons {

struct Pt {
    double x, y;
};

struct Rgba {
    double r, g, b, a = 1;
};

inline constexpr Rgba kWhite{1, 1, 1};
inline constexpr Rgba kBlack{0, 0, 0};

// Draws full coverage (255) into an 8-bit mask whose pixels are `k` per point.
using Shape = std::function<void(cv::Mat& mask, double k)>;

Shape circle(Pt centre, double radius);
// The band between radius - width / 2 and radius + width / 2.
Shape ring(Pt centre, double radius, double width);
Shape polygon(std::vector<Pt> points);
// Lines through the points with round caps and joins.
Shape stroke(std::vector<Pt> points, double width, bool closed = false);
// An arc from angle `from` to `to` (degrees, clockwise from 3 o'clock).
Shape arc(Pt centre, double radius, double from, double to, double width);
Shape roundedRect(double x, double y, double w, double h, double radius);
// The outline of a rounded rectangle, `width` wide, inside the given box.
Shape roundedFrame(double x, double y, double w, double h, double radius, double width);
// Every shape of the list.
Shape all(std::vector<Shape> shapes);

// Points along an arc, for polygons with curved sides.
std::vector<Pt> arcPoints(Pt centre, double radius, double from, double to, int steps = 24);

class IconCanvas {
  public:
    IconCanvas(double widthPoints, double heightPoints, double scale);

    void fill(const Shape& shape, Rgba colour);
    // Makes what the shape covers transparent again (cut-outs).
    void clear(const Shape& shape);

    // 8-bit B, G, R, alpha with straight (not premultiplied) colour.
    cv::Mat bgra() const;

  private:
    cv::Mat coverage(const Shape& shape) const;

    cv::Size pixels_;
    double scale_;
    cv::Mat premultiplied_;  // 32-bit float R, G, B, alpha
};

}  // namespace paperon::icons
