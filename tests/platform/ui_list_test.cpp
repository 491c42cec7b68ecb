/*
 * Drives table, collection and scroll views through small in-memory data sources and delegates,
 * then checks both the geometry the views compute and the calls they make back. The helpers keep
 * their data in plain vectors and append callbacks to a log, so a test can compare the order of
 * events as well as the final state. A test sets the data source and delegate first and then
 * reloads, since the cells are built from what those return. Moves and deletions change the
 * helper's vectors from inside the callbacks, and the view is then expected to agree with them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/CollectionView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "ui_fixture.h"

namespace paperon::platform::ui {
namespace {

using testing::UiTest;

// Rows named after their position; heights 30 for row 0, else the table's.
class Rows : public TableViewDataSource, public TableViewDelegate {
  public:
    // The outer index is the section and the inner one the row. A test may change this directly,
    // but the table shows the change only after a reload.
    std::vector<std::vector<std::string>> data;
    std::vector<std::string> log;
    // Counts calls to cellForRow, whether the cell was dequeued or new, so it tells how much a
    // reload or deletion rebuilt.
    int cellsBuilt = 0;
    // When set, willSelectRow turns down this one row; empty means that every row may be selected.
    std::optional<IndexPath> refuse;

    int numberOfSections(TableView&) override { return static_cast<int>(data.size()); }
    int numberOfRows(TableView&, int s) override {
        return static_cast<int>(data[static_cast<size_t>(s)].size());
    }
    // Asks the table for a cell first and makes a plain one if it has none. The text is set in
    // both cases, so a dequeued cell cannot keep the text of another row.
    std::shared_ptr<TableViewCell> cellForRow(TableView& t, IndexPath ip) override {
        ++cellsBuilt;
        auto cell = t.dequeueReusableCell("row");
        if (!cell) cell = std::make_shared<TableViewCell>();
        cell->textLabel().setText(
            data[static_cast<size_t>(ip.section)][static_cast<size_t>(ip.row)]);
        return cell;
    }
    std::optional<std::string> titleForHeader(TableView&, int s) override {
        return s == 1 ? std::optional<std::string>("second") : std::nullopt;
    }
    // An empty result leaves the height to the table, which gives 44 in these tests. Row 0 is 30
    // high in every section, not just the first.
    std::optional<double> heightForRow(TableView&, IndexPath ip) override {
        return ip.row == 0 ? std::optional<double>(30) : std::nullopt;
    }
    // Returning nothing vetoes the selection; returning the path unchanged lets it go ahead.
    std::optional<IndexPath> willSelectRow(TableView&, IndexPath ip) override {
        if (refuse && *refuse == ip) return std::nullopt;
        return ip;
    }
    void didSelectRow(TableView&, IndexPath ip) override { log.push_back("select " + name(ip)); }
    void didDeselectRow(TableView&, IndexPath ip) override {
        log.push_back("deselect " + name(ip));
    }
    bool canMoveRow(TableView&, IndexPath ip) override { return ip.row != 0; }
    // The target index counts after the removal, so the erase has to come before the insert.
    // Moving row 2 of {a, b, c} to row 1 first leaves {a, b}, then gives {a, c, b}. The text is
    // copied because the erase would otherwise change what a reference points to, and source and
    // target may be the same vector.
    void moveRow(TableView&, IndexPath from, IndexPath to) override {
        auto& src = data[static_cast<size_t>(from.section)];
        const std::string moved = src[static_cast<size_t>(from.row)];
        src.erase(src.begin() + from.row);
        auto& dst = data[static_cast<size_t>(to.section)];
        dst.insert(dst.begin() + to.row, moved);
        log.push_back("move " + moved);
    }
    bool canEditRow(TableView&, IndexPath) override { return true; }
    // The row leaves the data before the table is told, because the table then builds its cells
    // from this same data and has to find the shorter list.
    void commitDelete(TableView& t, IndexPath ip) override {
        auto& rows = data[static_cast<size_t>(ip.section)];
        rows.erase(rows.begin() + ip.row);
        t.deleteRows({ip});
    }
    static std::string name(IndexPath ip) {
        return std::to_string(ip.section) + "." + std::to_string(ip.row);
    }
};

// The marker keeps a missing cell apart from a cell whose text is empty or unset.
std::string textOf(const TableView& t, IndexPath ip) {
    TableViewCell* c = t.cellForRow(ip);
    return c ? c->textLabel().text().value_or("") : "<none>";
}

TEST_F(UiTest, TablesBuildEveryCellOnReload) {
    auto rows = std::make_shared<Rows>();
    rows->data = {{"a", "b", "c"}, {"d", "e"}};
    auto table = std::make_shared<TableView>(Rect{0, 0, 320, 100});  // far less than the rows
    table->setDataSource(rows);
    table->setDelegate(rows);
    table->reloadData();
    // All 3 + 2 rows are built, including those below the visible 100 points.
    EXPECT_EQ(rows->cellsBuilt, 5);
    ASSERT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->numberOfRows(0), 3);
    EXPECT_EQ(textOf(*table, {1, 1}), "e");
    // Heights: 30, 44, 44 | header 28 | 30, 44; a title header is inset like
    // the rows' text.
    EXPECT_EQ(table->rectForRow({0, 0}), (Rect{0, 0, 320, 30}));
    // Row 2 starts below rows 0 and 1, at 30 + 44 = 74.
    EXPECT_EQ(table->rectForRow({0, 2}), (Rect{0, 74, 320, 44}));
    // The header follows the first section, at 30 + 44 + 44 = 118, and an inset of 15 on both
    // sides leaves 320 - 30 = 290.
    EXPECT_EQ(table->headerView(1)->frame(), (Rect{15, 118, 290, 28}));
    // The header ends at 118 + 28 = 146, and the section's 30-point first row puts this one at
    // 176. It ends at 220, which is also the content height.
    EXPECT_EQ(table->rectForRow({1, 1}), (Rect{0, 176, 320, 44}));
    EXPECT_EQ(table->contentSize(), (Size{320, 220}));
    // y = 150 falls between 146 and 176, the first row after the header.
    EXPECT_EQ(table->indexPathForRowAt({5, 150}), (IndexPath{1, 0}));
    EXPECT_EQ(table->indexPathForCell(table->cellForRow({0, 1})), (IndexPath{0, 1}));
    // A section that does not exist gives null instead of failing.
    EXPECT_EQ(table->cellForRow({2, 0}), nullptr);

    // A second reload builds them all again and replaces the old cells.
    TableViewCell* old = table->cellForRow({0, 0});
    rows->data[0].pop_back();
    table->reloadData();
    // One row was removed, so the second reload adds 4 to the earlier 5.
    EXPECT_EQ(rows->cellsBuilt, 9);
    EXPECT_NE(table->cellForRow({0, 0}), old);
    EXPECT_EQ(table->subviews().size(), 5u);  // four cells and one header

    // Registered cells come from their factory.
    int made = 0;
    // With a factory registered under "row", dequeueReusableCell in the data source returns a
    // cell, and its own fallback is not used. The identifier checked below proves this, as the
    // fallback makes its cells without one.
    table->registerCell("row", [&made] {
        ++made;
        return std::make_shared<TableViewCell>("row");
    });
    table->reloadData();
    EXPECT_EQ(made, 4);
    EXPECT_EQ(table->cellForRow({0, 0})->reuseIdentifier(), "row");
}

TEST_F(UiTest, TableSelectionFollowsTheDelegateAndTheMode) {
    auto rows = std::make_shared<Rows>();
    rows->data = {{"a", "b", "c"}};
    auto table = std::make_shared<TableView>(Rect{0, 0, 320, 480});
    table->setDataSource(rows);
    table->setDelegate(rows);
    table->reloadData();

    EXPECT_TRUE(table->tapRow({0, 1}));
    EXPECT_TRUE(table->tapRow({0, 2}));
    // With single selection the old row is deselected before the new one is reported, so the log
    // holds three entries for two taps.
    EXPECT_EQ(rows->log, (std::vector<std::string>{"select 0.1", "deselect 0.1", "select 0.2"}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 2}));
    EXPECT_TRUE(table->cellForRow({0, 2})->isSelected());
    EXPECT_FALSE(table->cellForRow({0, 1})->isSelected());

    // Code selects without telling the delegate; a refused row stays unselected.
    rows->log.clear();
    table->selectRow({0, 0});
    rows->refuse = IndexPath{0, 1};
    // A refused tap changes nothing at all: the row selected before stays selected and no deselect
    // is logged.
    table->tapRow({0, 1});
    EXPECT_TRUE(rows->log.empty());
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 0}));

    // Multiple selection: a second tap deselects.
    table->allowsMultipleSelection = true;
    rows->refuse.reset();
    table->reloadData();  // clears the selection
    EXPECT_FALSE(table->indexPathForSelectedRow());
    table->tapRow({0, 0});
    table->tapRow({0, 2});
    table->tapRow({0, 0});
    // Row 0 was tapped twice and is out again, while row 2 was not touched by the taps on its
    // neighbour.
    EXPECT_EQ(table->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 2}}));
    EXPECT_EQ(rows->log, (std::vector<std::string>{"select 0.0", "select 0.2", "deselect 0.0"}));

    // The last three taps fail for different reasons: selection is switched off, the table is
    // hidden, and the row is past the end. Each setting is restored before the next check, so one
    // reason cannot mask another.
    table->allowsSelection = false;
    EXPECT_FALSE(table->tapRow({0, 1}));
    table->allowsSelection = true;
    table->setHidden(true);
    EXPECT_FALSE(table->tapRow({0, 1}));
    table->setHidden(false);
    EXPECT_FALSE(table->tapRow({0, 3}));  // no such row
}

TEST_F(UiTest, TableReorderAndDeleteGoThroughTheDataSource) {
    auto rows = std::make_shared<Rows>();
    rows->data = {{"a", "b", "c"}, {"d"}};
    auto table = std::make_shared<TableView>(Rect{0, 0, 320, 480});
    table->setDataSource(rows);
    table->setDelegate(rows);
    table->reloadData();

    EXPECT_FALSE(table->moveRow({0, 0}, {0, 2}));  // row 0 may not move
    // Within one section the moved row is taken out first, so three rows leave 2 as the last valid
    // target.
    EXPECT_FALSE(table->moveRow({0, 1}, {0, 3}));  // past the end of its own section
    ASSERT_TRUE(table->moveRow({0, 2}, {0, 1}));
    EXPECT_EQ(rows->data[0], (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(textOf(*table, {0, 1}), "c");
    EXPECT_EQ(table->rectForRow({0, 1}).minY(), 30);
    // The other section loses nothing in the move, so an index equal to its row count, here 1, is
    // valid and appends.
    ASSERT_TRUE(table->moveRow({0, 2}, {1, 1}));  // to the end of another section
    EXPECT_EQ(rows->data[1], (std::vector<std::string>{"d", "b"}));
    EXPECT_EQ(textOf(*table, {1, 1}), "b");
    // The two refused moves never reached the data source, so just the successful ones are logged.
    EXPECT_EQ(rows->log, (std::vector<std::string>{"move c", "move b"}));

    const int before = rows->cellsBuilt;
    ASSERT_TRUE(table->deleteRow({1, 0}));
    EXPECT_EQ(rows->data[1], (std::vector<std::string>{"b"}));
    EXPECT_EQ(table->numberOfRows(1), 1);
    // After the moves and the deletion the data is {a, c} and {b}, and the three rows left are all
    // built again.
    EXPECT_EQ(rows->cellsBuilt, before + 3);
}

// Items named by position; the size depends on the item for the first one.
class Items : public CollectionViewDataSource, public CollectionViewDelegate {
  public:
    std::vector<int> data;
    std::vector<std::string> log;
    // The section is ignored, so every section would show the same items; the tests use section 0
    // alone.
    int numberOfItems(CollectionView&, int) override { return static_cast<int>(data.size()); }
    // The tag carries the item's value, which lets a test tell after a move which item a cell
    // stands for.
    std::shared_ptr<CollectionViewCell> cellForItem(CollectionView&, IndexPath ip) override {
        auto cell = std::make_shared<CollectionViewCell>();
        cell->setTag(data[static_cast<size_t>(ip.row)]);
        return cell;
    }
    bool canMoveItem(CollectionView&, IndexPath) override { return true; }
    // Takes the item out before inserting it, so the target is its final index: 0 to 3 turns {10,
    // 11, 12, 13, 14} into {11, 12, 13, 10, 14}.
    void moveItem(CollectionView&, IndexPath from, IndexPath to) override {
        const int v = data[static_cast<size_t>(from.row)];
        data.erase(data.begin() + from.row);
        data.insert(data.begin() + to.row, v);
        log.push_back(std::to_string(from.row) + "->" + std::to_string(to.row));
    }
    void didSelectItem(CollectionView&, IndexPath ip) override {
        log.push_back("select " + std::to_string(ip.row));
    }
};

TEST_F(UiTest, FlowLayoutWrapsAndCollectionsReorder) {
    auto items = std::make_shared<Items>();
    items->data = {10, 11, 12, 13, 14};
    auto flow = std::make_shared<FlowLayout>();
    flow->itemSize = {100, 50};
    flow->minimumInteritemSpacing = 5;
    flow->minimumLineSpacing = 8;
    flow->sectionInset = {20, 14, 0, 14};
    auto grid = std::make_shared<CollectionView>(Rect{0, 0, 330, 100}, flow);
    grid->setDataSource(items);
    grid->setDelegate(items);
    grid->reloadData();
    ASSERT_EQ(grid->numberOfItems(0), 5);
    // Two fit in a line of 330 - 28 (a third would end at 324 > 316); the
    // spare 97 points go into the gap, and the last line keeps the columns.
    const Rect expected[] = {{14, 20, 100, 50},
                             {216, 20, 100, 50},
                             {14, 78, 100, 50},
                             {216, 78, 100, 50},
                             {14, 136, 100, 50}};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(grid->cellForItem({0, i})->frame(), expected[i]) << i;
    // Top inset 20, three lines of 50 and two gaps of 8 make 186; the bottom inset is 0.
    EXPECT_EQ(grid->contentSize().height, 186);

    // Horizontal: one column of items per line along the height.
    flow->scrollDirection = FlowLayout::Direction::Horizontal;
    flow->sectionInset = {0, 3, 0, 3};
    flow->minimumLineSpacing = 2;
    // The layout object was changed in place, so the new settings take effect with this call. Two
    // items would need 50 + 5 + 50 = 105 of the 100 points of height, so each line holds one, and
    // item 1 starts at 3 + 100 + 2 = 105.
    grid->relayout();
    EXPECT_EQ(grid->cellForItem({0, 1})->frame(), (Rect{105, 0, 100, 50}));
    EXPECT_EQ(grid->contentSize().width, 3 + 5 * 100 + 4 * 2 + 3);

    // Reorder: begin, move over another item, end.
    const Rect third = grid->cellForItem({0, 3})->frame();
    // The target's frame was read before the movement began, so the drop point does not depend on
    // how cells shift during the drag.
    ASSERT_TRUE(grid->beginInteractiveMovement({0, 0}));
    grid->updateInteractiveMovementTarget(third.center());
    ASSERT_TRUE(grid->endInteractiveMovement());
    EXPECT_EQ(items->data, (std::vector<int>{11, 12, 13, 10, 14}));
    EXPECT_EQ(grid->cellForItem({0, 3})->tag(), 10);
    EXPECT_EQ(items->log, (std::vector<std::string>{"0->3"}));
    ASSERT_TRUE(grid->beginInteractiveMovement({0, 1}));
    grid->cancelInteractiveMovement();
    // After a cancel no movement is open, so ending one is refused.
    EXPECT_FALSE(grid->endInteractiveMovement());
    EXPECT_TRUE(grid->tapItem({0, 4}));
    EXPECT_EQ(items->log.back(), "select 4");
}

class Zoomer : public ScrollViewDelegate {
  public:
    std::shared_ptr<View> content;
    std::vector<std::string> log;
    // Hands out a raw pointer while content keeps the view alive, so content must not be replaced
    // while a zoom is using it.
    View* viewForZooming(ScrollView&) override { return content.get(); }
    void scrollViewDidZoom(ScrollView& s) override {
        // std::to_string writes a double with six decimals, which is why the tests expect "zoom
        // 2.000000".
        log.push_back("zoom " + std::to_string(s.zoomScale()));
    }
    void scrollViewDidEndZooming(ScrollView&, View*, double scale) override {
        log.push_back("end " + std::to_string(scale));
    }
    void scrollViewDidScroll(ScrollView& s) override {
        log.push_back("scroll " + std::to_string(static_cast<int>(s.contentOffset().y)));
    }
};

TEST_F(UiTest, ScrollViewsZoomTheDelegatesViewWithinTheLimits) {
    auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 200, 100});
    auto zoomer = std::make_shared<Zoomer>();
    zoomer->content = std::make_shared<View>(Rect{0, 0, 200, 100});
    scroll->addSubview(zoomer->content);
    EXPECT_FALSE(scroll->pinch(2));  // no delegate: nothing zooms
    scroll->setScrollDelegate(zoomer);
    scroll->setMinimumZoomScale(1);
    scroll->setMaximumZoomScale(3);
    ASSERT_TRUE(scroll->pinch(2));
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 2);
    // The frame doubles while the bounds stay 200 x 100, so the zoomed view keeps its own
    // coordinates; the content size follows the frame.
    EXPECT_EQ(zoomer->content->frame(), (Rect{0, 0, 400, 200}));
    EXPECT_EQ(zoomer->content->bounds().size, (Size{200, 100}));
    EXPECT_EQ(scroll->contentSize(), (Size{400, 200}));
    // A pinch multiplies the current scale, so a second factor of 2 asks for 4.
    scroll->pinch(2);  // 4 is clamped to 3
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 3);
    scroll->setZoomScale(0.1);
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 1);
    // A pinch reports both the zoom and its end, whereas setZoomScale reports the zoom alone, so
    // the last entry has no "end" after it.
    EXPECT_EQ(zoomer->log,
              (std::vector<std::string>{"zoom 2.000000", "end 2.000000", "zoom 3.000000",
                                        "end 3.000000", "zoom 1.000000"}));
    // Dragging stays inside the content.
    scroll->setZoomScale(2);
    zoomer->log.clear();
    // At scale 2 the content is 200 high in a view of 100, so the offset stops at 200 - 100 = 100.
    ASSERT_TRUE(scroll->dragTo({0, 500}));
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 100}));
    // A point on the zoomed view lands where the scroll shows it.
    const Point onScreen = zoomer->content->convertPoint({100, 50}, scroll.get());
    // Zooming doubles (100, 50) to (200, 100). The offset of 100 is not subtracted, because the
    // result is in the scroll view's own coordinates, which move with its content.
    EXPECT_EQ(onScreen, (Point{200, 100}));
    EXPECT_EQ(zoomer->log, (std::vector<std::string>{"scroll 100"}));
}

}  // namespace
}  // namespace paperon::platform::ui
