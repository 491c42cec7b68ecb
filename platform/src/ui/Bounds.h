// The upright box around a shape's four corners, for transforms and view
// conversions that may rotate a rectangle.
#pragma once

#include <algorithm>

#include "platform/ui/Geometry.h"

namespace paperon::platform::ui {

inline Rect boundsOf(const Point (&corners)[4]) {
    double x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
    for (const Point& q : corners) {
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace paperon::platform::ui
