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

// Whether an end of a paint lying `inside` user-space units within the
// page's is one of ours: one grid step, give or take the rounding of a page
// box written with more decimals than the placement.
inline bool InsetFromPage(double inside) {
    return inside > 0.5 * kPlacementGridStep + 1e-9 && inside < 1.5 * kPlacementGridStep + 1e-9;
}

// Whether a side of `pixels` painted over `extent` user-space units, at
// `scale` units per inch, is one of ours placed inside a rectangle within
// the page: its extent misses a whole number of thousandths of a dpi by
// exactly the inset.
inline bool InsetByResolution(double pixels, double extent, double scale) {
    return !WholeThousandths(pixels * scale / extent) &&
           WholeThousandths(pixels * scale / (extent + kPlacementInset));
}

// One side of a paint, its `origin` and `extent` entries, turned back into
// the rectangle it was placed inside of: the page's side from `page_low` to
// `page_high`, or its own widened by the inset. Files written before the
// inset, and other writers', keep their sides.
inline void WidenSide(double* origin, double* extent, double page_low, double page_high,
                      double pixels, double scale) {
    if (InsetFromPage(*origin - page_low) && InsetFromPage(page_high - (*origin + *extent))) {
        *origin = page_low;
        *extent = page_high - page_low;
    } else if (InsetByResolution(pixels, *extent, scale)) {
        *origin -= kPlacementGridStep;
        *extent += kPlacementInset;
    }
}

// An upright paint matrix of a `width` x `height` image turned back into the
// rectangle it was placed inside of; `page` is the page's box {left, bottom,
// right, top} in user-space units. Other paints stay as they are.
inline void WidenToRectangle(double m[6], const double page[4], double width, double height,
                             double scale) {
    if (m[1] != 0.0 || m[2] != 0.0 || !(m[0] > 0.0) || !(m[3] > 0.0)) return;
    WidenSide(&m[4], &m[0], page[0], page[2], width, scale);
    WidenSide(&m[5], &m[3], page[1], page[3], height, scale);
}

}  // namespace mrc::pdfdoc
