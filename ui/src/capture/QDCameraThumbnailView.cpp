/*
 * Shows images as a horizontal strip of thumbnails, or a message when there are none. A long press
 * stores the item in selectPath_ and reloads, and cellForItem then shows the delete button on that
 * item. The image array is shared with whoever passed it to setArrayImages, and a delete erases
 * from that same array before the delegate hears of it. The collection and the message label are
 * created on first use through their accessors.
 */
#include "ui/capture/QDCameraThumbnailView.h"

#include "platform/ui/Application.h"
#include "platform/vp/Images.h"
#include "platform/vp/Theme.h"
#include "platform/vp/Utility.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;

QDCameraThumbnailCollectionViewCell::QDCameraThumbnailCollectionViewCell()
    : imgView_(std::make_shared<ui::ImageView>()), deleteBtn_(std::make_shared<ui::Button>()) {
    imgView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    contentView().addSubview(imgView_);
    vp::Images::setBundleForClass("PaperonMenuViewManager");
    const ui::Image cross = vp::Images::imageNamed(kDeleteImageName);
    deleteBtn_->setBackgroundImage(cross, ui::StateNormal);
    // The button takes its size from the image here. layoutSubviews sets just the centre, so
    // without this the button would have no size.
    deleteBtn_->setFrame({0, 0, cross.size().width, cross.size().height});
    deleteBtn_->setAccessibilityIdentifier("strip.delete");
    deleteBtn_->setHidden(true);
    contentView().addSubview(deleteBtn_);
}

void QDCameraThumbnailCollectionViewCell::layoutSubviews() {
    CollectionViewCell::layoutSubviews();
    const ui::Rect b = bounds();
    imgView_->setFrame({0, 0, b.width(), b.height()});
    deleteBtn_->setCenter({b.width() / 2, b.height() / 2});
}

QDCameraThumbnailView::QDCameraThumbnailView(ui::Rect const& frame) : View(frame) {}

// initSubView runs after construction because collectionView() calls shared_from_this, which fails
// until a shared_ptr owns the strip.
std::shared_ptr<QDCameraThumbnailView> QDCameraThumbnailView::initWithFrame(ui::Rect const& frame) {
    std::shared_ptr<QDCameraThumbnailView> strip(new QDCameraThumbnailView(frame));
    strip->setBackgroundColor(vp::Theme::backgroundColor_B5());
    strip->initSubView();
    return strip;
}

void QDCameraThumbnailView::initSubView() {
    addSubview(collectionView().shared_from_this());
    collectionView().registerCell(QDCameraThumbnailCollectionViewCell::kReuseIdentifier, [] {
        return std::make_shared<QDCameraThumbnailCollectionViewCell>();
    });
    // The call creates the label as well as hiding it, and since it is added after the collection
    // it lies above it.
    labelNoData().setHidden(true);
}

ui::CollectionView& QDCameraThumbnailView::collectionView() {
    if (collectionView_) return *collectionView_;
    const bool phone = ui::Application::shared().screen().idiom == ui::Idiom::Phone;
    // The item height is fixed here: later frame changes of the strip do not
    // resize the thumbnails.
    itemSize_ = {phone ? kItemWidthPhone : kItemWidthOther, bounds().height()};
    auto layout = std::make_shared<ui::FlowLayout>();
    layout->scrollDirection = ui::FlowLayout::Direction::Horizontal;
    layout->itemSize = itemSize_;
    layout->minimumLineSpacing = kLineSpacing;
    layout->sectionInset = {0, kSideInset, 0, kSideInset};
    collectionView_ = std::make_shared<ui::CollectionView>(bounds(), layout);
    collectionView_->setAccessibilityIdentifier("strip.collection");
    collectionView_->setBackgroundColor(vp::Theme::backgroundColor_B5());
    // The strip lives in a shared_ptr from initWithFrame on; the collection
    // asks it weakly, so it never keeps the strip alive.
    auto self = std::static_pointer_cast<QDCameraThumbnailView>(shared_from_this());
    collectionView_->setDataSource(std::shared_ptr<ui::CollectionViewDataSource>(self, this));
    collectionView_->setDelegate(std::shared_ptr<ui::CollectionViewDelegate>(self, this));
    longPress_ = std::make_shared<ui::LongPressGestureRecognizer>();
    std::weak_ptr<QDCameraThumbnailView> weak = self;
    // The strip owns the recogniser, so a strong pointer in this lambda would form a cycle and
    // neither would be freed.
    longPress_->addTarget([weak](ui::GestureRecognizer& g) {
        if (auto strip = weak.lock()) strip->moveAction(g);
    });
    collectionView_->addGestureRecognizer(longPress_);
    // The frame given above ignores the safe area; the layout pass requested here corrects it.
    setNeedsLayout();
    return *collectionView_;
}

ui::Label& QDCameraThumbnailView::labelNoData() {
    if (labelNoData_) return *labelNoData_;
    labelNoData_ = std::make_shared<ui::Label>();
    labelNoData_->setAccessibilityIdentifier("strip.empty");
    labelNoData_->setText(vp::Utility::localizedString("kNoPhotos"));
    labelNoData_->setFont(vp::Theme::standardGeneralFont_GF3());
    labelNoData_->setTextColor(vp::Theme::textColor_T8());
    labelNoData_->setTextAlignment(ui::TextAlignment::Left);
    labelNoData_->setNumberOfLines(0);
    addSubview(labelNoData_);
    setNeedsLayout();
    return *labelNoData_;
}

void QDCameraThumbnailView::layoutSubviews() {
    const ui::EdgeInsets safe = safeAreaInsets();
    const ui::Rect b = bounds();
    // The limit of 0 keeps insets wider than the strip from giving a negative width. A strip 300
    // wide with insets of 44 on both sides leaves 212.
    const double width = std::max(b.width() - safe.left - safe.right, 0.0);
    if (collectionView_) {
        collectionView_->setFrame({safe.left, 0, width, b.height()});
        collectionView_->relayout();
    }
    if (labelNoData_) {
        const double textWidth = std::max(width - 2 * kMessageInset, 0.0);
        const ui::Size fit = labelNoData_->sizeThatFits({textWidth, b.height()});
        // A message taller than the strip is cut to the strip's height, so y never goes negative.
        // In a strip 100 high, a text 40 high starts at 30.
        const double height = std::min(fit.height, b.height());
        labelNoData_->setFrame(
            {safe.left + kMessageInset, (b.height() - height) / 2, textWidth, height});
    }
}

// The message and the collection are shown in turn, never both. Going through the accessors also
// creates either one if it does not exist yet.
void QDCameraThumbnailView::showImages(bool any) {
    labelNoData().setHidden(any);
    collectionView().setHidden(!any);
}

void QDCameraThumbnailView::setArrayImages(std::shared_ptr<Images> images) {
    ui::requireMainThread("QDCameraThumbnailView::setArrayImages");
    // Null is replaced by an empty array, so the methods that read arrayImages_ after this can do
    // so without a null check.
    arrayImages_ = images ? std::move(images) : std::make_shared<Images>();
    const bool any = !arrayImages_->empty();
    showImages(any);
    if (any) collectionView().reloadData();
}

void QDCameraThumbnailView::resetSelect() {
    ui::requireMainThread("QDCameraThumbnailView::resetSelect");
    // The reload is what takes the button away: with no stored path, cellForItem leaves it hidden
    // on each cell it fills.
    selectPath_.reset();
    collectionView().reloadData();
}

int QDCameraThumbnailView::numberOfItems(ui::CollectionView&, int) {
    const int count = static_cast<int>(arrayImages_->size());
    // Updating the message while the count is asked for means that the reload after deleting the
    // last image also brings the message up.
    showImages(count > 0);
    return count;
}

std::shared_ptr<ui::CollectionViewCell> QDCameraThumbnailView::cellForItem(ui::CollectionView& view,
                                                                           ui::IndexPath ip) {
    auto cell = std::static_pointer_cast<QDCameraThumbnailCollectionViewCell>(
        view.dequeueReusableCell(QDCameraThumbnailCollectionViewCell::kReuseIdentifier));
    cell->setAccessibilityIdentifier("strip.cell." + std::to_string(ip.row));
    ui::Button& button = cell->deleteBtn();
    // A reused cell may come from the item that showed its button, so it is hidden first and shown
    // again just for the selected path.
    button.setHidden(true);
    if (ip.row >= 0 && static_cast<size_t>(ip.row) < arrayImages_->size())
        cell->imgView().setImage((*arrayImages_)[static_cast<size_t>(ip.row)]);
    if (selectPath_ && *selectPath_ == ip) {
        button.setHidden(false);
        // Reused buttons keep their earlier actions. Without this, one tap could run the delete
        // several times.
        button.removeAllActions();
        std::weak_ptr<QDCameraThumbnailView> weak =
            std::static_pointer_cast<QDCameraThumbnailView>(shared_from_this());
        button.addAction(ui::EventTouchUpInside, [weak](ui::Control& sender) {
            if (auto strip = weak.lock()) strip->deleteItemAction(sender);
        });
        // The tag carries the position to deleteItemAction. With images 0 to 3, deleting 1 makes
        // the old 2 the new 1, and the reload after a delete gives a selected cell a fresh tag.
        button.setTag(ip.row);
    }
    return cell;
}

std::optional<ui::Size> QDCameraThumbnailView::sizeForItem(ui::CollectionView&, ui::IndexPath) {
    return itemSize_;
}

void QDCameraThumbnailView::moveAction(ui::GestureRecognizer& gesture) {
    // One press reports several states. Reacting to the first alone avoids a reload for each
    // movement of the finger.
    if (gesture.state() != ui::GestureState::Began) return;
    ui::CollectionView& view = collectionView();
    selectPath_ = view.indexPathForItemAt(gesture.locationInView(&view));
    view.reloadData();
}

void QDCameraThumbnailView::deleteItemAction(ui::Control& sender) {
    const int position = sender.tag();
    // The button lives in a cell the reload below throws away.
    auto keep = sender.shared_from_this();
    // A tag past the end (the array shrank behind the strip's back) drops
    // nothing, so no page is reported gone whose thumbnail is still shown.
    const bool dropped = position >= 0 && static_cast<size_t>(position) < arrayImages_->size();
    // The array shrinks before the reload, so the collection counts the remaining images. The
    // delegate is called last, when the array, the selection and the cells agree again, and gets
    // the position the image had before the erase.
    if (dropped) arrayImages_->erase(arrayImages_->begin() + position);
    selectPath_.reset();
    collectionView().reloadData();
    if (!dropped) return;
    if (auto d = delegate_.lock()) d->deleteItemOfCollectionView(position);
}

void QDCameraThumbnailView::didSelectItem(ui::CollectionView& view, ui::IndexPath ip) {
    // The cast gives null when the collection has no cell for the path, and the delegate is still
    // told of the tap.
    auto* cell = dynamic_cast<QDCameraThumbnailCollectionViewCell*>(view.cellForItem(ip));
    // Hides the button on this cell alone and leaves selectPath_ set, so a later reload shows it
    // again unless the path has been cleared or replaced.
    if (cell) cell->deleteBtn().setHidden(true);
    if (auto d = delegate_.lock()) d->didSelectItemOfCollectionView(ip);
}

}  // namespace Kelvane::Mobile::UI
