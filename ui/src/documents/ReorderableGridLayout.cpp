/*
 * Lays out page thumbnails in centred rows and lets a pinch change how many fit on a line. prepare
 * clears the row state and works out the frames, which frameFor and contentSize then only read
 * back; they need that pass to have run. The cell draws a page with its number and keeps the
 * selection mark on the corner of the drawn picture. The scale helper turns pinch steps into a new
 * number of items per line, then updates the layout and reloads the grid.
 */
#include "ui/documents/ReorderableGridLayout.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Application.h"
#include "platform/vp/Images.h"
#include "platform/vp/Theme.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;

pageCollectionViewCell::pageCollectionViewCell()
    : pageImageView_(std::make_shared<ui::ImageView>()),
      indexLabel_(std::make_shared<ui::Label>()),
      selectImageBGView_(std::make_shared<ui::ImageView>()),
      selectImageView_(std::make_shared<ui::ImageView>()) {
    pageImageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    contentView().addSubview(pageImageView_);
    indexLabel_->setTextAlignment(ui::TextAlignment::Center);
    indexLabel_->setTextColor(vp::Theme::textColor_T4());
    indexLabel_->setFont(vp::Theme::standardWeakFont_WF1());
    indexLabel_->setText("0");
    contentView().addSubview(indexLabel_);
    // Both views start with the unselected image. Only the front one has a highlighted image, so
    // selecting a page changes the front while the plain mark stays behind it.
    selectImageBGView_->setImage(vp::Images::imageNamed(kUnselectedImageName));
    selectImageView_->setImage(vp::Images::imageNamed(kUnselectedImageName));
    selectImageView_->setHighlightedImage(
        vp::Images::imageNamed(kSelectedImageName, vp::Theme::primaryColor()));
    contentView().addSubview(selectImageBGView_);
    contentView().addSubview(selectImageView_);
    contentView().setIsAccessibilityElement(true);
    const ui::Rect mark{0, 0, kMarkSize, kMarkSize};
    selectImageBGView_->setFrame(mark);
    selectImageView_->setFrame(mark);
}

// Kept out of the constructor because shared_from_this needs an owning shared_ptr, which doesn't
// exist yet there. The flag makes repeated calls harmless, so a reused cell is bound just once.
void pageCollectionViewCell::bindTheme() {
    if (themeBound_) return;
    themeBound_ = true;
    std::weak_ptr<View> weak = weak_from_this();
    vp::Theme::bind(shared_from_this(), "pagegrid.cell.theme", [weak] {
        auto cell = std::static_pointer_cast<pageCollectionViewCell>(weak.lock());
        if (!cell) return;
        cell->indexLabel_->setTextColor(vp::Theme::textColor_T4());
        cell->selectImageView_->setHighlightedImage(
            vp::Images::imageNamed(kSelectedImageName, vp::Theme::primaryColor()));
    });
}

void pageCollectionViewCell::layoutSubviews() {
    CollectionViewCell::layoutSubviews();
    const ui::Rect b = contentView().bounds();
    // A cell lower than the label gets a picture of zero height instead of a negative one.
    const double above = std::max(0.0, b.height() - kIndexLabelHeight);
    indexLabel_->setFrame({0, above, b.width(), kIndexLabelHeight});
    pageImageView_->setFrame({0, 0, b.width(), above});
    placeMarks();
}

void pageCollectionViewCell::placeMarks() {
    // The mark sits on the picture's top-left corner as drawn (aspect fit),
    // not on the cell's.
    const double w = bounds().width();
    const double h = bounds().height() - kIndexLabelHeight;
    const ui::Size image = pageImageView_->image().size();
    double dx = 0, dy = 0;
    // Without a size to divide by, as before a thumbnail is set, the mark stays at the cell's
    // corner.
    if (w > 0 && h > 0 && image.width > 0 && image.height > 0) {
        double drawnW = 0, drawnH = 0;
        // The picture is wider in shape than its room, so the width limits it: 400 by 100 in 200
        // by 100 is drawn 200 by 50 and the mark moves down 25. In the other case 100 by 100 is
        // drawn at full height and the mark moves right 50.
        if (image.width / image.height >= w / h) {
            drawnW = w;
            drawnH = w * image.height / image.width;
        } else {
            drawnW = h * image.width / image.height;
            drawnH = h;
        }
        dx = (w - drawnW) / 2;
        dy = (h - drawnH) / 2;
    }
    const ui::Rect mark{dx, dy, kMarkSize, kMarkSize};
    selectImageBGView_->setFrame(mark);
    selectImageView_->setFrame(mark);
}

void pageCollectionViewCell::setThumbImage(ui::Image image) {
    pageImageView_->setImage(std::move(image));
    // The corner depends on the picture's proportions, so a new picture moves the marks even when
    // the cell keeps its size.
    placeMarks();
}

// Shown just as given, so the caller decides whether counting starts at 0 or 1.
void pageCollectionViewCell::setPageIndex(long index) {
    pageIndex_ = index;
    indexLabel_->setText(std::to_string(index));
}

void pageCollectionViewCell::setIsSelected(bool selected) {
    isSelected_ = selected;
    selectImageView_->setHighlighted(selected);
}

// Hides or shows the marks only. The selection itself is kept and is visible again when editing
// resumes.
void pageCollectionViewCell::setIsEditing(bool editing) {
    isEditing_ = editing;
    selectImageBGView_->setHidden(!editing);
    selectImageView_->setHidden(!editing);
}

void pageCollectionViewCell::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    setAlpha(highlighted ? kHighlightedAlpha : 1.0);
}

void ReorderableGridLayout::prepare(ui::CollectionView& view) {
    ReorderableFlowLayout::prepare(view);
    contentWidth_ = view.bounds().width();
    // Zero means "not known yet" for both values. Without the reset, a changed width or item size
    // would still be laid out with the old row length and margin.
    rowNumber_ = 0;
    alignMargin_ = 0;
    layoutAttributesForElements(view);
}

// Collects the items, finds how many fit in the first row, centres that row and repeats its
// columns below. When all items fit in one row they start at the left inset instead. Called again
// without prepare, it reuses the row length and margin already found.
const std::vector<GridItemAttributes>& ReorderableGridLayout::layoutAttributesForElements(
    ui::CollectionView& view) {
    attributesDict_.clear();
    std::vector<GridItemAttributes> result;
    for (int s = 0; s < view.numberOfSections(); ++s) {
        for (int i = 0; i < view.numberOfItems(s); ++i) {
            const ui::IndexPath ip{s, i};
            // The base class is named outright because this class's own frameFor reads the
            // dictionary that was just cleared. The frame is replaced further down; the alpha
            // stays.
            GridItemAttributes a{ip, FlowLayout::frameFor(view, ip), alphaForItem(ip)};
            result.push_back(a);
            attributesDict_[std::to_string(i)] = a;
        }
    }
    ui::EdgeInsets inset;
    if (auto* delegate = dynamic_cast<ReorderableGridDelegate*>(view.delegate().get())) {
        inset = delegate->insetForSection(view, 0).value_or(ui::EdgeInsets{});
    }
    if (alignMargin_ == 0) alignMargin_ = inset.left;
    const double w = itemSize.width, h = itemSize.height;
    const double stepX = w + inset.right, stepY = h + inset.bottom;
    for (size_t i = 0; i < result.size(); ++i) {
        const double x = alignMargin_ + static_cast<double>(i) * stepX;
        // An item alone in the first row cannot be helped by wrapping: the
        // first row ends with the first item after it that does not fit.
        if (rowNumber_ == 0 && i > 0 && x + w > contentWidth_) {
            // Example: width 320, items 100 wide, insets of 10 left and right. Items start at 10,
            // 120 and 230; the third would end at 330, so a row holds 2. They take up 210, which
            // leaves a margin of 55.
            rowNumber_ = i;
            const double m = (contentWidth_ - (static_cast<double>(i - 1) * stepX + w)) / 2;
            if (m != alignMargin_) {
                alignMargin_ = m;
                // The items before this one were placed with the old margin and have to move: in
                // the example from 10 and 120 to 55 and 165.
                for (size_t k = 0; k < i; ++k) {
                    result[k].frame = {m + static_cast<double>(k) * stepX, inset.top, w, h};
                }
            }
        }
        // From the first wrapped item on, row and column come from the index alone: with 2 in a
        // row, item 5 is in row 2, column 1, both counted from 0.
        if (rowNumber_ != 0) {
            const size_t row = i / rowNumber_, column = i % rowNumber_;
            result[i].frame = {alignMargin_ + static_cast<double>(column) * stepX,
                               inset.top + static_cast<double>(row) * stepY, w, h};
        } else {
            result[i].frame = {x, inset.top, w, h};
        }
    }
    // The dictionary still holds the frames from before the wrapping, so the final ones are
    // written over them.
    for (auto const& a : result) attributesDict_[std::to_string(a.indexPath.row)] = a;
    attributesArray_ = std::move(result);
    return attributesArray_;
}

// Reads what the last layout pass stored. The lookup uses the row alone, and a row it doesn't know
// gives an empty rectangle.
ui::Rect ReorderableGridLayout::frameFor(ui::CollectionView&, ui::IndexPath ip) {
    auto it = attributesDict_.find(std::to_string(ip.row));
    return it == attributesDict_.end() ? ui::Rect{} : it->second.frame;
}

ui::Size ReorderableGridLayout::contentSize(ui::CollectionView& view) {
    double bottom = 0;
    // The height ends at the lowest item, with no inset added below it; an empty grid has height
    // 0.
    for (auto const& a : attributesArray_) bottom = std::max(bottom, a.frame.maxY());
    return {view.bounds().width(), bottom};
}

// The recogniser may outlive this helper, which no shared_ptr need own. self_ therefore holds the
// helper's address and dies with it, so the weak reference in the handler tells whether the helper
// is still there. The address is fixed here, so the helper must not be copied or moved.
KVCollectionViewScaleHelper::KVCollectionViewScaleHelper(
    const std::shared_ptr<ui::CollectionView>& collectionView)
    : collectionView_(collectionView),
      pinch_(std::make_shared<ui::PinchGestureRecognizer>()),
      self_(std::make_shared<KVCollectionViewScaleHelper*>(this)),
      itemsPerLine_(getDefaultNumberOfHorizontalItems()) {
    itemSize_ = currentItemSize();
    std::weak_ptr<KVCollectionViewScaleHelper*> weak = self_;
    pinch_->addTarget([weak](ui::GestureRecognizer& g) {
        auto self = weak.lock();
        if (!self) return;
        if (auto* pinch = dynamic_cast<ui::PinchGestureRecognizer*>(&g))
            (*self)->pinchGestureAction(*pinch);
    });
    if (collectionView) collectionView->addGestureRecognizer(pinch_);
}

ui::Size KVCollectionViewScaleHelper::currentItemSize() const {
    auto grid = collectionView_.lock();
    // Worked in single precision, as the sizes the grid has always had.
    const float w = grid ? static_cast<float>(grid->frame().width()) : 0.0f;
    // Leaves 2.5 percent of the width free before dividing: a grid 320 wide with 4 items on a line
    // gives about 78 each.
    const float width = (w + w * -0.025f) / static_cast<float>(itemsPerLine_);
    const double height = grid ? grid->frame().height() - 20 : -20;
    return {static_cast<double>(width), height};
}

void KVCollectionViewScaleHelper::updateItemSizeAndReloadView() {
    updateLayout();
    if (auto grid = collectionView_.lock()) grid->reloadData();
}

void KVCollectionViewScaleHelper::pinchGestureAction(ui::PinchGestureRecognizer& pinch) {
    // A pinch starts at scale 1, which is 100 in the hundredths kept here. Without the reset, a
    // new pinch would be compared with the end of the last one.
    if (pinch.state() == ui::GestureState::Began) lastScale_ = 100;
    const int s = static_cast<int>(pinch.scale() * 100);
    // Whole steps are compared, so small movements within a step change nothing. With a step of
    // 20, going from 115 to 125 passes from step 5 to step 6 and takes one item off the line.
    const int before = lastScale_ / scaleStep_, now = s / scaleStep_;
    // Spreading the fingers makes items larger and stops at 2 on a line; pinching below stops at
    // 8. One event changes the number by one at most, however many steps it passes.
    if (now > before && itemsPerLine_ >= 3) {
        --itemsPerLine_;
        updateItemSizeAndReloadView();
    } else if (now < before && itemsPerLine_ <= 7) {
        ++itemsPerLine_;
        updateItemSizeAndReloadView();
    }
    // Stored even when a limit blocked the change, so that turning back is measured from the
    // fingers' present position.
    lastScale_ = s;
}

}  // namespace Kelvane::Mobile::UI
