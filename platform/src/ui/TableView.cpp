/*
 * Builds a list of sections from a data source and a delegate, stacks it from top to bottom, and
 * handles selecting, moving and deleting rows. reloadData() asks for everything up front and
 * stores the cells and heights in sections_, which the lookups, layoutRows() and moveRow() then
 * work from. tapRow(), moveRow() and deleteRow() act as a user would: they check that the table
 * can be touched and consult the delegate or data source. selectRow() and deselectRow() change the
 * selection without telling the delegate.
 */
#include "platform/ui/TableView.h"

#include <algorithm>

#include "platform/ui/Application.h"

namespace paperon::platform::ui {
namespace {

// Rows' text and section titles start this far in from the list's sides.
constexpr double kTextInset = 15;

}  // namespace

TableViewCell::TableViewCell(std::string reuseIdentifier)
    : reuseIdentifier_(std::move(reuseIdentifier)), content_(std::make_shared<View>()) {
    addSubview(content_);
}

// Made on first use, so a cell that never asks for text carries no label. The new label has no
// frame until layoutSubviews() runs, hence the layout request.
Label& TableViewCell::textLabel() {
    if (!textLabel_) {
        textLabel_ = std::make_shared<Label>();
        content_->addSubview(textLabel_);
        setNeedsLayout();
    }
    return *textLabel_;
}

ImageView& TableViewCell::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<ImageView>();
        content_->addSubview(imageView_);
        setNeedsLayout();
    }
    return *imageView_;
}

void TableViewCell::setSelected(bool s) {
    requireMainThread("TableViewCell::setSelected");
    selected_ = s;
}

void TableViewCell::setHighlighted(bool h) {
    requireMainThread("TableViewCell::setHighlighted");
    highlighted_ = h;
}

void TableViewCell::layoutSubviews() {
    const Rect b = bounds();
    content_->setFrame({0, 0, b.width(), b.height()});
    double x = kTextInset;
    // An image view without an image takes no room. With an image 40 wide the text starts at 15 +
    // 40 + 15 = 70, and in a cell 320 wide it gets 320 - 70 - 15 = 235.
    if (imageView_ && !imageView_->image().empty()) {
        const Size s = imageView_->image().size();
        imageView_->setFrame({x, (b.height() - s.height) / 2, s.width, s.height});
        x += s.width + kTextInset;
    }
    if (textLabel_)
        textLabel_->setFrame({x, 0, std::max(b.width() - x - kTextInset, 0.0), b.height()});
}

TableView::TableView(Rect const& frame, Style style) : ScrollView(frame), style_(style) {}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> d) {
    // The delegate is stored twice: here for the table's own calls, and in the base class for
    // scrolling and zooming.
    delegate_ = d;
    setScrollDelegate(std::move(d));
}

// Null removes the header. The rows are laid out again in either case, because their starting
// point depends on the header's height.
void TableView::setTableHeaderView(std::shared_ptr<View> v) {
    requireMainThread("TableView::setTableHeaderView");
    if (header_) header_->removeFromSuperview();
    header_ = std::move(v);
    if (header_) addSubview(header_);
    layoutRows();
}

void TableView::setTableFooterView(std::shared_ptr<View> v) {
    requireMainThread("TableView::setTableFooterView");
    if (footer_) footer_->removeFromSuperview();
    footer_ = std::move(v);
    if (footer_) addSubview(footer_);
    layoutRows();
}

void TableView::registerCell(const std::string& identifier,
                             std::function<std::shared_ptr<TableViewCell>()> factory) {
    requireMainThread("TableView::registerCell");
    factories_[identifier] = std::move(factory);
}

// Runs the registered factory on each call; this table keeps no pool of used cells. An unknown
// identifier or an empty factory gives null.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier) {
    requireMainThread("TableView::dequeueReusableCell");
    auto it = factories_.find(identifier);
    return it == factories_.end() || !it->second ? nullptr : it->second();
}

void TableView::clearBuilt() {
    // The views must leave the table before sections_ lets go of them, as their superview would
    // otherwise still show them.
    for (auto& s : sections_) {
        if (s.header) s.header->removeFromSuperview();
        if (s.footer) s.footer->removeFromSuperview();
        for (auto& c : s.cells) c->removeFromSuperview();
    }
    sections_.clear();
}

void TableView::reloadData() {
    requireMainThread("TableView::reloadData");
    auto self = std::static_pointer_cast<TableView>(shared_from_this());  // calls may drop it
    clearBuilt();
    // Stored index paths could name different rows after the reload, so the selection does not
    // survive it.
    selected_.clear();
    auto source = dataSource_.lock();
    // Without a data source the list ends up with no sections, only the table's own header and
    // footer.
    if (!source) {
        layoutRows();
        return;
    }
    auto d = delegate();
    const int sectionCount = std::max(source->numberOfSections(*this), 0);
    for (int s = 0; s < sectionCount; ++s) {
        Section section;
        if (d) section.header = d->viewForHeader(*this, s);
        // A view from the delegate wins; the data source's title is asked for only when there is
        // none.
        if (!section.header) {
            if (auto title = source->titleForHeader(*this, s)) {
                auto label = std::make_shared<Label>();
                label->setText(*title);
                label->setFont(Font::system(13));
                label->setTextColor(Color::rgba(0.43, 0.43, 0.45, 1));
                section.header = label;
                section.titleHeader = true;
            }
        }
        auto headerHeight = d ? d->heightForHeader(*this, s) : std::nullopt;
        // The delegate's height comes first, then the default if there is a header, then 0. A
        // height given without a view still leaves a gap of that size.
        section.headerHeight = headerHeight.value_or(section.header ? sectionHeaderHeight : 0);
        if (d) section.footer = d->viewForFooter(*this, s);
        auto footerHeight = d ? d->heightForFooter(*this, s) : std::nullopt;
        section.footerHeight = footerHeight.value_or(section.footer ? sectionFooterHeight : 0);
        const int rows = std::max(source->numberOfRows(*this, s), 0);
        for (int r = 0; r < rows; ++r) {
            auto cell = source->cellForRow(*this, {s, r});
            // Later code uses the stored cells without a null check, so a missing one must not get
            // in.
            if (!cell) throw std::logic_error("TableView: the data source gave no cell");
            auto h = d ? d->heightForRow(*this, {s, r}) : std::nullopt;
            // cells and heights run in parallel: the same index in both means the same row, and
            // every edit has to change both.
            section.cells.push_back(cell);
            section.heights.push_back(h.value_or(rowHeight));
        }
        sections_.push_back(std::move(section));
    }
    for (auto& s : sections_) {
        if (s.header) addSubview(s.header);
        for (auto& c : s.cells) addSubview(c);
        if (s.footer) addSubview(s.footer);
    }
    layoutRows();
    // Comes after layoutRows(), so the delegate sees each cell with its final frame. The counts
    // are read again on each turn, which keeps the indexes in range if the delegate changes the
    // list.
    if (d) {
        for (int s = 0; s < numberOfSections(); ++s) {
            for (int r = 0; r < numberOfRows(s); ++r) {
                d->willDisplayCell(*this,
                                   *sections_[static_cast<size_t>(s)].cells[static_cast<size_t>(r)],
                                   {s, r});
            }
        }
    }
}

// Walks down the list with a running y. With a table header of 50, a section header of 28 and rows
// of 44, the second row starts at 50 + 28 + 44 = 122. The final y becomes the content height, so
// anything that changes a height or the order of rows must call this again.
void TableView::layoutRows() {
    const double w = bounds().width();
    double y = 0;
    if (header_) {
        header_->setFrame({0, y, w, header_->bounds().height()});
        y += header_->bounds().height();
    }
    for (auto& s : sections_) {
        if (s.header) {
            // A title starts where the rows' text does, as grouped lists show it.
            const double inset = s.titleHeader ? kTextInset : 0;
            s.header->setFrame({inset, y, std::max(w - 2 * inset, 0.0), s.headerHeight});
        }
        y += s.headerHeight;
        for (size_t r = 0; r < s.cells.size(); ++r) {
            s.cells[r]->setFrame({0, y, w, s.heights[r]});
            // Lays out the cell's contents at once, so its label and image fit the new frame
            // without waiting for a later pass.
            s.cells[r]->layoutIfNeeded();
            y += s.heights[r];
        }
        if (s.footer) s.footer->setFrame({0, y, w, s.footerHeight});
        y += s.footerHeight;
    }
    if (footer_) {
        footer_->setFrame({0, y, w, footer_->bounds().height()});
        y += footer_->bounds().height();
    }
    setContentSize({w, y});
}

// A section out of range counts as having no rows, which lets cellForRow() reject a bad section
// and a bad row with one test.
int TableView::numberOfRows(int section) const {
    if (section < 0 || section >= numberOfSections()) return 0;
    return static_cast<int>(sections_[static_cast<size_t>(section)].cells.size());
}

TableViewCell* TableView::cellForRow(IndexPath ip) const {
    if (ip.row < 0 || ip.row >= numberOfRows(ip.section)) return nullptr;
    return sections_[static_cast<size_t>(ip.section)].cells[static_cast<size_t>(ip.row)].get();
}

View* TableView::headerView(int section) const {
    if (section < 0 || section >= numberOfSections()) return nullptr;
    return sections_[static_cast<size_t>(section)].header.get();
}

// Gives the cells of all rows in list order, including those scrolled out of view, since every row
// stays built between reloads.
std::vector<TableViewCell*> TableView::visibleCells() const {
    std::vector<TableViewCell*> out;
    for (auto const& s : sections_) {
        for (auto const& c : s.cells) out.push_back(c.get());
    }
    return out;
}

// Compares addresses, so only the cell itself matches, not a view inside it.
std::optional<IndexPath> TableView::indexPathForCell(const View* cell) const {
    for (int s = 0; s < numberOfSections(); ++s) {
        for (int r = 0; r < numberOfRows(s); ++r) {
            if (cellForRow({s, r}) == cell) return IndexPath{s, r};
        }
    }
    return std::nullopt;
}

// The point is in content coordinates, like the cells' frames. A point on a header or footer finds
// nothing.
std::optional<IndexPath> TableView::indexPathForRowAt(Point p) const {
    for (int s = 0; s < numberOfSections(); ++s) {
        for (int r = 0; r < numberOfRows(s); ++r) {
            if (cellForRow({s, r})->frame().contains(p)) return IndexPath{s, r};
        }
    }
    return std::nullopt;
}

Rect TableView::rectForRow(IndexPath ip) const {
    const TableViewCell* c = cellForRow(ip);
    return c ? c->frame() : Rect{};
}

void TableView::selectRow(IndexPath ip, bool) {
    requireMainThread("TableView::selectRow");
    TableViewCell* cell = cellForRow(ip);
    if (!cell) return;
    if (!allowsMultipleSelection) {
        for (const IndexPath& old : selected_) {
            if (TableViewCell* c = cellForRow(old)) c->setSelected(false);
        }
        selected_.clear();
    }
    // Selecting a row twice must not store it twice, or indexPathsForSelectedRows() would list it
    // twice.
    if (std::find(selected_.begin(), selected_.end(), ip) == selected_.end()) {
        selected_.push_back(ip);
    }
    cell->setSelected(true);
}

void TableView::deselectRow(IndexPath ip, bool) {
    requireMainThread("TableView::deselectRow");
    // Harmless for a row that was not selected: nothing is erased and its cell is just marked
    // unselected again.
    std::erase(selected_, ip);
    if (TableViewCell* c = cellForRow(ip)) c->setSelected(false);
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
    if (selected_.empty()) return std::nullopt;
    // selected_ keeps the order in which rows were chosen, so the smallest path is searched for
    // instead of taking the first.
    return *std::min_element(selected_.begin(), selected_.end());
}

std::vector<IndexPath> TableView::indexPathsForSelectedRows() const {
    std::vector<IndexPath> out = selected_;
    std::sort(out.begin(), out.end());
    return out;
}

bool TableView::touchable() const {
    for (const View* v = this; v; v = v->superview()) {
        if (v->isHidden() || !v->isUserInteractionEnabled() || v->alpha() < 0.01) return false;
    }
    return true;
}

// False means the tap could not land: no such row, selection switched off, or the table not
// touchable. A tap that the delegate turns down still returns true.
bool TableView::tapRow(IndexPath ip) {
    requireMainThread("TableView::tapRow");
    if (!cellForRow(ip) || !allowsSelection || !touchable()) return false;
    // Delegate calls may release the table, so this reference holds it until the tap is done.
    auto self = shared_from_this();
    auto d = delegate();
    const bool wasSelected = std::find(selected_.begin(), selected_.end(), ip) != selected_.end();
    if (allowsMultipleSelection && wasSelected) {
        deselectRow(ip);
        if (d) d->didDeselectRow(*this, ip);
        return true;
    }
    // The delegate can let the tap through, send it to another row or refuse it with an empty
    // result. Without a delegate the tapped row is used.
    std::optional<IndexPath> target = d ? d->willSelectRow(*this, ip) : ip;
    // Checked again because the delegate may have named a row that does not exist, or reloaded the
    // table during the call.
    if (!target || !cellForRow(*target)) return true;
    if (!allowsMultipleSelection) {
        // A copy, since deselectRow() erases from selected_ while this loop runs.
        const auto previous = selected_;
        for (const IndexPath& old : previous) {
            // Tapping the selected row again does not deselect it, though didSelectRow() is still
            // sent below.
            if (old == *target) continue;
            deselectRow(old);
            if (d) d->didDeselectRow(*this, old);
        }
    }
    selectRow(*target);
    if (d) d->didSelectRow(*this, *target);
    return true;
}

// The target counts places after the row has been taken out: in A B C D, moving row 1 to row 3
// gives A C D B.
bool TableView::moveRow(IndexPath from, IndexPath to) {
    requireMainThread("TableView::moveRow");
    auto source = dataSource_.lock();
    if (!source || !cellForRow(from) || !touchable()) return false;
    if (to.section < 0 || to.section >= numberOfSections()) return false;
    // Within a section of 5 rows the last target is 4, because the row leaves first. Moving into
    // another section of 5 allows 5, which appends.
    const int limit = numberOfRows(to.section) - (to.section == from.section ? 1 : 0);
    if (to.row < 0 || to.row > limit) return false;
    if (!source->canMoveRow(*this, from)) return false;
    auto& fromSection = sections_[static_cast<size_t>(from.section)];
    // This copy of the pointer keeps the cell alive between its removal and its insertion.
    auto cell = fromSection.cells[static_cast<size_t>(from.row)];
    const double height = fromSection.heights[static_cast<size_t>(from.row)];
    fromSection.cells.erase(fromSection.cells.begin() + from.row);
    fromSection.heights.erase(fromSection.heights.begin() + from.row);
    auto& toSection = sections_[static_cast<size_t>(to.section)];
    toSection.cells.insert(toSection.cells.begin() + to.row, cell);
    toSection.heights.insert(toSection.heights.begin() + to.row, height);
    // Rows have shifted, so the stored paths may point at other cells. The selection is dropped
    // along with the marks on the cells.
    selected_.clear();
    for (auto const& s : sections_) {
        for (auto const& c : s.cells) c->setSelected(false);
    }
    layoutRows();
    // The table has already changed by now and does not reload, so the data source has to make the
    // same move in its own data.
    source->moveRow(*this, from, to);
    return true;
}

bool TableView::deleteRow(IndexPath ip) {
    requireMainThread("TableView::deleteRow");
    auto source = dataSource_.lock();
    if (!source || !cellForRow(ip) || !touchable()) return false;
    if (!source->canEditRow(*this, ip)) return false;
    // The data source carries out the deletion. sections_ is left alone here, so the row stays in
    // the list until reloadData() runs.
    source->commitDelete(*this, ip);
    return true;
}

}  // namespace paperon::platform::ui
