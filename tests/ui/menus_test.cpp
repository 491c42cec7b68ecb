// The host's menus and toolbars: the save-as groups and the bottom bar a new
// manager installs, keys by decimal type, group and item positions, and the
// caller contracts of the insert and exchange operations.
#include <gtest/gtest.h>

#include "platform/vp/Images.h"
#include "platform/vp/Theme.h"
#include "screens_test_support.h"
#include "ui/shared/PaperonMenus.h"

namespace {

using namespace Kelvane::Mobile::UI;
namespace vp = paperon::platform::vp;
namespace ui = paperon::platform::ui;

// GoogleTest builds a fresh fixture for each test, so manager_ starts with just what its
// constructor installs, and a test may rearrange type 2 without disturbing the next.
class Menus : public paperon::test::KitTest {
  protected:
    PaperonMenuViewManager manager_;

    // The group has no items and belongs to no list until it is handed to the manager, so its
    // index is NSNotFound at first.
    static PaperonMenuItemGroupRef group(const std::string& title) {
        return std::make_shared<PaperonMenuItemGroup>(title, std::vector<PaperonMenuItemRef>{});
    }
    // A type with no entry and a type with an empty list both come back as an empty vector here.
    // Tests that must tell them apart look at has_value() or at the keys of customItemGroups().
    std::vector<std::string> titles(unsigned long type) const {
        std::vector<std::string> out;
        if (auto groups = manager_.getMenuItemGroupsForMenuViewType(type))
            for (auto const& g : *groups) out.push_back(g->title());
        return out;
    }
};

TEST_F(Menus, ANewManagerHoldsTheTwoSaveAsGroups) {
    auto groups = manager_.getMenuItemGroupsForMenuViewType(2);
    ASSERT_TRUE(groups.has_value());
    ASSERT_EQ(2u, groups->size());
    EXPECT_EQ("File name", (*groups)[0]->title());  // localised "kFileName"
    EXPECT_EQ("Format", (*groups)[1]->title());     // localised "kFormat"
    // The row number serves twice: it picks the expected item and is also the index the group must
    // report, so the table has to stay in group order.
    struct Row {
        const char* title;
        long tag;
    } const items[] = {{"", 0}, {"Original document", 1}};
    for (size_t g = 0; g < 2; ++g) {
        SCOPED_TRACE(g);
        ASSERT_EQ(1u, (*groups)[g]->items().size());
        auto const& item = *(*groups)[g]->items()[0];
        EXPECT_EQ(items[g].title, item.title());
        EXPECT_EQ(items[g].tag, item.actionTag());
        EXPECT_TRUE(item.image().empty());
        EXPECT_FALSE(item.action());
        EXPECT_EQ(NSNotFound, item.index());  // the system never sets its group
        EXPECT_EQ(g, (*groups)[g]->index());
    }
    for (unsigned long other : {0ul, 1ul, 3ul, 7ul}) {
        EXPECT_FALSE(manager_.getMenuItemGroupsForMenuViewType(other).has_value());
        EXPECT_EQ(nullptr, manager_.getMenuViewForMenuViewType(other));
    }
    // The lookups of absent types above must not leave empty entries behind, so the map still has
    // its single key.
    ASSERT_EQ(1u, manager_.customItemGroups().size());
    EXPECT_EQ("2", manager_.customItemGroups().begin()->first);
}

TEST_F(Menus, NotFoundIsTheLargestSignedInteger) {
    // NSNotFound is unsigned but half the range of size_t on the usual platforms, so comparing an
    // index with -1 or with the largest size_t would miss it.
    EXPECT_EQ(static_cast<size_t>(std::numeric_limits<long>::max()), NSNotFound);
    EXPECT_EQ(NSNotFound, PaperonMenuItem().index());
    EXPECT_EQ(-1, PaperonMenuItem().actionTag());
    // An item built with an action gets tag -1, while the constructor that takes a long, used
    // further down with 5L and 6L, stands for a tag instead.
    EXPECT_EQ(-1, PaperonMenuItem("t", ui::Image(), [](PaperonMenuItem&) {}).actionTag());
    EXPECT_EQ(NSNotFound, group("loose")->index());
}

TEST_F(Menus, KeysAreTheDecimalTypeAndTheLastRemovalDropsIt) {
    auto seven = group("seven");
    manager_.addMenuItemGroup(seven, 7);
    EXPECT_EQ(1u, manager_.customItemGroups().count("7"));
    EXPECT_EQ(0u, seven->index());
    // 4294967296 is 2^32, one more than 32 bits can hold. A key made through a 32-bit integer
    // would come out as "0".
    manager_.addMenuItemGroup(group("big"), 4294967296ul);
    EXPECT_EQ(1u, manager_.customItemGroups().count("4294967296"));
    // This was the one group under 7, so the key goes with it and the getter reports no list
    // rather than an empty one.
    manager_.removeMenuItemGroup(seven, 7);
    EXPECT_EQ(0u, manager_.customItemGroups().count("7"));
    EXPECT_FALSE(manager_.getMenuItemGroupsForMenuViewType(7).has_value());
    EXPECT_EQ(NSNotFound, seven->index());
}

TEST_F(Menus, GroupPositionsFollowTheListTheyWereAddedTo) {
    auto third = group("third");
    manager_.addMenuItemGroup(third, 2);
    EXPECT_EQ(2u, third->index());
    // The getter's result is a temporary, but first is its own shared pointer to the group. It
    // stays valid after this line and still names the same object the insert looks for.
    auto first = manager_.getMenuItemGroupsForMenuViewType(2)->front();
    manager_.insertMenuItemGroupBefore(group("front"), first, 2);
    manager_.insertMenuItemGroupAfter(group("end"), third, 2);
    EXPECT_EQ((std::vector<std::string>{"front", "File name", "Format", "third", "end"}),
              titles(2));
    // One group went in ahead of it and one behind, so its index moves from 2 to 3 without anyone
    // setting it.
    EXPECT_EQ(3u, third->index());
    // Index 2 is the place the new group will have: "Format", which stood there, and those after
    // it move up by one.
    manager_.insertMenuItemGroup(group("middle"), 2, 2);
    EXPECT_EQ((std::vector<std::string>{"front", "File name", "middle", "Format", "third", "end"}),
              titles(2));
    manager_.exchangeMenuItemGroup(0, 5, 2);
    EXPECT_EQ((std::vector<std::string>{"end", "File name", "middle", "Format", "third", "front"}),
              titles(2));
    // A removed group is not in its list any more: not found, though the list lives on.
    manager_.removeMenuItemGroup(third, 2);
    EXPECT_EQ(NSNotFound, third->index());
    EXPECT_EQ(5u, manager_.getMenuItemGroupsForMenuViewType(2)->size());
    // The getter hands out a copy.
    auto copy = manager_.getMenuItemGroupsForMenuViewType(2);
    copy->clear();
    EXPECT_EQ(5u, manager_.getMenuItemGroupsForMenuViewType(2)->size());
}

TEST_F(Menus, ItemPositionsComeFromTheGroupTheHostSets) {
    auto a = std::make_shared<PaperonMenuItem>("a", ui::Image(), 5L);
    auto b = std::make_shared<PaperonMenuItem>("b", ui::Image(), 6L);
    auto g = std::make_shared<PaperonMenuItemGroup>("g", std::vector<PaperonMenuItemRef>{a, b});
    // Being in the items of g is not enough for an index; the item also needs this link back to
    // its group. Item a is in the same list without the link and so stays not found.
    b->setSupgroup(g);
    EXPECT_EQ(1u, b->index());
    EXPECT_EQ(NSNotFound, a->index());
    // The index is looked up in the group's present items on each call, so b loses it although its
    // link to g is still set.
    g->items().erase(g->items().begin() + 1);
    EXPECT_EQ(NSNotFound, b->index());
    int chosen = 0;
    // The result tells three cases apart: 0 if the action did not run, 1 if it received the item
    // named "c", 2 if it received another.
    PaperonMenuItem withAction(
        "c", ui::Image(), [&](PaperonMenuItem& item) { chosen = item.title() == "c" ? 1 : 2; });
    withAction.action()(withAction);
    EXPECT_EQ(1, chosen);
}

TEST_F(Menus, CallerContractsAreCheckedAndChangeNothing) {
    auto before = titles(2);
    // Two groups are present, so 3 lies past the end. In the next check type 9 has no groups, so
    // even 1 is too far.
    EXPECT_THROW(manager_.insertMenuItemGroup(group("x"), 3, 2), std::out_of_range);
    EXPECT_THROW(manager_.insertMenuItemGroup(group("x"), 1, 9), std::out_of_range);
    // The neighbour must already be in the list of that very type. An unknown one throws, whether
    // the type has groups, as here, or none, as with 9 below.
    EXPECT_THROW(manager_.insertMenuItemGroupAfter(group("x"), group("stranger"), 2),
                 std::out_of_range);
    EXPECT_THROW(manager_.insertMenuItemGroupBefore(group("x"), group("stranger"), 9),
                 std::out_of_range);
    // An exchange needs two existing groups, so with two in the list the highest index allowed is
    // 1.
    EXPECT_THROW(manager_.exchangeMenuItemGroup(0, 2, 2), std::out_of_range);
    manager_.exchangeMenuItemGroup(0, 5, 9);  // a type without groups is left alone
    manager_.removeMenuItemGroup(group("stranger"), 2);
    EXPECT_EQ(before, titles(2));
    // The refused inserts must not leave an empty list under "9", which would make the type look
    // as if it had groups.
    EXPECT_EQ(0u, manager_.customItemGroups().count("9"));
    // Index 0 is valid for a type without groups, and the insert then creates its list.
    manager_.insertMenuItemGroup(group("first of 9"), 0, 9);
    EXPECT_EQ(std::vector<std::string>{"first of 9"}, titles(9));
}

// The view is owned, but the container is held weakly, so a controller that owns its menu view
// forms no ownership cycle. containerController() returns null once the controller is gone.
struct HostView : PaperonMenuView {
    std::shared_ptr<ui::View> view = std::make_shared<ui::View>();
    std::weak_ptr<ui::ViewController> container;
    std::shared_ptr<ui::View> getCustomView() override { return view; }
    void setContainerController(std::weak_ptr<ui::ViewController> c) override { container = c; }
    std::shared_ptr<ui::ViewController> containerController() override { return container.lock(); }
};

TEST_F(Menus, HostViewsAreKeptByTypeAndNullRemovesThem) {
    auto host = std::make_shared<HostView>();
    manager_.setMenuView(host, 2);
    EXPECT_EQ(host, manager_.getMenuViewForMenuViewType(2));
    EXPECT_EQ(1u, manager_.menuViewTypes().count("2"));
    manager_.setMenuView(nullptr, 2);
    EXPECT_EQ(nullptr, manager_.getMenuViewForMenuViewType(2));
    // Setting null erases the entry; a null stored under "2" would still count as a type.
    EXPECT_TRUE(manager_.menuViewTypes().empty());
}

TEST_F(Menus, ANewToolbarManagerHoldsTheBottomBarWithTwoItems) {
    PaperonToolbarManager toolbars;
    EXPECT_EQ(nullptr, toolbars.getToolbar(1));
    auto bar = toolbars.getToolbar(0);
    ASSERT_NE(nullptr, bar);
    EXPECT_EQ(1u, toolbars.toolbars().count("0"));
    EXPECT_EQ(2, bar->toolbar()->style());
    ASSERT_EQ(2u, bar->items().size());
    EXPECT_EQ(1, bar->items()[0]->itemType());
    EXPECT_EQ(2, bar->items()[1]->itemType());
    const ui::Color I3 = vp::Theme::iconColor_I3(), I2 = vp::Theme::iconColor_I2();
    // The two items differ in their disabled tint alone; the normal and selected tints are I3 for
    // both.
    struct Row {
        int type;
        ui::Color disabled;
    } const rows[] = {{1, I3}, {2, I2}};
    // A negative value means no item came before, so the first pass skips the gap check.
    double previousRight = -1;
    for (auto const& row : rows) {
        SCOPED_TRACE(row.type);
        auto item = bar->getToolbarItemForItemType(row.type);
        ASSERT_NE(nullptr, item);
        EXPECT_EQ(50, item->spacing());
        auto control = std::dynamic_pointer_cast<vp::QDItem>(item->item());
        ASSERT_NE(nullptr, control);
        EXPECT_EQ(I3, control->imageForState(ui::StateNormal).tint());
        EXPECT_EQ(I3, control->imageForState(ui::StateSelected).tint());
        EXPECT_EQ(row.disabled, control->imageForState(ui::StateDisabled).tint());
        // Both centred in the bar, the second 50 points after the first.
        EXPECT_EQ(bar->toolbar().get(), control->superview());
        if (previousRight >= 0) {
            EXPECT_DOUBLE_EQ(previousRight + 50, control->frame().minX());
        }
        previousRight = control->frame().maxX();
    }
    // Centring is checked by equal margins: the space right of the last item must match the left
    // edge of the first. The tolerance allows for rounding.
    double left = bar->items()[0]->item()->frame().minX();
    EXPECT_NEAR(bar->toolbar()->bounds().width() - previousRight, left, 1e-9);
    EXPECT_EQ(nullptr, bar->getToolbarItemForItemType(3));
    EXPECT_EQ("PaperonMenuViewManager", vp::Images::bundleClass());
}

TEST_F(Menus, TheEditScreenFindsItemsByTypeAndAttachesItsActions) {
    PaperonToolbarManager toolbars;
    auto item = std::dynamic_pointer_cast<vp::QDItem>(
        toolbars.getToolbar(0)->getToolbarItemForItemType(2)->item());
    ASSERT_NE(nullptr, item);
    int taps = 0;
    // The right item adds 1 and any other adds 100, so a total of 1 proves both a single call and
    // the correct sender.
    item->setOnTapClick([&](vp::QDItem& tapped) { taps += &tapped == item.get() ? 1 : 100; });
    EXPECT_TRUE(item->tap());
    EXPECT_EQ(1, taps);
    // A disabled item reports the tap as not handled and does not run its callback, so the count
    // stays at 1.
    item->setEnabled(false);
    EXPECT_FALSE(item->tap());
    EXPECT_EQ(1, taps);
    // A host's bar in its place is searched the same way.
    auto hostBar = std::make_shared<vp::QDMainToolbar>(2);
    auto hostItem = std::make_shared<vp::QDMainToolbarItem>(vp::QDItem::createItemWithTitle("Add"));
    // Lookup goes by this type and not by the position given to addItem, so a host's item must set
    // it to be found.
    hostItem->setItemType(1);
    hostBar->addItem(hostItem, 0);
    toolbars.setToolbar(hostBar, 0);
    EXPECT_EQ(hostItem, toolbars.getToolbar(0)->getToolbarItemForItemType(1));
    toolbars.setToolbar(nullptr, 0);
    EXPECT_EQ(nullptr, toolbars.getToolbar(0));
}

}  // namespace
