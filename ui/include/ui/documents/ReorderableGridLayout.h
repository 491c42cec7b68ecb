// The page grid of the document edit screen: the page cell, the grid layout
// (equal items in centred rows, with drag-to-reorder from the platform) and
// a pinch-to-zoom sizing aid.
//
// The edit screen uses it as follows: make a ReorderableGridLayout, set its
// itemSize, make a CollectionView with it, register pageCollectionViewCell
// under its reuse identifier, then layout->install(grid, delegate, source).
// The delegate's insetForSection gives the placement: left = first margin,
// top = the first row's y, right = gap between columns, bottom = gap between
// rows. Reorder steps arrive as the data source's moveItem(from, to).
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/CollectionView.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ReorderableLayout.h"

namespace Kelvane::Mobile::UI {

// One page: its thumbnail above its number, and in selection mode a round
// mark on the top-left corner of the picture as drawn.
class pageCollectionViewCell : public paperon::platform::ui::CollectionViewCell {
  public:
    static constexpr const char* kReuseIdentifier = "pageCellId";
    static constexpr const char* kUnselectedImageName = "scan_radio_unselected";
    static constexpr const char* kSelectedImageName = "scan_radio_selected";
    static constexpr double kIndexLabelHeight = 20;
    static constexpr double kMarkSize = 40;
    static constexpr double kHighlightedAlpha = 0.5;

    pageCollectionViewCell();
    std::string kind() const override { return "pageCollectionViewCell"; }
    void layoutSubviews() override;

    void setThumbImage(paperon::platform::ui::Image image);
    long pageIndex() const { return pageIndex_; }
    void setPageIndex(long index);
    bool isSelected() const { return isSelected_; }
    void setIsSelected(bool selected);
    bool isEditing() const { return isEditing_; }
    void setIsEditing(bool editing);
    // A touched cell: drawn at alpha 0.5.
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);

    paperon::platform::ui::ImageView& pageImageView() const { return *pageImageView_; }
    paperon::platform::ui::Label& indexLabel() const { return *indexLabel_; }
    paperon::platform::ui::ImageView& selectImageBGView() const { return *selectImageBGView_; }
    paperon::platform::ui::ImageView& selectImageView() const { return *selectImageView_; }

    // Keeps the chosen mark in the theme's primary colour. REQUIRES: the
    // cell is owned by a shared pointer.
    void bindTheme();

  private:
    void placeMarks();

    std::shared_ptr<paperon::platform::ui::ImageView> pageImageView_;
    std::shared_ptr<paperon::platform::ui::Label> indexLabel_;
    std::shared_ptr<paperon::platform::ui::ImageView> selectImageBGView_;
    std::shared_ptr<paperon::platform::ui::ImageView> selectImageView_;
    long pageIndex_ = 0;
    bool isSelected_ = false;
    bool isEditing_ = false;
    bool highlighted_ = false;
    bool themeBound_ = false;
};

// The grid's delegate: the section inset places the items.
class ReorderableGridDelegate : public paperon::platform::ui::ReorderableLayoutDelegate {
  public:
    virtual std::optional<paperon::platform::ui::EdgeInsets> insetForSection(
        paperon::platform::ui::CollectionView&, int /*section*/) {
        return std::nullopt;
    }
};

struct GridItemAttributes {
    paperon::platform::ui::IndexPath indexPath;
    paperon::platform::ui::Rect frame;
    double alpha = 1;
};

// Equal items in rows: while all fit in the first row they start at the left
// inset; once a second row exists every row starts at the margin that centres
// the first, and the last row fills from the left.
class ReorderableGridLayout : public paperon::platform::ui::ReorderableFlowLayout {
  public:
    void prepare(paperon::platform::ui::CollectionView& view) override;
    paperon::platform::ui::Rect frameFor(paperon::platform::ui::CollectionView&,
                                         paperon::platform::ui::IndexPath ip) override;
    // Width of the grid; height the lowest bottom edge, 0 when empty.
    paperon::platform::ui::Size contentSize(paperon::platform::ui::CollectionView& view) override;

    // Places every item of the grid and keeps the result.
    const std::vector<GridItemAttributes>& layoutAttributesForElements(
        paperon::platform::ui::CollectionView& view);

    const std::vector<GridItemAttributes>& attributesArray() const { return attributesArray_; }
    double contentWidth() const { return contentWidth_; }
    unsigned long rowNumber() const { return rowNumber_; }
    double alignMargin() const { return alignMargin_; }

  private:
    std::vector<GridItemAttributes> attributesArray_;
    std::map<std::string, GridItemAttributes> attributesDict_;
    double contentWidth_ = 0;
    unsigned long rowNumber_ = 0;
    double alignMargin_ = 0;
};

// Sizes the items of a grid by pinching: rows of 2 to 8 items once pinched.
class KVCollectionViewScaleHelper {
  public:
    static constexpr int kScaleStep = 37;

    explicit KVCollectionViewScaleHelper(
        const std::shared_ptr<paperon::platform::ui::CollectionView>& collectionView);
    static int getDefaultNumberOfHorizontalItems() { return 1; }

    paperon::platform::ui::Size currentItemSize() const;
    void updateLayout() { itemSize_ = currentItemSize(); }
    void updateItemSizeAndReloadView();
    void pinchGestureAction(paperon::platform::ui::PinchGestureRecognizer& pinch);

    int itemsPerLine() const { return itemsPerLine_; }
    int scaleStep() const { return scaleStep_; }
    int lastScale() const { return lastScale_; }
    paperon::platform::ui::Size itemSize() const { return itemSize_; }
    paperon::platform::ui::PinchGestureRecognizer* pinchGestureRecognizer() const {
        return pinch_.get();
    }

  private:
    std::weak_ptr<paperon::platform::ui::CollectionView> collectionView_;
    std::shared_ptr<paperon::platform::ui::PinchGestureRecognizer> pinch_;
    std::shared_ptr<KVCollectionViewScaleHelper*> self_;
    int itemsPerLine_ = 1;
    int scaleStep_ = kScaleStep;
    int lastScale_ = 0;
    paperon::platform::ui::Size itemSize_;
};

}  // namespace Kelvane::Mobile::UI
