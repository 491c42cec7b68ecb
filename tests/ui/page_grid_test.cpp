// The page grid: its row placement (a table of grids on a phone), the page
// cell on real scans, drags driven by long presses and pans, and pinches.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <utility>
#include <vector>

#include "platform/ui/Window.h"
#include "screens_test_support.h"
#include "test_support.h"
#include "ui/documents/ReorderableGridLayout.h"

namespace {

namespace ui = paperon::platform::ui;
using namespace Kelvane::Mobile::UI;
using paperon::platform::ColorModel;
using paperon::platform::PlatformImage;

ui::Image solidImage(int w, int h) {
    return ui::Image(
        PlatformImage(cv::Mat(h, w, CV_8UC3, cv::Scalar(200, 120, 40)), ColorModel::RGB));
}

// The edit screen's part: pages by number, drags allowed unless refused,
// each reported step kept.
class Pages : public ReorderableGridDelegate, public ui::ReorderableLayoutDataSource {
  public:
    int count = 0;
    std::optional<ui::EdgeInsets> inset = ui::EdgeInsets{12, 24, 12, 24};
    std::optional<double> leftAlpha = 0.3;
    std::vector<int> order;  // page numbers in grid order
    std::vector<std::pair<int, int>> moves;
    std::vector<int> began, ended;
    int unmovable = -1;     // this index may not start a drag
    int closedTarget = -1;  // no item may move to this index

    void setCount(int n) {
        count = n;
        order.clear();
        for (int i = 0; i < n; ++i) order.push_back(i + 1);
    }
    int numberOfItems(ui::CollectionView&, int) override { return count; }
    std::shared_ptr<ui::CollectionViewCell> cellForItem(ui::CollectionView& grid,
                                                        ui::IndexPath ip) override {
        auto cell = std::static_pointer_cast<pageCollectionViewCell>(
            grid.dequeueReusableCell(pageCollectionViewCell::kReuseIdentifier));
        cell->setPageIndex(order[static_cast<size_t>(ip.row)]);
        return cell;
    }
    bool canMoveItem(ui::CollectionView&, ui::IndexPath ip) override { return ip.row != unmovable; }
    bool canMoveItemTo(ui::CollectionView&, ui::IndexPath, ui::IndexPath to) override {
        return to.row != closedTarget;
    }
    void moveItem(ui::CollectionView&, ui::IndexPath from, ui::IndexPath to) override {
        moves.emplace_back(from.row, to.row);
        const int page = order[static_cast<size_t>(from.row)];
        order.erase(order.begin() + from.row);
        order.insert(order.begin() + to.row, page);
    }
    std::optional<ui::EdgeInsets> insetForSection(ui::CollectionView&, int) override {
        return inset;
    }
    std::optional<double> alphaForDraggedItem(ui::CollectionView&, ui::IndexPath) override {
        return leftAlpha;
    }
    void willBeginDraggingItem(ui::CollectionView&, ui::IndexPath ip) override {
        began.push_back(ip.row);
    }
    void didEndDraggingItem(ui::CollectionView&, ui::IndexPath ip) override {
        ended.push_back(ip.row);
    }
};

class PageGridTest : public paperon::test::KitTest {
  protected:
    // A grid as the edit screen makes it on a phone: 375 wide, items 78 x 98.
    void makeGrid(int pages, double width = 375) {
        layout = std::make_shared<ReorderableGridLayout>();
        layout->itemSize = {78, 98};
        layout->minimumLineSpacing = 0;
        layout->minimumInteritemSpacing = 2;
        grid = std::make_shared<ui::CollectionView>(ui::Rect{0, 64, width, 560}, layout);
        window->addSubview(grid);
        grid->registerCell(pageCollectionViewCell::kReuseIdentifier,
                           [] { return std::make_shared<pageCollectionViewCell>(); });
        pages_->setCount(pages);
        layout->install(*grid, pages_, pages_);
        grid->reloadData();
    }
    std::vector<ui::Rect> frames() const {
        std::vector<ui::Rect> out;
        for (int i = 0; i < grid->numberOfItems(0); ++i)
            out.push_back(grid->cellForItem({0, i})->frame());
        return out;
    }
    std::vector<long> shownNumbers() const {
        std::vector<long> out;
        for (int i = 0; i < grid->numberOfItems(0); ++i)
            out.push_back(
                static_cast<pageCollectionViewCell*>(grid->cellForItem({0, i}))->pageIndex());
        return out;
    }
    ui::Point centreOf(int item) const { return grid->cellForItem({0, item})->frame().center(); }

    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(ui::Rect{0, 0, 375, 667});
    std::shared_ptr<Pages> pages_ = std::make_shared<Pages>();
    std::shared_ptr<ReorderableGridLayout> layout;
    std::shared_ptr<ui::CollectionView> grid;
};

TEST_F(PageGridTest, PlacesPagesInCentredRowsOnlyOnceASecondRowExists) {
    struct Case {
        const char* what;
        int pages;
        double width;
        std::vector<ui::Point> origins;
        double contentHeight;
    };
    const std::vector<Case> cases = {
        {"empty", 0, 375, {}, 0},
        {"one row, left inset", 3, 375, {{24, 12}, {126, 12}, {228, 12}}, 110},
        {"two rows, centred", 4, 375, {{46.5, 12}, {148.5, 12}, {250.5, 12}, {46.5, 122}}, 220},
        {"last row from the left",
         7,
         375,
         {{46.5, 12},
          {148.5, 12},
          {250.5, 12},
          {46.5, 122},
          {148.5, 122},
          {250.5, 122},
          {46.5, 232}},
         330},
        // 768 wide: seven fit (24 + 6 x 102 + 78 = 714), the eighth wraps.
        {"wider grid",
         8,
         768,
         {{39, 12}, {141, 12}, {243, 12}, {345, 12}, {447, 12}, {549, 12}, {651, 12}, {39, 122}},
         220},
        // An item wider than the grid stands alone, centred, one per row.
        {"narrower than an item", 2, 60, {{-9, 12}, {-9, 122}}, 220},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        makeGrid(c.pages, c.width);
        const auto f = frames();
        ASSERT_EQ(f.size(), c.origins.size());
        for (size_t i = 0; i < f.size(); ++i) {
            EXPECT_DOUBLE_EQ(f[i].origin.x, c.origins[i].x) << "item " << i;
            EXPECT_DOUBLE_EQ(f[i].origin.y, c.origins[i].y) << "item " << i;
            EXPECT_DOUBLE_EQ(f[i].width(), 78);
            EXPECT_DOUBLE_EQ(f[i].height(), 98);
        }
        // No bottom inset under the last row.
        EXPECT_DOUBLE_EQ(grid->contentSize().height, c.contentHeight);
        EXPECT_DOUBLE_EQ(grid->contentSize().width, c.width);
        // A second pass without preparing again places every item the same.
        const auto again = layout->layoutAttributesForElements(*grid);
        ASSERT_EQ(again.size(), f.size());
        for (size_t i = 0; i < f.size(); ++i) EXPECT_EQ(again[i].frame, f[i]) << "item " << i;
        grid->removeFromSuperview();
    }
}

TEST_F(PageGridTest, FewerPagesAfterDeletingStartAtTheLeftInsetAgain) {
    makeGrid(5);
    EXPECT_DOUBLE_EQ(frames()[0].origin.x, 46.5);
    EXPECT_EQ(layout->rowNumber(), 3u);
    pages_->setCount(2);
    grid->reloadData();
    EXPECT_EQ(layout->rowNumber(), 0u);
    EXPECT_DOUBLE_EQ(frames()[0].origin.x, 24);
    EXPECT_DOUBLE_EQ(frames()[1].origin.x, 126);
}

TEST_F(PageGridTest, WithoutADelegateInsetItemsTouchEachOther) {
    pages_->inset.reset();
    makeGrid(5, 200);
    // Two fit from 0 (0, 78); the third ends at 234 > 200: centred at (200 - 156) / 2.
    const auto f = frames();
    EXPECT_DOUBLE_EQ(f[0].origin.x, 22);
    EXPECT_DOUBLE_EQ(f[1].origin.x, 100);
    EXPECT_DOUBLE_EQ(f[2].origin.x, 22);
    EXPECT_DOUBLE_EQ(f[2].origin.y, 98);
    EXPECT_DOUBLE_EQ(f[4].origin.y, 196);
}

TEST_F(PageGridTest, CellShowsNumberThumbnailAndMarkOnThePictureCorner) {
    auto cell = std::make_shared<pageCollectionViewCell>();
    // A new cell: number 0, neither selected nor editing.
    EXPECT_EQ(cell->indexLabel().text(), std::optional<std::string>("0"));
    EXPECT_FALSE(cell->isSelected());
    EXPECT_FALSE(cell->isEditing());
    EXPECT_TRUE(cell->contentView().isAccessibilityElement());

    cell->setFrame({0, 0, 152, 172});
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->indexLabel().frame(), (ui::Rect{0, 152, 152, 20}));
    EXPECT_EQ(cell->pageImageView().frame(), (ui::Rect{0, 0, 152, 152}));

    // A real portrait scan in a square space: drawn full height, centred.
    const auto scan =
        ui::Image::fromFile(paperon::test::testdata("scans/dev07_huckfinn_c02-22.jpg").string());
    ASSERT_GT(scan.size().width, 0);
    cell->setThumbImage(scan);
    const double drawnW = 152 * scan.size().width / scan.size().height;
    const ui::Rect mark{(152 - drawnW) / 2, 0, 40, 40};
    EXPECT_EQ(cell->selectImageView().frame(), mark);
    EXPECT_EQ(cell->selectImageBGView().frame(), mark);
    EXPECT_GT(mark.origin.x, 10);

    // A wide picture: full width, centred vertically.
    cell->setThumbImage(solidImage(304, 152));
    EXPECT_EQ(cell->selectImageView().frame(), (ui::Rect{0, 38, 40, 40}));

    cell->setPageIndex(12);
    EXPECT_EQ(cell->indexLabel().text(), std::optional<std::string>("12"));
    EXPECT_EQ(cell->pageIndex(), 12);
}

TEST_F(PageGridTest, MarksShowOnlyInSelectionModeAndTouchDimsTheCell) {
    auto cell = std::make_shared<pageCollectionViewCell>();
    cell->setIsSelected(true);
    EXPECT_TRUE(cell->selectImageView().isHighlighted());
    EXPECT_FALSE(cell->selectImageView().highlightedImage().size().width == 0);
    cell->setIsEditing(false);
    EXPECT_TRUE(cell->selectImageView().isHidden());
    EXPECT_TRUE(cell->selectImageBGView().isHidden());
    cell->setIsEditing(true);
    EXPECT_FALSE(cell->selectImageView().isHidden());
    EXPECT_FALSE(cell->selectImageBGView().isHidden());
    cell->setIsSelected(false);
    EXPECT_FALSE(cell->selectImageView().isHighlighted());

    cell->setHighlighted(true);
    EXPECT_DOUBLE_EQ(cell->alpha(), 0.5);
    cell->setHighlighted(false);
    EXPECT_DOUBLE_EQ(cell->alpha(), 1.0);
}

TEST_F(PageGridTest, DragReportsEveryPlaceEnteredInOrderAndTheEnd) {
    makeGrid(5);
    auto* lift = layout->longPressGestureRecognizer();
    auto* pan = layout->panGestureRecognizer();
    ASSERT_TRUE(lift && pan);
    auto* first = grid->cellForItem({0, 0});

    ASSERT_TRUE(lift->begin(centreOf(0)));
    EXPECT_EQ(pages_->began, std::vector<int>{0});
    EXPECT_DOUBLE_EQ(first->alpha(), 0.3);
    ASSERT_NE(layout->draggedCopy(), nullptr);
    // The copy follows the finger; places crossed are moved and reported one by one.
    pan->begin(centreOf(0));
    pan->change(centreOf(1));
    pan->change(centreOf(2));
    lift->change(centreOf(4));
    EXPECT_EQ(pages_->moves, (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 4}}));
    EXPECT_EQ(shownNumbers(), (std::vector<long>{2, 3, 4, 5, 1}));
    EXPECT_EQ(pages_->order, (std::vector<int>{2, 3, 4, 5, 1}));
    // The dragged cell went along, still left at the delegate's alpha.
    EXPECT_EQ(grid->cellForItem({0, 4}), first);
    EXPECT_DOUBLE_EQ(first->alpha(), 0.3);
    EXPECT_DOUBLE_EQ(layout->alphaForItem({0, 4}), 0.3);
    EXPECT_DOUBLE_EQ(first->frame().origin.x, 148.5);
    EXPECT_DOUBLE_EQ(first->frame().origin.y, 122);
    // Over its own place or a gap between items: nothing more.
    lift->change(centreOf(4));
    lift->change({10, 10});
    EXPECT_EQ(pages_->moves.size(), 3u);

    lift->end(centreOf(4));
    EXPECT_EQ(pages_->ended, std::vector<int>{4});
    EXPECT_DOUBLE_EQ(first->alpha(), 1.0);
    EXPECT_EQ(layout->draggedCopy(), nullptr);
    EXPECT_FALSE(layout->draggedItem());
    // After the end the pan moves nothing.
    pan->change(centreOf(0));
    EXPECT_EQ(pages_->moves.size(), 3u);
}

TEST_F(PageGridTest, HoldingADragNearAnEdgeScrollsOnTheClock) {
    makeGrid(12);
    // Four rows of three: content 440 high in a grid 300 high. Points are
    // in the grid's content, so the visible part starts at the offset.
    grid->setFrame({0, 64, 375, 300});
    grid->relayout();
    ASSERT_DOUBLE_EQ(grid->contentSize().height, 440);
    auto* lift = layout->longPressGestureRecognizer();
    ASSERT_TRUE(lift->begin(centreOf(1)));
    // Held 20 points above the visible bottom, over item 6.
    lift->change({100, 280});
    EXPECT_EQ(pages_->moves, (std::vector<std::pair<int, int>>{{1, 6}}));
    EXPECT_DOUBLE_EQ(grid->contentOffset().y, 0);
    advance(160);  // ten ticks of 4.8 points
    EXPECT_NEAR(grid->contentOffset().y, 48, 1e-9);
    EXPECT_EQ(pages_->moves.size(), 1u);
    // Carried to the end of the content and over the last row on the way.
    advance(1000);
    EXPECT_DOUBLE_EQ(grid->contentOffset().y, 140);
    EXPECT_EQ(pages_->moves, (std::vector<std::pair<int, int>>{{1, 6}, {6, 9}}));
    EXPECT_EQ(layout->draggedItem()->row, 9);
    // Near the visible top it scrolls back up; lifted, it stops.
    lift->change({100, 150});
    advance(32);
    EXPECT_NEAR(grid->contentOffset().y, 140 - 9.6, 1e-9);
    EXPECT_EQ(pages_->moves.back(), (std::pair<int, int>{9, 3}));
    lift->end({100, 150});
    advance(500);
    EXPECT_NEAR(grid->contentOffset().y, 140 - 9.6, 1e-9);
    EXPECT_EQ(pages_->ended, std::vector<int>{3});
}

TEST_F(PageGridTest, DragsStartAndMoveOnlyWhereTheDataSourceAllows) {
    makeGrid(4);
    pages_->unmovable = 1;
    pages_->closedTarget = 2;
    auto* lift = layout->longPressGestureRecognizer();

    // A refused item does not lift; the press between items lifts nothing.
    lift->begin(centreOf(1));
    lift->change(centreOf(0));
    lift->end(centreOf(0));
    lift->begin({5, 5});
    lift->end({5, 5});
    EXPECT_TRUE(pages_->began.empty());
    EXPECT_TRUE(pages_->ended.empty());
    EXPECT_TRUE(pages_->moves.empty());
    EXPECT_DOUBLE_EQ(grid->cellForItem({0, 1})->alpha(), 1.0);

    // Item 3 may not go to index 2, but may pass to 0 on the way.
    lift->begin(centreOf(3));
    lift->change(centreOf(2));
    EXPECT_TRUE(pages_->moves.empty());
    lift->change(centreOf(0));
    lift->cancel();
    EXPECT_EQ(pages_->moves, (std::vector<std::pair<int, int>>{{3, 0}}));
    EXPECT_EQ(pages_->ended, std::vector<int>{0});
    EXPECT_EQ(shownNumbers(), (std::vector<long>{4, 1, 2, 3}));
}

TEST_F(PageGridTest, TheCellLeftBehindTakesTheDelegatesAlphaClamped) {
    const std::vector<std::pair<std::optional<double>, double>> cases = {
        {0.3, 0.3}, {1.7, 1.0}, {-0.4, 0.0}, {std::nullopt, 0.0}};
    for (auto const& [asked, drawn] : cases) {
        SCOPED_TRACE(asked.value_or(-99));
        pages_->leftAlpha = asked;
        makeGrid(3);
        auto* lift = layout->longPressGestureRecognizer();
        ASSERT_TRUE(lift->begin(centreOf(2)));
        EXPECT_DOUBLE_EQ(grid->cellForItem({0, 2})->alpha(), drawn);
        lift->end(centreOf(2));
        EXPECT_DOUBLE_EQ(grid->cellForItem({0, 2})->alpha(), 1.0);
        grid->removeFromSuperview();
    }
}

TEST_F(PageGridTest, PinchStepsBetweenTwoAndEightItemsPerRow) {
    makeGrid(3);
    KVCollectionViewScaleHelper helper(grid);
    EXPECT_EQ(helper.itemsPerLine(), 1);
    EXPECT_EQ(helper.scaleStep(), 37);
    // 0.975 of the frame's width per row, worked in single precision.
    EXPECT_DOUBLE_EQ(helper.itemSize().width, static_cast<double>((375.0f + 375.0f * -0.025f) / 1));
    EXPECT_DOUBLE_EQ(helper.itemSize().height, 540);
    auto* pinch = helper.pinchGestureRecognizer();

    // From 1 a spread changes nothing (only rows of 3 or more shrink).
    pinch->begin({100, 100});
    pinch->change(1.5, {100, 100});
    EXPECT_EQ(helper.itemsPerLine(), 1);
    pinch->end({100, 100});

    // Pinching in (scales exact in binary): 100 -> 74 stays in step 2; 73
    // crosses into step 1.
    pinch->begin({100, 100});
    pinch->change(0.7421875, {100, 100});
    EXPECT_EQ(helper.itemsPerLine(), 1);
    pinch->change(0.734375, {100, 100});
    EXPECT_EQ(helper.itemsPerLine(), 2);
    EXPECT_EQ(helper.lastScale(), 73);
    pinch->end({100, 100});
    for (int i = 0; i < 10; ++i) {  // each gesture starts again at 100
        pinch->begin({100, 100});
        pinch->change(0.5, {100, 100});
        pinch->end({100, 100});
    }
    EXPECT_EQ(helper.itemsPerLine(), 8);
    EXPECT_FLOAT_EQ(static_cast<float>(helper.itemSize().width), (375.0f + 375.0f * -0.025f) / 8);

    // Spreading: 100 -> 110 stays, 111 steps; from 3 to 2, and no further.
    for (int i = 0; i < 5; ++i) {
        pinch->begin({100, 100});
        pinch->change(1.109375, {100, 100});   // 110
        pinch->change(1.1171875, {100, 100});  // 111
        pinch->end({100, 100});
    }
    EXPECT_EQ(helper.itemsPerLine(), 3);
    pinch->begin({100, 100});
    pinch->change(1.1171875, {100, 100});
    EXPECT_EQ(helper.itemsPerLine(), 2);
    pinch->change(2.0, {100, 100});
    pinch->end({100, 100});
    EXPECT_EQ(helper.itemsPerLine(), 2);
}

}  // namespace
