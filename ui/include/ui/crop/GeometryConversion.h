// Points and rectangles between the coordinates of an image view's image
// and the view's own bounds, for every content mode (0 to 12); any other
// mode value leaves points where they are. Main thread only, like the view.
//
// Scale to fill and redraw scale each axis on its own; aspect fit scales by
// the smaller and aspect fill by the larger of the two ratios and centre the
// result; the nine placement modes only offset.
//
// A view without an image (or with an image of zero size) gives every point
// back unchanged; so does a conversion from the view whose scale is zero (a
// view of zero width or height), which has no inverse. Nothing divides by
// zero. Results outside the bounds (a point outside the image, or an image
// larger than the view) are given as computed, negative or not.
#pragma once

#include "platform/ui/ImageView.h"

namespace Kelvane::Mobile::UI {

paperon::platform::ui::Point convertPointFromImage(const paperon::platform::ui::ImageView& view,
                                                   paperon::platform::ui::Point point);
paperon::platform::ui::Point convertPointFromView(const paperon::platform::ui::ImageView& view,
                                                  paperon::platform::ui::Point point);

// The origin and the far corner (maximum x and y) go through the point
// conversion; the result keeps the converted origin and takes the absolute
// differences of the two as its size.
paperon::platform::ui::Rect convertRectFromImage(const paperon::platform::ui::ImageView& view,
                                                 const paperon::platform::ui::Rect& rect);
paperon::platform::ui::Rect convertRectFromView(const paperon::platform::ui::ImageView& view,
                                                const paperon::platform::ui::Rect& rect);

}  // namespace Kelvane::Mobile::UI
