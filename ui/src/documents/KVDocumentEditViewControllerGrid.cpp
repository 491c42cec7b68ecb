// The document edit screen's grid: the page count the host hears, the cells,
// taps, drags, selection mode, select all and deleting the chosen pages.
#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/vp/Controllers.h"
#include "platform/vp/Utility.h"
#include "ui/documents/KVDocumentEditViewControllerNew.h"
#include "ui/manager/PaperonManager.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;

namespace {

using Screen = KVDocumentEditViewControllerNew;

// Feeds the document's pages to a reorderable grid and keeps selection mode in step with them. The
// Grid adapter holds the screen weakly and passes questions and events on to it. Selection mode
// rests on isEditing_ and selectedArray_, one flag per page: setIsEditing creates or drops the
// array, while taps, select all and deletion change it. Redraws go through reloadGrid, whose
// reload asks for the page count, and that count can itself end selection mode. The cast here is
// unchecked, so pass only weak pointers to this screen.
std::shared_ptr<Screen> lockScreen(const std::weak_ptr<ui::ViewController>& weak) {
    return std::static_pointer_cast<Screen>(weak.lock());
}

}  // namespace

// What the grid and its drag-to-reorder ask; answered by the screen while it
// lives.
class KVDocumentEditViewControllerNew::Grid : public ReorderableGridDelegate,
                                              public ui::ReorderableLayoutDataSource {
  public:
    // The screen owns this object through grid_, so a strong pointer back would keep both alive
    // for ever.
    explicit Grid(std::weak_ptr<ui::ViewController> screen) : screen_(std::move(screen)) {}

    // More than a getter: the count also updates buttons, informs the host and may leave selection
    // mode.
    int numberOfItems(ui::CollectionView&, int) override {
        auto self = lockScreen(screen_);
        return self ? self->countPagesForGrid() : 0;
    }
    std::shared_ptr<ui::CollectionViewCell> cellForItem(ui::CollectionView& grid,
                                                        ui::IndexPath ip) override {
        auto cell = std::static_pointer_cast<pageCollectionViewCell>(
            grid.dequeueReusableCell(pageCollectionViewCell::kReuseIdentifier));
        auto self = lockScreen(screen_);
        // With the screen gone, the cell is returned without being filled in.
        if (!self || !cell) return cell;
        const auto& session = self->documentSession_;
        if (session) cell->setThumbImage(ui::Image(session->thumbnailForPage(ip.row)));
        // Rows count from 0 and the numbers shown from 1, so row 0 reads as page 1.
        cell->setPageIndex(ip.row + 1);
        // A reused cell can still carry the selection of the page it showed before.
        cell->setIsSelected(false);
        if (self->isEditing_) {
            cell->setIsEditing(true);
            const auto& chosen = self->selectedArray_;
            // The array is sized when selection mode starts; a row beyond its end counts as not
            // chosen.
            cell->setIsSelected(chosen && static_cast<size_t>(ip.row) < chosen->size() &&
                                (*chosen)[static_cast<size_t>(ip.row)]);
        } else {
            cell->setIsEditing(false);
        }
        cell->contentView().setAccessibilityLabel(std::to_string(ip.row + 1));
        return cell;
    }
    void didSelectItem(ui::CollectionView&, ui::IndexPath ip) override {
        if (auto self = lockScreen(screen_)) self->tapPage(ip.row);
    }
    // No dragging in selection mode: movePage reorders the session but not selectedArray_, so the
    // flags would end up on other pages.
    bool canMoveItem(ui::CollectionView&, ui::IndexPath) override { return !editing(); }
    bool canMoveItemTo(ui::CollectionView&, ui::IndexPath, ui::IndexPath) override {
        return !editing();
    }
    void moveItem(ui::CollectionView&, ui::IndexPath from, ui::IndexPath to) override {
        if (auto self = lockScreen(screen_)) self->movePage(from.row, to.row);
    }
    std::optional<ui::EdgeInsets> insetForSection(ui::CollectionView&, int) override {
        return ui::EdgeInsets{12, 24, 12, 24};
    }
    std::optional<double> alphaForDraggedItem(ui::CollectionView&, ui::IndexPath) override {
        return kDraggedItemAlpha;
    }
    void didEndDraggingItem(ui::CollectionView&, ui::IndexPath) override {
        // Page numbers are set only in cellForItem, so the cells are fetched again to show the new
        // order.
        if (auto self = lockScreen(screen_)) self->reloadGrid();
    }

  private:
    bool editing() const {
        auto self = lockScreen(screen_);
        return self && self->isEditing_;
    }
    std::weak_ptr<ui::ViewController> screen_;
};

std::shared_ptr<KVDocumentEditViewControllerNew::Grid>
KVDocumentEditViewControllerNew::gridDelegate() {
    // Made on first use and then shared. weak_from_this needs the screen to be owned by a
    // shared_ptr already, so this cannot run from the constructor.
    if (!grid_) grid_ = std::make_shared<Grid>(weak_from_this());
    return grid_;
}

void KVDocumentEditViewControllerNew::buildGrid() {
    layout_ = std::make_shared<ReorderableGridLayout>();
    const bool phone = ui::Application::shared().screen().idiom == ui::Idiom::Phone;
    layout_->itemSize = phone ? ui::Size{78, 98} : ui::Size{152, 172};
    layout_->minimumLineSpacing = 0;
    layout_->minimumInteritemSpacing = 2;
    collectionView_ = std::make_shared<ui::CollectionView>(view().bounds(), layout_);
    collectionView_->setAccessibilityIdentifier(kGrid);
    collectionView_->registerCell(pageCollectionViewCell::kReuseIdentifier, [] {
        auto cell = std::make_shared<pageCollectionViewCell>();
        cell->bindTheme();
        return cell;
    });
    // Index 0 puts the grid behind the bars, which viewDidLoad adds first.
    view().insertSubview(collectionView_, 0);
    // One object fills both roles, delegate and data source of the reordering.
    layout_->install(*collectionView_, gridDelegate(), gridDelegate());
}

// Fills in the count by hand: with 3, "%d selected" and "%ld selected" both become "3 selected".
// Only the first % is looked at.
std::string KVDocumentEditViewControllerNew::selectedCountText(int count) {
    const std::string format = vp::Utility::localizedString("kFormatSelected");
    // The table's texts hold one %d (or %ld) for the count.
    const auto at = format.find('%');
    if (at == std::string::npos) return format;
    auto end = at + 1;
    while (end < format.size() && format[end] == 'l') ++end;
    // Here end stands on the conversion letter. A % at the end of the text or before another
    // letter leaves the text as it is.
    if (end < format.size() &&
        (format[end] == 'd' || format[end] == 'i' || format[end] == 'u' || format[end] == '@'))
        return format.substr(0, at) + std::to_string(count) + format.substr(end + 1);
    return format;
}

int KVDocumentEditViewControllerNew::pageCount() const {
    return documentSession_ ? documentSession_->pageCount() : 0;
}

int KVDocumentEditViewControllerNew::countPagesForGrid() {
    const int count = pageCount();
    vp::displayMessageIfNecessary(*collectionView_,
                                  vp::Utility::localizedString("kAddNewScanImageTip"), count);
    selectAllBtn_->setEnabled(count != 0);
    editBtn_->setEnabled(count != 0);
    // The host is told at every count, so it can hear the same number several times.
    if (auto callBack = PaperonManager::pageCountCallBack()) callBack(count);
    // Outside selection mode there is nothing to end, and ending it again
    // would reload the grid for ever.
    if (count == 0 && isEditing_) doneBtn_->sendActions(ui::EventTouchUpInside);
    return count;
}

// Counting the pages may end selection mode, which reloads the grid from
// inside its own reload: that one is run once the outer reload is through.
void KVDocumentEditViewControllerNew::reloadGrid() {
    // Before buildGrid there is nothing to reload, so early calls do nothing.
    if (!collectionView_) return;
    if (reloading_) {
        reloadAgain_ = true;
        return;
    }
    reloading_ = true;
    do {
        // Cleared before the reload so that a request made during it is noticed. After the last
        // page is deleted, the first pass counts 0 and ends selection mode, which asks for a
        // second; that one counts 0 outside selection mode, and the loop stops.
        reloadAgain_ = false;
        collectionView_->reloadData();
    } while (reloadAgain_);
    reloading_ = false;
}

void KVDocumentEditViewControllerNew::updateSaveItem() {
    // saveItem_ is null when the host has no bottom bar or no fitting item in it.
    if (saveItem_) saveItem_->setEnabled(pageCount() > 0);
}

// In selection mode a tap flips the page's flag; otherwise it opens the page in the image
// processor.
void KVDocumentEditViewControllerNew::tapPage(int index) {
    if (isEditing_) {
        if (selectedArray_ && index >= 0 && static_cast<size_t>(index) < selectedArray_->size()) {
            const bool chosen = !(*selectedArray_)[static_cast<size_t>(index)];
            (*selectedArray_)[static_cast<size_t>(index)] = chosen;
            if (auto* cell =
                    static_cast<pageCollectionViewCell*>(collectionView_->cellForItem({0, index})))
                cell->setIsSelected(chosen);
            refreshSelectionControls();
        }
    } else if (documentSession_) {
        const auto image = documentSession_->imageForPage(index);
        auto processing =
            KVImageProcessViewControllerNew::initWithImage(ui::Image(image), false, services_.core);
        // Created once and reused for later pages. Its callback holds the screen weakly, because
        // the screen owns the delegate.
        if (!processDelegate_) {
            processDelegate_ = std::make_shared<KVImageProcessViewControllerDelegate>();
            std::weak_ptr<ui::ViewController> weak = weak_from_this();
            processDelegate_->processImageViewDidFinishWithResult =
                [weak](KVImageProcessViewControllerNew&, const ui::Image* result) {
                    if (auto self = lockScreen(weak)) self->processingFinished(result);
                };
        }
        processing->setDelegate(processDelegate_);
        processing->setReplacingCamera(&KVCanmeraViewControllerNew::replacingCamera);
        // The result callback carries an image but no page index, so the index is kept here.
        pageInProcessor_ = index;
        if (auto* navigation = navigationController()) navigation->push(processing, true);
    }
    reloadGrid();
}

void KVDocumentEditViewControllerNew::movePage(int from, int to) {
    if (documentSession_) documentSession_->movePage(from, to);
}

// The select-all state, the delete and replace items and the count follow
// the chosen pages.
void KVDocumentEditViewControllerNew::refreshSelectionControls() {
    // Needs selection mode: the optional is read without a check, which tapPage has made before
    // calling.
    const auto& chosen = *selectedArray_;
    const auto yes = std::count(chosen.begin(), chosen.end(), true);
    // Without the empty test, no pages would count as all pages, 0 being equal to 0. With 2 of 3
    // chosen, delete is on while replace and select all are off.
    selectAllBtn_->setSelected(!chosen.empty() && yes == static_cast<long>(chosen.size()));
    deleteItem_->setEnabled(yes > 0);
    replaceItem_->setEnabled(yes == 1);
    refreshSelectedCount();
}

void KVDocumentEditViewControllerNew::refreshSelectedCount() {
    long yes = 0;
    // Outside selection mode there is no array and the count is 0.
    if (selectedArray_) yes = std::count(selectedArray_->begin(), selectedArray_->end(), true);
    selectedNum_->setTitle(selectedCountText(static_cast<int>(yes)), ui::StateNormal);
    // The title's width changes with the number, say from 9 to 10, so the bar has to place the
    // item again.
    selectedNum_->sizeToFit();
    topBar_->setNeedsLayout();
    topBar_->layoutIfNeeded();
}

void KVDocumentEditViewControllerNew::setIsEditing(bool editing) {
    isEditing_ = editing;
    if (bottomBar_) bottomBar_->toolbar()->setHidden(editing);
    bottomDeleteBar_->setHidden(!editing);
    if (editing) {
        // Each entry starts with nothing chosen; an earlier selection is not kept.
        selectedArray_ = std::vector<bool>(static_cast<size_t>(pageCount()), false);
        deleteItem_->setEnabled(false);
        replaceItem_->setEnabled(false);
    } else {
        selectedArray_.reset();
    }
    selectAllBtn_->setHidden(!editing);
    selectedNum_->setHidden(!editing);
    discardBtn_->setHidden(editing);
    fileNameBtn_->setHidden(editing);
    fileNameLine_->setHidden(editing);
    selectAllBtn_->setSelected(false);
    // Comes last because the cells read isEditing_ and selectedArray_ while reloading.
    reloadGrid();
}

void KVDocumentEditViewControllerNew::editTap() {
    setIsEditing(true);
    editBtn_->setHidden(true);
    doneBtn_->setHidden(false);
    selectAllBtn_->setEnabled(documentSession_ && pageCount() >= 1);
    refreshSelectedCount();
}

// Also reached without a tap: countPagesForGrid fires this button's action when the pages run out
// during selection.
void KVDocumentEditViewControllerNew::doneTap() {
    setIsEditing(false);
    doneBtn_->setHidden(true);
    editBtn_->setHidden(false);
}

void KVDocumentEditViewControllerNew::selectAllTap() {
    if (!selectedArray_) return;
    // The button is selected only while every page is chosen, so tapping it on a partial selection
    // chooses all, and tapping again clears all.
    selectAllBtn_->setSelected(!selectAllBtn_->isSelected());
    const bool all = selectAllBtn_->isSelected();
    std::fill(selectedArray_->begin(), selectedArray_->end(), all);
    deleteItem_->setEnabled(all);
    // Replacing takes exactly one page, which select all yields only in a one-page document.
    replaceItem_->setEnabled(all && selectedArray_->size() == 1);
    reloadGrid();
    refreshSelectedCount();
}

void KVDocumentEditViewControllerNew::deleteTap() {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    vp::Alerts::alertWithTitle(
        "kConfirm", "kDeleteFileMsg", {"kCancel", "kOK"},
        [weak](int index) {
            // Index 1 is "kOK", the second title in the list; other answers delete nothing.
            if (index != 1) return;
            if (auto self = lockScreen(weak)) self->deleteSelectedPages();
        },
        *this);
}

void KVDocumentEditViewControllerNew::deleteSelectedPages() {
    if (!documentSession_ || !selectedArray_) return;
    // Each removal shifts the pages after it down by one, so the same index
    // is looked at again, against the count as it is now.
    int index = 0;
    while (index < documentSession_->pageCount() &&
           static_cast<size_t>(index) < selectedArray_->size()) {
        // For flags yes, no, yes: page 0 goes and leaves no, yes; index 0 is kept, index 1 goes,
        // and one page remains. Page and flag are removed together so that both lists keep the
        // same numbering.
        if ((*selectedArray_)[static_cast<size_t>(index)]) {
            documentSession_->removePage(index);
            selectedArray_->erase(selectedArray_->begin() + index);
        } else {
            ++index;
        }
    }
    replaceItem_->setEnabled(false);
    deleteItem_->setEnabled(false);
    selectAllBtn_->setSelected(false);
    selectAllBtn_->setEnabled(pageCount() > 0);
    // If no page is left, this ends selection mode and drops selectedArray_; refreshSelectedCount
    // below copes with that and shows 0.
    reloadGrid();
    updateSaveItem();
    refreshSelectedCount();
}

}  // namespace Kelvane::Mobile::UI
