// Drag-to-reorder for a collection laid out in a flow: a long press on an
// item the data source lets move lifts a copy of its cell that follows the
// finger (long press or pan); the cell left behind is drawn at the alpha the
// delegate gives. Whenever the finger enters another item's place and the
// data source allows that index, the cells move there at once and the data
// source hears moveItem(from, to) for that one step, so a drag over three
// places is reported as three steps in order. Lifting or cancelling ends the
// drag (steps already made stay) and the delegate hears it. While the
// finger stays within kScrollTriggerInset of the grid's visible top or bottom
// edge the grid scrolls that way on the application's clock, carrying the
// finger's place with it. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/ui/CollectionView.h"
#include "platform/ui/GestureRecognizer.h"

namespace paperon::platform::ui {

class ReorderableLayoutDataSource : public CollectionViewDataSource {
  public:
    // Whether the dragged item may take the place of `to`.
    virtual bool canMoveItemTo(CollectionView&, IndexPath /*from*/, IndexPath /*to*/) {
        return true;
    }
};

class ReorderableLayoutDelegate : public CollectionViewDelegate {
  public:
    // Alpha of the cell left behind while its copy is dragged (clamped to
    // 0..1); nullopt leaves it hidden (alpha 0).
    virtual std::optional<double> alphaForDraggedItem(CollectionView&, IndexPath) {
        return std::nullopt;
    }
    virtual void willBeginDraggingItem(CollectionView&, IndexPath) {}
    // The item's index when the finger was lifted.
    virtual void didEndDraggingItem(CollectionView&, IndexPath) {}
};

class ReorderableFlowLayout : public FlowLayout {
  public:
    static constexpr const char* kCopyIdentifier = "reorder.dragged.copy";
    static constexpr double kScrollTriggerInset = 50;  // points
    static constexpr double kScrollSpeed = 300;        // points per second
    static constexpr int64_t kScrollTickMs = 16;

    ReorderableFlowLayout() : self_(std::make_shared<ReorderableFlowLayout*>(this)) {}
    ReorderableFlowLayout(const ReorderableFlowLayout&) = delete;
    ReorderableFlowLayout& operator=(const ReorderableFlowLayout&) = delete;

    // Makes the two the grid's own delegate and data source and puts the
    // long-press and pan recognisers on it. The layout keeps them weakly.
    void install(CollectionView& grid, const std::shared_ptr<ReorderableLayoutDelegate>& delegate,
                 const std::shared_ptr<ReorderableLayoutDataSource>& dataSource);

    // Flow placement and the recognisers on the grid (once).
    void prepare(CollectionView& view) override;

    LongPressGestureRecognizer* longPressGestureRecognizer() const { return longPress_.get(); }
    PanGestureRecognizer* panGestureRecognizer() const { return pan_.get(); }
    // The item being dragged, at its current index.
    std::optional<IndexPath> draggedItem() const { return dragged_; }
    View* draggedCopy() const { return copy_.get(); }
    // The alpha the dragged item's cell is drawn with (1 for other items).
    double alphaForItem(IndexPath ip) const;

  protected:
    // Also used by subclasses that place items themselves.
    CollectionView* grid() const { return grid_; }

  private:
    void attach(CollectionView& grid);
    void onLongPress(GestureRecognizer& g);
    void onPan(GestureRecognizer& g);
    bool beginDrag(Point p);
    void follow(Point p);
    void endDrag();
    void updateScrolling(Point p);
    void scrollTick();

    CollectionView* grid_ = nullptr;
    std::weak_ptr<ReorderableLayoutDelegate> delegate_;
    std::weak_ptr<ReorderableLayoutDataSource> dataSource_;
    std::shared_ptr<LongPressGestureRecognizer> longPress_;
    std::shared_ptr<PanGestureRecognizer> pan_;
    std::optional<IndexPath> dragged_;
    double draggedAlpha_ = 0;
    std::shared_ptr<View> copy_;
    Point grabOffset_;         // from the finger to the copy's origin
    Point finger_;             // in the grid's content
    int scrollDirection_ = 0;  // -1 up, 1 down
    bool scrollTickPending_ = false;
    int64_t lastScrollMs_ = 0;  // when the grid last scrolled (or started to)
    // The recognisers' actions reach the layout through this, so that a
    // layout replaced on the grid is no longer called.
    std::shared_ptr<ReorderableFlowLayout*> self_;
};

}  // namespace paperon::platform::ui
