/*
 * Rectangle and affine transform arithmetic for views and layers. Points are row vectors, so x' =
 * a*x + c*y + tx and y' = b*x + d*y + ty.
 */
#include "platform/ui/Geometry.h"

#include <algorithm>

#include "Bounds.h"

namespace paperon::platform::ui {

Rect Rect::intersection(Rect const& other) const {
    const double x0 = std::max(minX(), other.minX());
    const double y0 = std::max(minY(), other.minY());
    const double x1 = std::min(maxX(), other.maxX());
    const double y1 = std::min(maxY(), other.maxY());
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

// An empty side is skipped, so its origin cannot stretch the result.
Rect Rect::unionWith(Rect const& other) const {
    if (isEmpty()) return other;
    if (other.isEmpty()) return *this;
    const double x0 = std::min(minX(), other.minX());
    const double y0 = std::min(minY(), other.minY());
    return {x0, y0, std::max(maxX(), other.maxX()) - x0, std::max(maxY(), other.maxY()) - y0};
}

Transform Transform::rotation(double radians) {
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    return {c, s, -s, c, 0, 0};
}

// The result applies this transform first and o second; swapping them generally gives another
// transform.
Transform Transform::concat(Transform const& o) const {
    return {a * o.a + b * o.c, a * o.b + b * o.d,          c * o.a + d * o.c,
            c * o.b + d * o.d, tx * o.a + ty * o.c + o.tx, tx * o.b + ty * o.d + o.ty};
}

// A zero determinant has no inverse and yields a default Transform. Scale 2 with tx 10 inverts to
// scale 0.5 with tx -5.
Transform Transform::inverted() const {
    const double det = a * d - b * c;
    if (det == 0) return {};
    return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
}

Rect Transform::apply(Rect const& r) const {
    const Point p[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                        apply(Point{r.maxX(), r.maxY()}), apply(Point{r.minX(), r.maxY()})};
    // A turned rectangle becomes its upright bounding box: a quarter turn takes (0, 0, 10, 4) to
    // (-4, 0, 4, 10).
    return boundsOf(p);
}

}  // namespace paperon::platform::ui
