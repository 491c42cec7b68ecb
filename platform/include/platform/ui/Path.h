// A drawing path of primitives: straight lines, rectangles and ellipses, each
// rectangle or ellipse with an optional transform. Kept as the calls made, so
// tests can compare what a screen built; polylines() gives the geometry.
#pragma once

#include <vector>

#include "platform/ui/Geometry.h"

namespace paperon::platform::ui {

struct PathElement {
    enum class Kind { MoveTo, LineTo, Close, Rectangle, Ellipse };
    Kind kind = Kind::MoveTo;
    Point point;          // MoveTo, LineTo
    Rect rect;            // Rectangle, Ellipse (before the transform)
    Transform transform;  // Rectangle, Ellipse
    bool operator==(PathElement const&) const = default;
};

// One outline of a path: its points in drawing order and whether it closes.
struct Polyline {
    std::vector<Point> points;
    bool closed = false;
    bool operator==(Polyline const&) const = default;
};

class Path {
  public:
    // A lineTo or close with no current point starts at (0, 0), as the
    // platform does after a close.
    void moveTo(Point p);
    void lineTo(Point p);
    void close();
    void addRect(Rect const& r, Transform const& t = {});
    void addEllipse(Rect const& r, Transform const& t = {});
    // A moveTo to the first point and lines to the others.
    void addLines(std::vector<Point> const& points);
    void append(Path const& other);

    bool empty() const { return elements_.empty(); }
    const std::vector<PathElement>& elements() const { return elements_; }
    // Every subpath as an outline; an ellipse becomes `ellipseSegments`
    // points starting at its rightmost point (before the transform).
    std::vector<Polyline> polylines(int ellipseSegments = 64) const;
    // The bounding box of the outlines; all zero for an empty path.
    Rect boundingBox() const;
    // Whether p is inside the filled area (non-zero winding or even-odd).
    bool contains(Point p, bool evenOdd = false) const;
    Path transformed(Transform const& t) const;

    bool operator==(Path const&) const = default;

  private:
    std::vector<PathElement> elements_;
};

}  // namespace paperon::platform::ui
