/*
 * Lets a user lift a grid cell with a long press and carry it to another place, scrolling the grid
 * when the finger nears its top or bottom. install() and prepare() both lead to attach(), which
 * hooks two recognizers onto the grid. The long press starts and ends a drag, and both recognizers
 * feed finger positions to follow(), which moves the floating copy, shifts the cells and arms the
 * scroll timer. dragged_ ties these steps together: it holds the lifted cell's current index path
 * and is empty when no drag runs.
 */
#include "platform/ui/ReorderableLayout.h"

#include <algorithm>

#include "platform/ui/Application.h"

namespace paperon::platform::ui {

void ReorderableFlowLayout::install(
    CollectionView& grid, const std::shared_ptr<ReorderableLayoutDelegate>& delegate,
    const std::shared_ptr<ReorderableLayoutDataSource>& dataSource) {
    requireMainThread("ReorderableFlowLayout::install");
    delegate_ = delegate;
    dataSource_ = dataSource;
    grid.setDelegate(delegate);
    grid.setDataSource(dataSource);
    attach(grid);
}

void ReorderableFlowLayout::prepare(CollectionView& view) {
    attach(view);
    FlowLayout::prepare(view);
}

void ReorderableFlowLayout::attach(CollectionView& grid) {
    // A repeat call for the same grid stops here, so prepare() can run many times without adding a
    // second pair of recognizers.
    if (grid_ == &grid && longPress_) return;
    if (grid_ && grid_ != &grid) {
        grid_->removeGestureRecognizer(longPress_.get());
        grid_->removeGestureRecognizer(pan_.get());
    }
    grid_ = &grid;
    // The handlers hold only a weak reference, so a gesture that arrives after the layout is gone
    // finds lock() empty and does nothing.
    std::weak_ptr<ReorderableFlowLayout*> weak = self_;
    longPress_ = std::make_shared<LongPressGestureRecognizer>();
    longPress_->addTarget([weak](GestureRecognizer& g) {
        if (auto self = weak.lock()) (*self)->onLongPress(g);
    });
    pan_ = std::make_shared<PanGestureRecognizer>();
    pan_->addTarget([weak](GestureRecognizer& g) {
        if (auto self = weak.lock()) (*self)->onPan(g);
    });
    grid.addGestureRecognizer(longPress_);
    grid.addGestureRecognizer(pan_);
}

double ReorderableFlowLayout::alphaForItem(IndexPath ip) const {
    return dragged_ && *dragged_ == ip ? draggedAlpha_ : 1.0;
}

void ReorderableFlowLayout::onLongPress(GestureRecognizer& g) {
    const Point p = g.locationInView(grid_);
    switch (g.state()) {
        case GestureState::Began:
            beginDrag(p);
            break;
        case GestureState::Changed:
            follow(p);
            break;
        // Cancelling does not undo anything: follow() has already committed each step, so the cell
        // stays where it last moved.
        case GestureState::Ended:
        case GestureState::Cancelled:
        case GestureState::Failed:
            endDrag();
            break;
        default:
            break;
    }
}

void ReorderableFlowLayout::onPan(GestureRecognizer& g) {
    // A pan only carries a copy the long press has lifted; its end leaves
    // the ending to the long press that is still held.
    if (!dragged_) return;
    if (g.state() == GestureState::Began || g.state() == GestureState::Changed)
        follow(g.locationInView(grid_));
}

bool ReorderableFlowLayout::beginDrag(Point p) {
    if (!grid_ || dragged_) return false;
    const auto at = grid_->indexPathForItemAt(p);
    auto source = dataSource_.lock();
    if (!at || !source || !source->canMoveItem(*grid_, *at)) return false;
    CollectionViewCell* cell = grid_->cellForItem(*at);
    if (!cell) return false;
    auto delegate = delegate_.lock();
    // The delegate hears of the drag before dragged_ is set, so alphaForItem() still gives 1.0
    // during this call.
    if (delegate) delegate->willBeginDraggingItem(*grid_, *at);
    dragged_ = at;
    const auto asked = delegate ? delegate->alphaForDraggedItem(*grid_, *at) : std::nullopt;
    // Without a delegate or an answer the alpha is 0, which hides the cell and leaves only the
    // copy in view. An answer of 1.5 is cut to 1.
    draggedAlpha_ = std::clamp(asked.value_or(0.0), 0.0, 1.0);
    cell->setAlpha(draggedAlpha_);
    copy_ = std::make_shared<View>(cell->frame());
    copy_->setAccessibilityIdentifier(kCopyIdentifier);
    copy_->setBackgroundColor(cell->backgroundColor());
    // The copy lies under the finger, so it must not take touches meant for the grid.
    copy_->setUserInteractionEnabled(false);
    grid_->addSubview(copy_);
    // A cell at x 100 grabbed at x 130 gives -30. follow() adds this back, so the copy does not
    // jump to put its corner under the finger.
    grabOffset_ = {cell->frame().origin.x - p.x, cell->frame().origin.y - p.y};
    return true;
}

void ReorderableFlowLayout::follow(Point p) {
    if (!grid_ || !dragged_ || !copy_) return;
    finger_ = p;
    updateScrolling(p);
    Rect r = copy_->frame();
    r.origin = {p.x + grabOffset_.x, p.y + grabOffset_.y};
    copy_->setFrame(r);
    const auto at = grid_->indexPathForItemAt(p);
    auto source = dataSource_.lock();
    // The copy has already moved by now, so it keeps following the finger even over places where
    // the cell may not go.
    if (!at || *at == *dragged_ || !source || !source->canMoveItemTo(*grid_, *dragged_, *at))
        return;
    // One step at a time through the grid's own reordering: the cells move,
    // then the data source hears moveItem(from, to).
    const IndexPath from = *dragged_;
    if (!grid_->beginInteractiveMovement(from)) return;
    grid_->updateInteractiveMovementTarget(p);
    if (!grid_->endInteractiveMovement()) return;
    // dragged_ changes only once the grid has accepted the move; after a refusal it still names
    // the old place.
    dragged_ = *at;
    if (CollectionViewCell* cell = grid_->cellForItem(*dragged_)) cell->setAlpha(draggedAlpha_);
}

void ReorderableFlowLayout::updateScrolling(Point p) {
    const Rect visible = grid_->bounds();
    // The furthest offset the content allows. Content 500 high in a view of 800 gives 0, so such a
    // grid does not scroll.
    const double most = std::max(0.0, grid_->contentSize().height - visible.height());
    scrollDirection_ = 0;
    if (p.y < visible.minY() + kScrollTriggerInset && visible.minY() > 0) {
        scrollDirection_ = -1;
    } else if (p.y > visible.maxY() - kScrollTriggerInset && visible.minY() < most) {
        scrollDirection_ = 1;
    }
    // follow() runs for each finger movement, so the pending flag keeps it from queuing a tick
    // every time.
    if (scrollDirection_ == 0 || scrollTickPending_ || !Application::installed()) return;
    scrollTickPending_ = true;
    lastScrollMs_ = Application::shared().clock().nowMs();
    std::weak_ptr<ReorderableFlowLayout*> weak = self_;
    Application::shared().mainQueue().postAfter(kScrollTickMs, [weak] {
        if (auto self = weak.lock()) (*self)->scrollTick();
    });
}

void ReorderableFlowLayout::scrollTick() {
    // Cleared first, because the follow() call at the end books the next tick through
    // updateScrolling(), which skips booking while the flag is set.
    scrollTickPending_ = false;
    if (!grid_ || !dragged_ || scrollDirection_ == 0) return;
    const Point offset = grid_->contentOffset();
    const double most = std::max(0.0, grid_->contentSize().height - grid_->bounds().height());
    // The distance goes by the time that passed, however late the tick.
    const int64_t now = Application::shared().clock().nowMs();
    const double step = kScrollSpeed * static_cast<double>(now - lastScrollMs_) / 1000.0;
    const double y = std::clamp(offset.y + scrollDirection_ * step, 0.0, most);
    const double moved = y - offset.y;
    // No distance left, as at either end of the content, stops the ticking. The next finger
    // movement can start it again.
    if (moved == 0) {
        scrollDirection_ = 0;
        return;
    }
    grid_->setContentOffset({offset.x, y});
    lastScrollMs_ = now;
    // The finger stays where it is on the screen, so over the content it moved.
    follow({finger_.x, finger_.y + moved});
}

void ReorderableFlowLayout::endDrag() {
    if (!dragged_) return;
    scrollDirection_ = 0;
    const IndexPath at = *dragged_;
    // Emptied before the delegate is told, so alphaForItem() already gives 1.0 by then, and a tick
    // still waiting finds no drag and stops.
    dragged_.reset();
    if (copy_) copy_->removeFromSuperview();
    copy_.reset();
    if (!grid_) return;
    if (CollectionViewCell* cell = grid_->cellForItem(at)) cell->setAlpha(1.0);
    if (auto delegate = delegate_.lock()) delegate->didEndDraggingItem(*grid_, at);
}

}  // namespace paperon::platform::ui
