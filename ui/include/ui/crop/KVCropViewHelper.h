// Corner lists of the crop screen between three spaces: normalised (0 to 1
// of the image's width and height), image (the image's own size in points)
// and view (the bounds of the image view that shows the image); and the
// plane rules the screen keeps to: convexity, edge handles, line crossings.
//
// A crop list holds eight view points: corners 0 to 3 (top left, top right,
// bottom right, bottom left) and at 4 + k the handle of edge k, from corner
// k to corner (k + 1) mod 4. A hidden handle is (-1, -1).
//
// Normalised and view space meet through the image size truncated to whole
// numbers. Without an image, or with one less than a point wide or high, a
// point comes back unchanged in both directions. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/ImageView.h"

namespace Kelvane::Mobile::UI {

class KVCropViewHelper {
  public:
    using Point = paperon::platform::ui::Point;
    using ImageView = paperon::platform::ui::ImageView;

    // The view is held weakly; once it is gone, points come back unchanged.
    explicit KVCropViewHelper(const std::shared_ptr<ImageView>& cropView) : cropView_(cropView) {}

    std::shared_ptr<ImageView> cropView() const { return cropView_.lock(); }
    void setCropView(const std::shared_ptr<ImageView>& view) { cropView_ = view; }

    // Each normalised point, in order, to view coordinates: as many as given.
    std::vector<Point> transformPointsToViewSpace(const std::vector<Point>& points) const;
    // The first four view points to normalised coordinates; handles beyond
    // them are dropped. REQUIRES: at least four points (missing ones read
    // as (0, 0)).
    std::vector<Point> transformPointsToImageSpace(const std::vector<Point>& points) const;
    // (0, 0), (1, 0), (1, 1), (0, 1): the image's corners, normalised.
    std::vector<Point> createPointsAtImageCorners() const;

    // For every i, the cross value of points i, i + 1, i + 2 (mod n),
    // computed in double and rounded to float; all must share the class of
    // the first (positive, or zero-or-negative), so collinear points count
    // as turning one way. An empty list is convex.
    static bool isConvex(const std::vector<Point>& points);
    // Whether the list would be convex with the entry at index replaced by
    // point; the list itself is not changed. An index outside the list
    // answers false: there is no such entry to replace.
    static bool rectConvexWhenReplacing(int index, Point point, const std::vector<Point>& points);
    // The four edge handles of the first four corners: the midpoint of edge k
    // when its float squared distance from corner k is strictly above the
    // minimum distance squared, else (-1, -1). With fewer than four corners
    // every handle is hidden.
    static std::vector<Point> computeCenterPoints(const std::vector<Point>& points,
                                                  double minimumDistance);
    // Where the infinite line through p1 and p2 meets the one through p3 and
    // p4; empty only when the determinant is exactly zero (parallel lines, a
    // line given twice, or a line given by one point twice).
    static std::optional<Point> intersectionOfLine(Point p1, Point p2, Point p3, Point p4);

  private:
    // Image size truncated to whole points; empty without a usable image.
    std::optional<paperon::platform::ui::Size> wholeImageSize(const ImageView& view) const;

    std::weak_ptr<ImageView> cropView_;
};

}  // namespace Kelvane::Mobile::UI
