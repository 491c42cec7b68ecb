// A collection: sections of items placed by a layout. As with tables,
// reloadData builds every cell at once; taps, reorders and deletions are
// driven by tapItem and the interactive-movement calls.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"

namespace paperon::platform::ui {

class CollectionView;

class CollectionViewCell : public View {
  public:
    CollectionViewCell() : content_(std::make_shared<View>()) { addSubview(content_); }
    std::string kind() const override { return "CollectionViewCell"; }
    View& contentView() const { return *content_; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool s) { selected_ = s; }
    void layoutSubviews() override { content_->setFrame(bounds()); }

  private:
    std::shared_ptr<View> content_;
    bool selected_ = false;
};

class CollectionViewDataSource {
  public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfSections(CollectionView&) { return 1; }
    virtual int numberOfItems(CollectionView&, int section) = 0;
    virtual std::shared_ptr<CollectionViewCell> cellForItem(CollectionView&, IndexPath) = 0;
    virtual bool canMoveItem(CollectionView&, IndexPath) { return false; }
    virtual void moveItem(CollectionView&, IndexPath /*from*/, IndexPath /*to*/) {}
};

// Every method is optional; nullopt means "not answered".
class CollectionViewDelegate : public ScrollViewDelegate {
  public:
    virtual std::optional<Size> sizeForItem(CollectionView&, IndexPath) { return std::nullopt; }
    virtual bool shouldSelectItem(CollectionView&, IndexPath) { return true; }
    virtual void didSelectItem(CollectionView&, IndexPath) {}
    virtual void didDeselectItem(CollectionView&, IndexPath) {}
};

// Places items. prepare() runs on every reload and relayout, then frameFor
// is asked for every item and contentSize once.
class CollectionViewLayout {
  public:
    virtual ~CollectionViewLayout() = default;
    virtual void prepare(CollectionView&) {}
    virtual Rect frameFor(CollectionView&, IndexPath) = 0;
    virtual Size contentSize(CollectionView&) = 0;
};

// Rows (vertical scrolling) or columns (horizontal) of items, left to right
// and top to bottom, wrapping at the bounds.
class FlowLayout : public CollectionViewLayout {
  public:
    enum class Direction { Vertical = 0, Horizontal = 1 };
    Direction scrollDirection = Direction::Vertical;
    Size itemSize{50, 50};
    double minimumInteritemSpacing = 10;
    double minimumLineSpacing = 10;
    EdgeInsets sectionInset;

    void prepare(CollectionView& view) override;
    Rect frameFor(CollectionView&, IndexPath ip) override;
    Size contentSize(CollectionView&) override { return content_; }

  private:
    std::map<IndexPath, Rect> frames_;
    Size content_;
};

class CollectionView : public ScrollView {
  public:
    CollectionView(Rect const& frame, std::shared_ptr<CollectionViewLayout> layout);
    std::string kind() const override { return "CollectionView"; }

    void setDataSource(std::weak_ptr<CollectionViewDataSource> d) { dataSource_ = std::move(d); }
    std::shared_ptr<CollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDelegate(std::weak_ptr<CollectionViewDelegate> d);
    std::shared_ptr<CollectionViewDelegate> delegate() const { return delegate_.lock(); }
    CollectionViewLayout& layout() const { return *layout_; }
    void setLayout(std::shared_ptr<CollectionViewLayout> layout);

    bool allowsSelection = true;
    bool allowsMultipleSelection = false;

    void registerCell(const std::string& identifier,
                      std::function<std::shared_ptr<CollectionViewCell>()> factory);
    std::shared_ptr<CollectionViewCell> dequeueReusableCell(const std::string& identifier);

    // Rebuilds every cell and clears the selection.
    void reloadData();
    void insertItems(const std::vector<IndexPath>&) { reloadData(); }
    void deleteItems(const std::vector<IndexPath>&) { reloadData(); }
    void reloadItems(const std::vector<IndexPath>&) { reloadData(); }
    // Places the built cells again (after a layout change); no data source calls.
    void relayout();

    int numberOfSections() const { return static_cast<int>(cells_.size()); }
    int numberOfItems(int section) const;
    CollectionViewCell* cellForItem(IndexPath ip) const;
    std::vector<CollectionViewCell*> visibleCells() const;
    std::optional<IndexPath> indexPathForCell(const View* cell) const;
    std::optional<IndexPath> indexPathForItemAt(Point p) const;

    void selectItem(IndexPath ip);
    void deselectItem(IndexPath ip);
    std::vector<IndexPath> indexPathsForSelectedItems() const;
    // A finger's tap: shouldSelect, then as in TableView::tapRow.
    bool tapItem(IndexPath ip);

    // Interactive reordering as the platform drives it: begin on an item the
    // data source lets move, update the target, end (the cells follow and
    // the data source is told, unless the item ends where it began) or
    // cancel (nothing moves).
    bool beginInteractiveMovement(IndexPath ip);
    void updateInteractiveMovementTarget(Point p);
    bool endInteractiveMovement();
    void cancelInteractiveMovement();

  private:
    bool touchable() const;
    std::weak_ptr<CollectionViewDataSource> dataSource_;
    std::weak_ptr<CollectionViewDelegate> delegate_;
    std::shared_ptr<CollectionViewLayout> layout_;
    std::map<std::string, std::function<std::shared_ptr<CollectionViewCell>()>> factories_;
    std::vector<std::vector<std::shared_ptr<CollectionViewCell>>> cells_;
    std::vector<IndexPath> selected_;
    std::optional<IndexPath> moving_;
    std::optional<IndexPath> movingTarget_;
};

}  // namespace paperon::platform::ui
