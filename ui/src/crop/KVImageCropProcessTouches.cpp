// The crop screen's touches: which point a finger takes, and the rules a
// corner or an edge follows while it is dragged.
#include <cassert>
#include <cmath>

#include "ui/crop/GeometryConversion.h"
#include "ui/crop/KVImageCropProcessViewController.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;
using Point = ui::Point;

namespace {

const Point kHidden{-1, -1};

float squaredDistance(Point a, Point b) {
    const auto dx = static_cast<float>(a.x - b.x), dy = static_cast<float>(a.y - b.y);
    return dx * dx + dy * dy;
}

// The unit vector from `from` towards `to`; none when the two coincide.
bool unitVector(Point from, Point to, Point& unit) {
    const double dx = to.x - from.x, dy = to.y - from.y;
    const float length = std::sqrt(static_cast<float>(dx * dx + dy * dy));
    if (!(length > 0)) return false;
    unit = {dx / length, dy / length};
    return true;
}

// Whether the edge from `moved` towards `far` still points the way the edge
// from `old` towards `far` did: a corner carried past the far end of its
// neighbouring edge turns that edge round.
bool keepsDirection(Point old, Point moved, Point far, double tolerance) {
    Point before, after;
    if (!unitVector(old, far, before) || !unitVector(moved, far, after)) return false;
    return std::fabs(after.x - before.x) <= tolerance && std::fabs(after.y - before.y) <= tolerance;
}

}  // namespace

std::vector<Point> KVImageCropProcessViewController::corners() const {
    const size_t n = std::min<size_t>(4, points_.size());
    return {points_.begin(), points_.begin() + static_cast<std::ptrdiff_t>(n)};
}

int KVImageCropProcessViewController::indexOfPointAt(Point p) const {
    // Without the overlay the list is not in view coordinates.
    if (!cropLayer_) return -1;
    for (size_t i = 0; i < points_.size(); ++i) {
        if (i >= 4 && points_[i] == kHidden) continue;
        if (squaredDistance(p, points_[i]) < kHitDistanceSquared) return static_cast<int>(i);
    }
    return -1;
}

bool KVImageCropProcessViewController::isInsideView(Point p) const {
    if (!cropView_ || cropView_->image().empty()) return false;
    const Point image = convertPointFromView(*cropView_, p);
    const ui::Size size = cropView_->image().size();
    const double x = std::trunc(image.x), y = std::trunc(image.y);
    return x >= 0 && x <= std::trunc(size.width) && y >= 0 && y <= std::trunc(size.height);
}

void KVImageCropProcessViewController::touchesBegan(const std::vector<ui::Touch>& touches) {
    if (!loupe_ || !loupe_->isHidden() || touches.size() != 1) return;
    const int hit = indexOfPointAt(touches.front().locationInView(cropView_.get()));
    if (hit >= 0) showLoupeAtPoint(points_[static_cast<size_t>(hit)]);
}

void KVImageCropProcessViewController::touchesEnded(const std::vector<ui::Touch>&) {
    if (loupe_) loupe_->setHidden(true);
}

void KVImageCropProcessViewController::panGesture(ui::GestureRecognizer& recognizer) {
    const Point p = recognizer.locationInView(cropView_.get());
    switch (recognizer.state()) {
        case ui::GestureState::Began:
            selectedPoint_ = indexOfPointAt(p);
            break;
        // A cancelled pan (the system took the touch) lets go as an ended
        // one does, or the loupe would stay over the picture.
        case ui::GestureState::Ended:
        case ui::GestureState::Cancelled:
            if (loupe_) loupe_->setHidden(true);
            selectedPoint_ = -1;
            break;
        default:
            break;
    }
    movePoint(p);
}

void KVImageCropProcessViewController::movePoint(Point p) {
    if (!cropLayer_ || selectedPoint_ < 0 || !isInsideView(p)) return;
    if (cornerPointSelected())
        moveCornerPointTo(p);
    else if (handlePointSelected())
        moveHandlePointTo(p);
    updateHandles();
    drawPoints();
    showLoupeAtPoint(selectedPosition());
}

void KVImageCropProcessViewController::moveCornerPointTo(Point p) {
    if (KVCropViewHelper::rectConvexWhenReplacing(selectedPoint_, p, corners()))
        points_[static_cast<size_t>(selectedPoint_)] = p;
}

// The edge moves parallel to itself by the touch's motion across it; its
// corners slide along their neighbouring edges, and the move is refused when
// a corner would leave the picture, run past the far end of its neighbouring
// edge, or leave that edge 50 points long or shorter.
void KVImageCropProcessViewController::moveHandlePointTo(Point t) {
    assert(selectedPoint_ >= 4 && selectedPoint_ < 8 &&
           "_selectedPoint >= 4 && _selectedPoint < 8");
    if (!handlePointSelected() || points_.size() < 8) return;
    const size_t k = static_cast<size_t>(selectedPoint_ - 4);
    const Point a = points_[k], b = points_[(k + 1) % 4];
    const Point previous = points_[(k + 3) % 4], next = points_[(k + 2) % 4];
    const Point h = selectedPosition();

    const double dx = b.x - a.x, dy = b.y - a.y;
    const float len = std::sqrt(static_cast<float>(dx * dx + dy * dy));
    if (!(len > 0)) return;
    const Point moved{h.x + (t.x - h.x) * std::fabs(dy) / len,
                      h.y + (t.y - h.y) * std::fabs(dx) / len};
    const Point along{moved.x + dx, moved.y + dy};

    const auto newA = KVCropViewHelper::intersectionOfLine(moved, along, previous, a);
    const auto newB = KVCropViewHelper::intersectionOfLine(moved, along, next, b);
    if (!newA || !newB) return;
    if (!isInsideView(*newA) || !isInsideView(*newB)) return;
    if (!keepsDirection(a, *newA, previous, kDirectionTolerance) ||
        !keepsDirection(b, *newB, next, kDirectionTolerance))
        return;
    if (squaredDistance(*newA, previous) <= kMinimumEdgeSquared ||
        squaredDistance(*newB, next) <= kMinimumEdgeSquared)
        return;
    points_[k] = *newA;
    points_[(k + 1) % 4] = *newB;
}

void KVImageCropProcessViewController::updateHandles() {
    const std::vector<Point> handles =
        KVCropViewHelper::computeCenterPoints(points_, kHandleMinimumDistance);
    points_.resize(8, kHidden);
    std::copy(handles.begin(), handles.end(), points_.begin() + 4);
}

void KVImageCropProcessViewController::drawPoints() {
    if (cropLayer_) cropLayer_->update(points_);
}

void KVImageCropProcessViewController::showLoupeAtPoint(Point p) {
    if (!loupe_) return;
    loupe_->setHidden(false);
    loupe_->setKVtouchPoint(p);
    loupe_->setNeedsDisplay();
}

// A handle hides once its edge is 100 points or shorter, possibly during its
// own drag; it still moves from where it stood, the edge's midpoint, rather
// than from the hidden marker's (-1, -1).
Point KVImageCropProcessViewController::selectedPosition() const {
    const auto i = static_cast<size_t>(selectedPoint_);
    if (!handlePointSelected() || points_[i] != kHidden) return points_[i];
    const Point a = points_[i - 4], b = points_[(i - 3) % 4];
    return {a.x + (b.x - a.x) * 0.5, a.y + (b.y - a.y) * 0.5};
}

}  // namespace Kelvane::Mobile::UI
