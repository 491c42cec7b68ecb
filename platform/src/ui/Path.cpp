/*
 * Records drawing commands and turns them into straight-line outlines on demand. polylines is the
 * one place where the commands are interpreted; boundingBox and contains work on its result, so
 * ellipses are approximated there too. Rectangles and ellipses keep their own transform until they
 * are flattened, which lets transformed compose transforms without losing the shape.
 */
#include "platform/ui/Path.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace paperon::platform::ui {

void Path::moveTo(Point p) { elements_.push_back({PathElement::Kind::MoveTo, p, {}, {}}); }
void Path::lineTo(Point p) { elements_.push_back({PathElement::Kind::LineTo, p, {}, {}}); }
void Path::close() { elements_.push_back({PathElement::Kind::Close, {}, {}, {}}); }

void Path::addRect(Rect const& r, Transform const& t) {
    elements_.push_back({PathElement::Kind::Rectangle, {}, r, t});
}

void Path::addEllipse(Rect const& r, Transform const& t) {
    elements_.push_back({PathElement::Kind::Ellipse, {}, r, t});
}

void Path::addLines(std::vector<Point> const& points) {
    for (size_t i = 0; i < points.size(); ++i) i == 0 ? moveTo(points[i]) : lineTo(points[i]);
}

void Path::append(Path const& other) {
    elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
}

namespace {

// Each corner is mapped separately, so a rotated rectangle stays a tilted outline instead of
// growing to its upright box.
Polyline rectOutline(Rect const& r, Transform const& t) {
    return {{t.apply(Point{r.minX(), r.minY()}), t.apply(Point{r.maxX(), r.minY()}),
             t.apply(Point{r.maxX(), r.maxY()}), t.apply(Point{r.minX(), r.maxY()})},
            true};
}

Polyline ellipseOutline(Rect const& r, Transform const& t, int segments) {
    Polyline out{{}, true};
    // At least four points are used, so a low request still encloses an area. With n = 4 they fall
    // at the middle of the right, maxY, left and minY sides.
    const int n = std::max(segments, 4);
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        out.points.push_back(t.apply(Point{r.midX() + r.width() / 2 * std::cos(a),
                                           r.midY() + r.height() / 2 * std::sin(a)}));
    }
    return out;
}

}  // namespace

std::vector<Polyline> Path::polylines(int ellipseSegments) const {
    std::vector<Polyline> out;
    Polyline current;
    Point start;
    // Ends the current outline, if it has points. The reset is needed because a moved-from vector
    // has no promised content and the closed flag would carry over.
    auto flush = [&] {
        if (!current.points.empty()) out.push_back(std::move(current));
        current = {};
    };
    for (const PathElement& e : elements_) {
        switch (e.kind) {
            case PathElement::Kind::MoveTo:
                flush();
                start = e.point;
                current.points.push_back(e.point);
                break;
            case PathElement::Kind::LineTo:
                // After a close the pen is back at the last moveTo point, so a new line has to put
                // that point in first.
                if (current.points.empty()) current.points.push_back(start);
                current.points.push_back(e.point);
                break;
            case PathElement::Kind::Close:
                if (!current.points.empty()) {
                    current.closed = true;
                    flush();
                }
                // the next segment starts where the closed one began
                break;
            case PathElement::Kind::Rectangle:
                // A shape ends the open outline but leaves start alone, so a later lineTo sets off
                // from the last moveTo point.
                flush();
                out.push_back(rectOutline(e.rect, e.transform));
                break;
            case PathElement::Kind::Ellipse:
                flush();
                out.push_back(ellipseOutline(e.rect, e.transform, ellipseSegments));
                break;
        }
    }
    flush();
    return out;
}

Rect Path::boundingBox() const {
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (const Polyline& line : polylines()) {
        for (const Point& p : line.points) {
            // The first point seeds all four limits; starting from 0 would stretch the box to the
            // origin. Points with x from 5 to 8 give x 5 and width 3, and a path without points
            // gives a default Rect.
            if (!any) {
                x0 = x1 = p.x;
                y0 = y1 = p.y;
                any = true;
            }
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
    }
    return any ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{};
}

// Sends a ray from p towards larger x and counts the edges it meets. For a square from (0,0) to
// (10,10) and p (5,5), only the edge at x = 10 counts, giving one crossing and a winding of 1.
bool Path::contains(Point p, bool evenOdd) const {
    int winding = 0;
    int crossings = 0;
    for (const Polyline& line : polylines()) {
        const auto& v = line.points;  // filling closes every outline
        for (size_t i = 0; i < v.size(); ++i) {
            const Point a = v[i];
            const Point b = v[(i + 1) % v.size()];
            // The half-open test counts a vertex shared by two edges once when the outline passes
            // through the ray there. It also skips horizontal edges, so the division below never
            // has a zero divisor.
            if ((a.y <= p.y) == (b.y <= p.y)) continue;
            const double x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (x <= p.x) continue;
            ++crossings;
            winding += b.y > a.y ? 1 : -1;
        }
    }
    return evenOdd ? (crossings % 2) == 1 : winding != 0;
}

Path Path::transformed(Transform const& t) const {
    Path out;
    for (PathElement e : elements_) {
        if (e.kind == PathElement::Kind::MoveTo || e.kind == PathElement::Kind::LineTo) {
            e.point = t.apply(e.point);
        } else if (e.kind != PathElement::Kind::Close) {
            // The element's own transform applies first and t after it, matching what happens to
            // plain points.
            e.transform = e.transform.concat(t);
        }
        out.elements_.push_back(e);
    }
    return out;
}

}  // namespace paperon::platform::ui
