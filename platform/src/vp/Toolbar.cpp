/*
 * Builds toolbar buttons and arranges them in a bar as a left, a centred and a right group.
 * QDToolbar records each view with its spacing and position, and layoutSubviews works out every
 * place afresh from these records. QDMainToolbar keeps its own list of typed items and passes
 * their views on to a QDToolbar, so an item can later be found by its type.
 */
#include "platform/vp/Toolbar.h"

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/vp/Theme.h"
#include "platform/vp/Utility.h"

namespace paperon::platform::vp {

QDItem::QDItem() {
    addAction(ui::EventTouchUpInside, [this](ui::Control&) {
        // Copied: the block may replace itself.
        if (auto block = onTap_) block(*this);
    });
}

std::shared_ptr<QDItem> QDItem::createItemWithImage(ui::Image normal, ui::Image selected,
                                                    ui::Image disabled) {
    auto item = std::make_shared<QDItem>();
    // Read before the image is moved from on the next line.
    ui::Size size = normal.size();
    item->setImage(std::move(normal), ui::StateNormal);
    item->setImage(std::move(selected), ui::StateSelected);
    item->setImage(std::move(disabled), ui::StateDisabled);
    item->setFrame({0, 0, size.width, size.height});
    return item;
}

std::shared_ptr<QDItem> QDItem::createItemWithTitle(const std::string& title) {
    auto item = std::make_shared<QDItem>();
    item->setFont(Theme::standardGeneralFont_GF2());
    item->setTitle(title, ui::StateNormal);
    // Comes after font and title, which decide the size; the toolbar places items by their bounds.
    item->sizeToFit();
    return item;
}

std::shared_ptr<TbBaseItem> TbBaseItem::createItemWithImageAndTitle(
    const std::string& title, ui::Image normal, ui::Image selected, ui::Image disabled,
    ui::Image background, int imageTextRelation) {
    auto item = std::make_shared<TbBaseItem>();
    item->relation_ = imageTextRelation;
    item->setTitle(title, ui::StateNormal);
    item->setImage(std::move(normal), ui::StateNormal);
    item->setImage(std::move(selected), ui::StateSelected);
    item->setImage(std::move(disabled), ui::StateDisabled);
    item->setBackgroundImage(std::move(background), ui::StateNormal);
    item->sizeToFit();
    return item;
}

QDToolbar::QDToolbar(int style) : style_(style) {
    // Without a running application there is no screen to ask, so a width of 375 is used.
    double width =
        ui::Application::installed() ? ui::Application::shared().screen().size.width : 375;
    setFrame({0, 0, width, barHeight()});
}

void QDToolbar::addItem(const std::shared_ptr<ui::View>& item, int position) {
    addItem(item, ITEM_MARGIN_NORMAL, position);
}

// The spacing is the gap before this item and is ignored for the first of its group. Layout runs
// at once, so the item has its place on return.
void QDToolbar::addItem(const std::shared_ptr<ui::View>& item, double spacing, int position) {
    if (!item) return;
    entries_.push_back({item, spacing, position});
    addSubview(item);
    setNeedsLayout();
    layoutIfNeeded();
}

std::vector<std::shared_ptr<ui::View>> QDToolbar::itemsAtPosition(int position) const {
    std::vector<std::shared_ptr<ui::View>> items;
    for (auto const& entry : entries_)
        if (entry.position == position) items.push_back(entry.view);
    return items;
}

// Each group is measured first, then placed from left to right in the order added. With a width of
// 375, two centred items 24 wide and a spacing of 10 total 58, so the group starts at 158.5 and
// the centres lie at 170.5 and 204.5.
void QDToolbar::layoutSubviews() {
    double width = bounds().width();
    double midY = bounds().height() / 2;
    // 0 is left, 1 centre and 2 right; a view with another position is kept but not placed here.
    for (int position : {0, 1, 2}) {
        std::vector<const Entry*> group;
        double total = 0;
        for (auto const& entry : entries_) {
            if (entry.position != position) continue;
            total += entry.view->bounds().width() + (group.empty() ? 0 : entry.spacing);
            group.push_back(&entry);
        }
        double x = position == 0   ? ITEM_MARGIN_NORMAL
                   : position == 1 ? (width - total) / 2
                                   : width - ITEM_MARGIN_NORMAL - total;
        for (size_t i = 0; i < group.size(); ++i) {
            if (i > 0) x += group[i]->spacing;
            ui::Size size = group[i]->view->bounds().size;
            // Only the centre is set, so an item keeps its own size.
            group[i]->view->setCenter({x + size.width / 2, midY});
            x += size.width;
        }
    }
}

void QDMainToolbar::addItem(const std::shared_ptr<QDMainToolbarItem>& item, int position) {
    if (!item) return;
    items_.push_back(item);
    toolbar_->addItem(item->item(), item->spacing(), position);
}

// With several items of one type the one added first wins; null when there is none.
std::shared_ptr<QDMainToolbarItem> QDMainToolbar::getToolbarItemForItemType(int type) const {
    auto found = std::find_if(items_.begin(), items_.end(),
                              [&](auto const& item) { return item->itemType() == type; });
    return found == items_.end() ? nullptr : *found;
}

}  // namespace paperon::platform::vp
