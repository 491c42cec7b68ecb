/*
 * Shows a data source's items as cells placed by a layout, and handles selection and interactive
 * reordering. reloadData fetches the cells into cells_, indexed by section and row; relayout then
 * has the layout prepare its frames and copies them to the cells. Index paths are positions in
 * cells_, so a reload or a finished move clears the selection instead of translating it. Taps go
 * through tapItem, which consults the delegate, while selectItem and deselectItem change state
 * silently. A move runs from begin through target updates to end or cancel, and the cells change
 * order at the end.
 */
#include "platform/ui/CollectionView.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "platform/ui/Application.h"

namespace paperon::platform::ui {

void FlowLayout::prepare(CollectionView& view) {
    frames_.clear();
    const bool vertical = scrollDirection == Direction::Vertical;
    const Size box = view.bounds().size;
    auto d = view.delegate();
    // Along = the direction items run in a line; across = the scrolling direction.
    double across = vertical ? sectionInset.top : sectionInset.left;
    double widest = 0;
    // Moves a placed item along its line; its position in the scrolling direction stays.
    auto shift = [&](IndexPath ip, double by) {
        Rect& r = frames_[ip];
        r = vertical ? Rect{r.minX() + by, r.minY(), r.width(), r.height()}
                     : Rect{r.minX(), r.minY() + by, r.width(), r.height()};
    };
    for (int s = 0; s < view.numberOfSections(); ++s) {
        const double start = vertical ? sectionInset.left : sectionInset.top;
        const double limit =
            vertical ? box.width - sectionInset.right : box.height - sectionInset.bottom;
        double along = start;
        double lineDepth = 0;
        // A full line spreads its spare room over its gaps, as the platform's
        // flow layout does; the last line keeps the columns of the one above.
        std::vector<IndexPath> line;
        double spread = 0;
        auto justify = [&](double extraPerGap) {
            for (size_t k = 0; k < line.size(); ++k) shift(line[k], extraPerGap * k);
        };
        for (int i = 0; i < view.numberOfItems(s); ++i) {
            const Size size = (d ? d->sizeForItem(view, {s, i}) : std::nullopt).value_or(itemSize);
            const double len = vertical ? size.width : size.height;
            const double depth = vertical ? size.height : size.width;
            // The first item of a line is placed even if it is too long for the box; breaking
            // there would leave an empty line above it.
            if (along > start && along + len > limit) {
                const double used = along - minimumInteritemSpacing;
                // Width 340, items 100 wide, spacing 10, no insets: three items use 320, so each
                // of the two gaps grows by 10 and the items start at 0, 120 and 240.
                spread =
                    line.size() > 1 ? (limit - used) / static_cast<double>(line.size() - 1) : 0;
                justify(spread);
                line.clear();
                across += lineDepth + minimumLineSpacing;
                along = start;
                lineDepth = 0;
            }
            frames_[{s, i}] = vertical ? Rect{along, across, size.width, size.height}
                                       : Rect{across, along, size.width, size.height};
            line.push_back({s, i});
            // Taken before the spreading, which ends at the limit at most, so content grows wider
            // than the box through an item too long for its line.
            widest = std::max(widest, along + len);
            along += len + minimumInteritemSpacing;
            lineDepth = std::max(lineDepth, depth);
        }
        // The last line takes over the previous spread if it still fits. In the example above, two
        // leftover items end at 220, within 340, and start at 0 and 120. A section with a single
        // line has spread 0 and stays packed.
        if (line.size() > 1 &&
            along - minimumInteritemSpacing + spread * static_cast<double>(line.size() - 1) <=
                limit)
            justify(spread);
        across += lineDepth;
        // Between sections the closing inset of one and the opening inset of the next add up. With
        // insets of 8 and two sections of one 50-deep line each, the total is 8 + 50 + 16 + 50 + 8
        // = 132.
        if (s + 1 < view.numberOfSections()) {
            across += (vertical ? sectionInset.bottom + sectionInset.top
                                : sectionInset.right + sectionInset.left);
        }
    }
    across += vertical ? sectionInset.bottom : sectionInset.right;
    widest += vertical ? sectionInset.right : sectionInset.bottom;
    content_ = vertical ? Size{std::max(widest, box.width), across}
                        : Size{across, std::max(widest, box.height)};
}

// Answers from the last prepare; a path that was not laid out then gets an empty rectangle.
Rect FlowLayout::frameFor(CollectionView&, IndexPath ip) {
    auto it = frames_.find(ip);
    return it == frames_.end() ? Rect{} : it->second;
}

CollectionView::CollectionView(Rect const& frame, std::shared_ptr<CollectionViewLayout> layout)
    : ScrollView(frame), layout_(layout ? std::move(layout) : std::make_shared<FlowLayout>()) {}

void CollectionView::setDelegate(std::weak_ptr<CollectionViewDelegate> d) {
    // The same delegate also serves the scroll view base, so it is copied here before being moved
    // on.
    delegate_ = d;
    setScrollDelegate(std::move(d));
}

void CollectionView::setLayout(std::shared_ptr<CollectionViewLayout> layout) {
    requireMainThread("CollectionView::setLayout");
    if (!layout) return;
    layout_ = std::move(layout);
    relayout();
}

void CollectionView::registerCell(const std::string& identifier,
                                  std::function<std::shared_ptr<CollectionViewCell>()> factory) {
    requireMainThread("CollectionView::registerCell");
    factories_[identifier] = std::move(factory);
}

std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCell(
    const std::string& identifier) {
    requireMainThread("CollectionView::dequeueReusableCell");
    auto it = factories_.find(identifier);
    // Each call builds a new cell from the factory, with no pool of old ones. An unregistered
    // identifier or an empty factory gives null.
    return it == factories_.end() || !it->second ? nullptr : it->second();
}

void CollectionView::reloadData() {
    requireMainThread("CollectionView::reloadData");
    // Holds the view alive while the data source and subview changes run code outside this class.
    auto self = shared_from_this();
    for (auto& section : cells_) {
        for (auto& c : section) c->removeFromSuperview();
    }
    cells_.clear();
    selected_.clear();
    // A move in progress names a position among the cells just dropped, so it ends too.
    moving_.reset();
    auto source = dataSource_.lock();
    if (source) {
        const int sections = std::max(source->numberOfSections(*this), 0);
        for (int s = 0; s < sections; ++s) {
            std::vector<std::shared_ptr<CollectionViewCell>> row;
            const int items = std::max(source->numberOfItems(*this, s), 0);
            for (int i = 0; i < items; ++i) {
                auto cell = source->cellForItem(*this, {s, i});
                // A null from dequeueReusableCell that the data source passes on ends here; the
                // loops elsewhere dereference stored cells unchecked.
                if (!cell) throw std::logic_error("CollectionView: the data source gave no cell");
                row.push_back(cell);
            }
            cells_.push_back(std::move(row));
        }
    }
    for (auto& section : cells_) {
        for (auto& c : section) addSubview(c);
    }
    relayout();
}

void CollectionView::relayout() {
    requireMainThread("CollectionView::relayout");
    // The layout must be prepared before frames are asked for, and cells_ must be complete by
    // then, because the flow layout counts items through this view.
    layout_->prepare(*this);
    for (int s = 0; s < numberOfSections(); ++s) {
        for (int i = 0; i < numberOfItems(s); ++i) {
            CollectionViewCell* c = cellForItem({s, i});
            c->setFrame(layout_->frameFor(*this, {s, i}));
            c->layoutIfNeeded();
        }
    }
    setContentSize(layout_->contentSize(*this));
}

int CollectionView::numberOfItems(int section) const {
    if (section < 0 || section >= numberOfSections()) return 0;
    return static_cast<int>(cells_[static_cast<size_t>(section)].size());
}

CollectionViewCell* CollectionView::cellForItem(IndexPath ip) const {
    if (ip.row < 0 || ip.row >= numberOfItems(ip.section)) return nullptr;
    return cells_[static_cast<size_t>(ip.section)][static_cast<size_t>(ip.row)].get();
}

// Counts all cells as visible, on screen or not; endInteractiveMovement relies on this to reset
// every cell. The pointers are borrowed from cells_.
std::vector<CollectionViewCell*> CollectionView::visibleCells() const {
    std::vector<CollectionViewCell*> out;
    for (auto const& section : cells_) {
        for (auto const& c : section) out.push_back(c.get());
    }
    return out;
}

std::optional<IndexPath> CollectionView::indexPathForCell(const View* cell) const {
    for (int s = 0; s < numberOfSections(); ++s) {
        for (int i = 0; i < numberOfItems(s); ++i) {
            if (cellForItem({s, i}) == cell) return IndexPath{s, i};
        }
    }
    return std::nullopt;
}

// The point is compared with cell frames, so it must be in this view's content coordinates. A
// point in a gap gives nothing; where cells overlap, the lowest path wins.
std::optional<IndexPath> CollectionView::indexPathForItemAt(Point p) const {
    for (int s = 0; s < numberOfSections(); ++s) {
        for (int i = 0; i < numberOfItems(s); ++i) {
            if (cellForItem({s, i})->frame().contains(p)) return IndexPath{s, i};
        }
    }
    return std::nullopt;
}

// Selects without asking or telling the delegate. A path with no cell is ignored and leaves the
// current selection alone.
void CollectionView::selectItem(IndexPath ip) {
    requireMainThread("CollectionView::selectItem");
    CollectionViewCell* cell = cellForItem(ip);
    if (!cell) return;
    if (!allowsMultipleSelection) {
        for (const IndexPath& old : selected_) {
            if (auto* c = cellForItem(old)) c->setSelected(false);
        }
        selected_.clear();
    }
    // Selecting an item twice in multiple mode must not list it twice.
    if (std::find(selected_.begin(), selected_.end(), ip) == selected_.end())
        selected_.push_back(ip);
    cell->setSelected(true);
}

void CollectionView::deselectItem(IndexPath ip) {
    requireMainThread("CollectionView::deselectItem");
    std::erase(selected_, ip);
    if (auto* c = cellForItem(ip)) c->setSelected(false);
}

std::vector<IndexPath> CollectionView::indexPathsForSelectedItems() const {
    // selected_ keeps the order of selection; callers get a sorted copy.
    std::vector<IndexPath> out = selected_;
    std::sort(out.begin(), out.end());
    return out;
}

bool CollectionView::touchable() const {
    // A hidden, disabled or nearly transparent ancestor blocks touches as well, so the whole chain
    // is walked.
    for (const View* v = this; v; v = v->superview()) {
        if (v->isHidden() || !v->isUserInteractionEnabled() || v->alpha() < 0.01) return false;
    }
    return true;
}

bool CollectionView::tapItem(IndexPath ip) {
    requireMainThread("CollectionView::tapItem");
    if (!cellForItem(ip) || !allowsSelection || !touchable()) return false;
    auto self = shared_from_this();
    auto d = delegate();
    const bool wasSelected = std::find(selected_.begin(), selected_.end(), ip) != selected_.end();
    if (allowsMultipleSelection && wasSelected) {
        deselectItem(ip);
        if (d) d->didDeselectItem(*this, ip);
        return true;
    }
    // True means the tap was taken, not that the item got selected; a refusal by the delegate
    // still counts.
    if (d && !d->shouldSelectItem(*this, ip)) return true;
    if (!allowsMultipleSelection) {
        // A copy, since deselectItem erases from selected_ during the loop. The tapped item is
        // skipped, so tapping a selected item again reports no deselection but does report a
        // selection.
        const auto previous = selected_;
        for (const IndexPath& old : previous) {
            if (old == ip) continue;
            deselectItem(old);
            if (d) d->didDeselectItem(*this, old);
        }
    }
    selectItem(ip);
    if (d) d->didSelectItem(*this, ip);
    return true;
}

bool CollectionView::beginInteractiveMovement(IndexPath ip) {
    requireMainThread("CollectionView::beginInteractiveMovement");
    auto source = dataSource_.lock();
    // One move at a time, and the data source must allow it. The target starts at the origin, so
    // ending without an update changes no order.
    if (moving_ || !source || !cellForItem(ip) || !source->canMoveItem(*this, ip)) return false;
    moving_ = ip;
    movingTarget_ = ip;
    return true;
}

void CollectionView::updateInteractiveMovementTarget(Point p) {
    requireMainThread("CollectionView::updateInteractiveMovementTarget");
    if (!moving_) return;
    // Over a gap the last item hit remains the target.
    if (auto at = indexPathForItemAt(p)) movingTarget_ = at;
}

bool CollectionView::endInteractiveMovement() {
    requireMainThread("CollectionView::endInteractiveMovement");
    if (!moving_) return false;
    const IndexPath from = *moving_, to = *movingTarget_;
    moving_.reset();
    movingTarget_.reset();
    auto source = dataSource_.lock();
    if (!source) return false;
    auto& fromCells = cells_[static_cast<size_t>(from.section)];
    auto cell = fromCells[static_cast<size_t>(from.row)];
    // Removing before inserting makes the target row the final position: in A B C D, moving row 0
    // to row 2 gives B C A D.
    fromCells.erase(fromCells.begin() + from.row);
    auto& toCells = cells_[static_cast<size_t>(to.section)];
    toCells.insert(
        toCells.begin() + std::min<ptrdiff_t>(to.row, static_cast<ptrdiff_t>(toCells.size())),
        cell);
    // The stored paths may now point at other cells, so selection is dropped without telling the
    // delegate.
    selected_.clear();
    for (auto* c : visibleCells()) c->setSelected(false);
    relayout();
    // The cells are already in their new order when the data source hears of the move; a drop on
    // the starting place is not reported.
    if (from != to) source->moveItem(*this, from, to);
    return true;
}

void CollectionView::cancelInteractiveMovement() {
    requireMainThread("CollectionView::cancelInteractiveMovement");
    moving_.reset();
    movingTarget_.reset();
}

}  // namespace paperon::platform::ui
