// Plain values of the view kit: points, sizes, rectangles, insets, affine
// transforms and colours. Coordinates are in points, y grows downwards.
#pragma once

#include <cmath>

#include "platform/Geometry.h"

namespace paperon::platform::ui {

using Point = paperon::platform::CGPoint;

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(Size const&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    Rect(Point o, Size s) : origin(o), size(s) {}
    bool operator==(Rect const&) const = default;

    // Edges of the rectangle standardised to a non-negative size.
    double minX() const { return size.width < 0 ? origin.x + size.width : origin.x; }
    double minY() const { return size.height < 0 ? origin.y + size.height : origin.y; }
    double maxX() const { return minX() + std::fabs(size.width); }
    double maxY() const { return minY() + std::fabs(size.height); }
    double midX() const { return (minX() + maxX()) / 2; }
    double midY() const { return (minY() + maxY()) / 2; }
    double width() const { return std::fabs(size.width); }
    double height() const { return std::fabs(size.height); }
    Point center() const { return {midX(), midY()}; }
    bool isEmpty() const { return size.width == 0 || size.height == 0; }

    // Edges inclusive at the minimum, exclusive at the maximum, as hit tests want.
    bool contains(Point p) const {
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    Rect insetBy(double dx, double dy) const {
        return {minX() + dx, minY() + dy, width() - 2 * dx, height() - 2 * dy};
    }
    Rect offsetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width, size.height};
    }
    // The overlap; an all-zero rectangle when there is none.
    Rect intersection(Rect const& other) const;
    Rect unionWith(Rect const& other) const;
};

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(EdgeInsets const&) const = default;
    Rect inset(Rect const& r) const {
        return {r.minX() + left, r.minY() + top, r.width() - left - right,
                r.height() - top - bottom};
    }
};

// x' = a*x + c*y + tx, y' = b*x + d*y + ty (the platform's row-vector convention).
struct Transform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(Transform const&) const = default;

    static Transform identity() { return {}; }
    static Transform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Transform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // Positive angles turn clockwise on screen (y down).
    static Transform rotation(double radians);

    bool isIdentity() const { return *this == Transform{}; }
    // This transform applied first, then other.
    Transform concat(Transform const& other) const;
    // The identity when the transform is not invertible.
    Transform inverted() const;
    bool invertible() const { return a * d - b * c != 0; }
    Transform translated(double x, double y) const { return translation(x, y).concat(*this); }
    Transform scaled(double sx, double sy) const { return scale(sx, sy).concat(*this); }
    Transform rotated(double radians) const { return rotation(radians).concat(*this); }

    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    Size apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }
    // The bounding box of the transformed rectangle.
    Rect apply(Rect const& r) const;
};

struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;
    bool operator==(Color const&) const = default;

    static Color rgba(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
    static Color white(double w, double a = 1) { return {w, w, w, a}; }
    static Color clear() { return {}; }
    static Color black() { return {0, 0, 0, 1}; }
    Color withAlpha(double a) const { return {red, green, blue, a}; }
};

}  // namespace paperon::platform::ui
