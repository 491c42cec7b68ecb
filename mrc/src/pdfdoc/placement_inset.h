// How far inside its rectangle a layer is painted, shared by the page
// assembly that writes the paint and the page decompressor that turns the
// paint back into the rectangle.
//
// Some renderers round the far edge of an image up to the next device pixel,
// so an image ending exactly on a pixel boundary is drawn one pixel larger
// and resampled: text comes out shifted and soft. Painting each layer one
// step of the written number grid inside every edge keeps the image at its
// own pixel count in all of them.
#pragma once

#include <cmath>

namespace mrc::pdfdoc {

// Placement numbers are written with two decimals, in user-space units.
constexpr double kPlacementGridStep = 0.01;

// A layer's painted extent is its rectangle's less one grid step at each edge.
constexpr double kPlacementInset = 2.0 * kPlacementGridStep;

// Whether `dpi` is a whole number of thousandths of a dot per inch, the
// precision page resolutions are kept at, up to the error of reading it back.
inline bool WholeThousandths(double dpi) {
    const double thousandths = dpi * 1000.0;
    return std::fabs(thousandths - std::round(thousandths)) < 1e-9 * (1.0 + thousandths);
}

// Whether the side of a paint from `low` to `high` over `pixels`, at `scale`
// user-space units per inch, is one of ours placed inside its rectangle:
// its ends lie one grid step inside the page's (`page_low`, `page_high`), or
// its extent misses a whole number of thousandths of a dpi by exactly the
// inset. Files written before the inset, and other writers', keep their
// extents.
inline bool PlacedInside(double low, double high, double page_low, double page_high, double pixels,
                         double scale) {
    constexpr double kNear = 1e-6;
    if (std::fabs(low - page_low - kPlacementGridStep) < kNear &&
        std::fabs(page_high - high - kPlacementGridStep) < kNear)
        return true;
    const double extent = high - low;
    return !WholeThousandths(pixels * scale / extent) &&
           WholeThousandths(pixels * scale / (extent + kPlacementInset));
}

// An upright paint matrix of a `width` x `height` image turned back into the
// rectangle it was placed inside of, on each side that shows the inset;
// `page` is the page's box {left, bottom, right, top} in user-space units.
// Other paints stay as they are.
inline void WidenToRectangle(double m[6], const double page[4], double width, double height,
                             double scale) {
    if (m[1] != 0.0 || m[2] != 0.0 || !(m[0] > 0.0) || !(m[3] > 0.0)) return;
    if (PlacedInside(m[4], m[4] + m[0], page[0], page[2], width, scale)) {
        m[4] -= kPlacementGridStep;
        m[0] += kPlacementInset;
    }
    if (PlacedInside(m[5], m[5] + m[3], page[1], page[3], height, scale)) {
        m[5] -= kPlacementGridStep;
        m[3] += kPlacementInset;
    }
}

}  // namespace mrc::pdfdoc
