/*
 * Keeps, for each menu view type, an ordered list of item groups and a view, and in a second
 * manager a toolbar per type. Both managers turn the type number into a string key with the same
 * keyForType and look it up in their own maps. A group list is shared: the manager's map owns it
 * and each group placed in it is handed a link back, through which an item or group works out its
 * own position on demand. Constructing either manager fills in its defaults, so callers start from
 * a populated state and then add, insert, exchange or remove.
 */
#include "ui/shared/PaperonMenus.h"

#include <algorithm>
#include <stdexcept>

#include "platform/vp/Images.h"
#include "platform/vp/Theme.h"
#include "platform/vp/Utility.h"

namespace Kelvane::Mobile::UI {

namespace vp = paperon::platform::vp;
namespace ui = paperon::platform::ui;

PaperonMenuItem::PaperonMenuItem(std::string title, ui::Image image, Action action)
    : title_(std::move(title)), image_(std::move(image)), action_(std::move(action)) {}

// An item built this way carries a number instead of a callback; the default Save As groups use
// this form with tags 0 and 1.
PaperonMenuItem::PaperonMenuItem(std::string title, ui::Image image, long actionTag)
    : title_(std::move(title)), image_(std::move(image)), actionTag_(actionTag) {}

// The position is searched for on every call, not stored, so reordering needs no bookkeeping.
// Items are compared by address, so another item with the same title does not match. NSNotFound
// means the owning group is gone or no longer holds this item.
size_t PaperonMenuItem::index() const {
    auto group = supgroup_.lock();
    if (!group) return NSNotFound;
    auto const& items = group->items();
    auto found = std::find_if(items.begin(), items.end(),
                              [this](auto const& item) { return item.get() == this; });
    return found == items.end() ? NSNotFound : static_cast<size_t>(found - items.begin());
}

// Searches the manager's live list, so after exchanging 0 and 2 in [A, B, C], A reports 2. A
// removed group gets NSNotFound, whether its list lives on without it or has been dropped.
size_t PaperonMenuItemGroup::index() const {
    auto list = supgroups_.lock();
    if (!list) return NSNotFound;
    auto found = std::find_if(list->begin(), list->end(),
                              [this](auto const& group) { return group.get() == this; });
    return found == list->end() ? NSNotFound : static_cast<size_t>(found - list->begin());
}

PaperonMenuViewManager::PaperonMenuViewManager() { setDefaultItemGroupWithTypeSaveAs(); }

// Appends to whatever is there: calling it again after construction leaves four groups, not two.
// The file name group goes in first, so it has index 0 and the format group index 1.
void PaperonMenuViewManager::setDefaultItemGroupWithTypeSaveAs() {
    auto fileName = std::make_shared<PaperonMenuItemGroup>(
        vp::Utility::localizedString("kFileName"),
        std::vector<PaperonMenuItemRef>{std::make_shared<PaperonMenuItem>("", ui::Image(), 0L)});
    auto format = std::make_shared<PaperonMenuItemGroup>(
        vp::Utility::localizedString("kFormat"),
        std::vector<PaperonMenuItemRef>{std::make_shared<PaperonMenuItem>(
            vp::Utility::localizedString("kOriginalDocument"), ui::Image(), 1L)});
    addMenuItemGroup(fileName, kTypeSaveAs);
    addMenuItemGroup(format, kTypeSaveAs);
}

// A null view removes the entry, so the getter then answers null just as for a type that was never
// set.
void PaperonMenuViewManager::setMenuView(std::shared_ptr<PaperonMenuView> view,
                                         unsigned long type) {
    if (view)
        views_[keyForType(type)] = std::move(view);
    else
        views_.erase(keyForType(type));
}

std::shared_ptr<PaperonMenuView> PaperonMenuViewManager::getMenuViewForMenuViewType(
    unsigned long type) const {
    auto found = views_.find(keyForType(type));
    return found == views_.end() ? nullptr : found->second;
}

// Creates the list on first use, so callers that only look must use groups_.find instead, or they
// would leave an empty entry behind.
std::shared_ptr<PaperonMenuGroupList> PaperonMenuViewManager::listFor(unsigned long type) {
    auto& list = groups_[keyForType(type)];
    if (!list) list = std::make_shared<PaperonMenuGroupList>();
    return list;
}

// Duplicates are not checked: a group added twice occupies two places, and its index() reports the
// first.
void PaperonMenuViewManager::addMenuItemGroup(const PaperonMenuItemGroupRef& group,
                                              unsigned long type) {
    if (!group) return;
    auto list = listFor(type);
    list->push_back(group);
    group->setSupgroups(list);
}

// An index equal to the count appends. With two groups, 2 is accepted and 3 throws; a type without
// a list counts as zero, so only 0 works. The count comes from find, not listFor, so a refused
// insert creates no list.
void PaperonMenuViewManager::insertAt(const PaperonMenuItemGroupRef& group, size_t index,
                                      unsigned long type) {
    auto existing = groups_.find(keyForType(type));
    size_t count = existing == groups_.end() || !existing->second ? 0 : existing->second->size();
    if (index > count)
        throw std::out_of_range("insertMenuItemGroup: index " + std::to_string(index) + " beyond " +
                                std::to_string(count) + " groups");
    // Tested after the range, so a bad index throws even when the group is null.
    if (!group) return;
    auto list = listFor(type);
    list->insert(list->begin() + static_cast<std::ptrdiff_t>(index), group);
    group->setSupgroups(list);
}

void PaperonMenuViewManager::insertMenuItemGroup(const PaperonMenuItemGroupRef& group, size_t index,
                                                 unsigned long type) {
    insertAt(group, index, type);
}

namespace {

// Throws when the reference group is absent, so a misplaced request is reported and not turned
// into an append.
size_t positionOf(const std::map<std::string, std::shared_ptr<PaperonMenuGroupList>>& groups,
                  const std::string& key, const PaperonMenuItemGroupRef& other) {
    auto found = groups.find(key);
    if (found != groups.end() && found->second) {
        auto const& list = *found->second;
        auto at = std::find(list.begin(), list.end(), other);
        if (at != list.end()) return static_cast<size_t>(at - list.begin());
    }
    throw std::out_of_range("insertMenuItemGroup: the reference group is not one of type " + key);
}

}  // namespace

// The new group takes the reference group's position, and that group and those behind it move up
// by one.
void PaperonMenuViewManager::insertMenuItemGroupBefore(const PaperonMenuItemGroupRef& group,
                                                       const PaperonMenuItemGroupRef& other,
                                                       unsigned long type) {
    insertAt(group, positionOf(groups_, keyForType(type), other), type);
}

// The position plus one is at most the count, so insertAt's range check passes. After the second
// of two groups this gives 1 + 1 = 2, an append.
void PaperonMenuViewManager::insertMenuItemGroupAfter(const PaperonMenuItemGroupRef& group,
                                                      const PaperonMenuItemGroupRef& other,
                                                      unsigned long type) {
    insertAt(group, positionOf(groups_, keyForType(type), other) + 1, type);
}

// A type without a list is ignored whatever the indices; once a list exists, a bad index throws.
// The groups' back links stay valid because the list object is the same.
void PaperonMenuViewManager::exchangeMenuItemGroup(size_t i, size_t j, unsigned long type) {
    auto found = groups_.find(keyForType(type));
    if (found == groups_.end() || !found->second) return;
    auto& list = *found->second;
    if (i >= list.size() || j >= list.size())
        throw std::out_of_range("exchangeMenuItemGroup: index beyond the groups of type " +
                                keyForType(type));
    std::swap(list[i], list[j]);
}

// Removes every occurrence of the group. Dropping an emptied list means the next add for this type
// starts a new list object.
void PaperonMenuViewManager::removeMenuItemGroup(const PaperonMenuItemGroupRef& group,
                                                 unsigned long type) {
    auto found = groups_.find(keyForType(type));
    if (found == groups_.end() || !found->second) return;
    auto& list = *found->second;
    std::erase(list, group);
    if (list.empty()) groups_.erase(found);
}

// Returns a copy of the list: changing its order does not affect the manager, but the groups in it
// are the shared ones. No list and an empty list both give nullopt.
std::optional<PaperonMenuGroupList> PaperonMenuViewManager::getMenuItemGroupsForMenuViewType(
    unsigned long type) const {
    auto found = groups_.find(keyForType(type));
    if (found == groups_.end() || !found->second || found->second->empty()) return std::nullopt;
    return *found->second;
}

PaperonToolbarManager::PaperonToolbarManager() { setDefaultToolbar(); }

void PaperonToolbarManager::setDefaultToolbar() { setDefaultToolbarWithTypeBottombar(); }

// The toolbar is registered before it has items, which works because the map and the local pointer
// share one object. Calling this again replaces the bottom bar with a fresh one, unlike the menu
// defaults, which accumulate.
void PaperonToolbarManager::setDefaultToolbarWithTypeBottombar() {
    auto toolbar = std::make_shared<vp::QDMainToolbar>(2);
    setToolbar(toolbar, kTypeBottomBar);
    vp::Images::setBundleForClass("PaperonMenuViewManager");
    // The first two images use the same tint; only the third follows the colour passed in. The add
    // item passes that same tint again, so just the save-as item gets a differing third image.
    auto item = [](const char* image, ui::Color disabled, int type) {
        auto control = vp::QDItem::createItemWithImage(
            vp::Images::imageNamed(image, vp::Theme::iconColor_I3()),
            vp::Images::imageNamed(image, vp::Theme::iconColor_I3()),
            vp::Images::imageNamed(image, disabled));
        auto barItem = std::make_shared<vp::QDMainToolbarItem>(control);
        barItem->setItemType(type);
        barItem->setSpacing(50);
        return barItem;
    };
    toolbar->addItem(item("scan_edit_add", vp::Theme::iconColor_I3(), kItemAddPage), 1);
    toolbar->addItem(item("scan_edit_save_as", vp::Theme::iconColor_I2(), kItemSaveAs), 1);
}

// Null unregisters the type's toolbar; otherwise the new one replaces the old.
void PaperonToolbarManager::setToolbar(std::shared_ptr<vp::QDMainToolbar> toolbar,
                                       unsigned long type) {
    std::string key = PaperonMenuViewManager::keyForType(type);
    if (toolbar)
        toolbars_[key] = std::move(toolbar);
    else
        toolbars_.erase(key);
}

std::shared_ptr<vp::QDMainToolbar> PaperonToolbarManager::getToolbar(unsigned long type) const {
    auto found = toolbars_.find(PaperonMenuViewManager::keyForType(type));
    return found == toolbars_.end() ? nullptr : found->second;
}

}  // namespace Kelvane::Mobile::UI
