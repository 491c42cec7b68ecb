// The host's say in the document screens: titled groups of rows for the
// save-as screen (menu view type 2), host views that replace a screen, and
// one bar per toolbar type (type 0: the edit screen's bottom bar). Everything
// is kept by type under the type's decimal text ("2"); the managers install
// their defaults when made. Main thread only.
#pragma once

#include <climits>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/vp/Toolbar.h"

namespace Kelvane::Mobile::UI {

// "Not found": the largest signed integer, as the platform answers it.
inline constexpr size_t NSNotFound = static_cast<size_t>(LONG_MAX);

class PaperonMenuItemGroup;

class PaperonMenuItem {
  public:
    using Action = std::function<void(PaperonMenuItem&)>;

    PaperonMenuItem() = default;  // tag -1
    PaperonMenuItem(std::string title, paperon::platform::ui::Image image, Action action);
    PaperonMenuItem(std::string title, paperon::platform::ui::Image image, long actionTag);

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const paperon::platform::ui::Image& image() const { return image_; }
    void setImage(paperon::platform::ui::Image image) { image_ = std::move(image); }
    const Action& action() const { return action_; }
    void setAction(Action action) { action_ = std::move(action); }
    long actionTag() const { return actionTag_; }
    void setActionTag(long tag) { actionTag_ = tag; }
    // The group the item belongs to; never set by the system, the host may.
    std::shared_ptr<PaperonMenuItemGroup> supgroup() const { return supgroup_.lock(); }
    void setSupgroup(const std::shared_ptr<PaperonMenuItemGroup>& group) { supgroup_ = group; }
    // Position in its group's items, or NSNotFound without a group holding it.
    size_t index() const;

  private:
    std::string title_;
    paperon::platform::ui::Image image_;
    Action action_;
    long actionTag_ = -1;
    std::weak_ptr<PaperonMenuItemGroup> supgroup_;
};

using PaperonMenuItemRef = std::shared_ptr<PaperonMenuItem>;
class PaperonMenuItemGroup;
using PaperonMenuItemGroupRef = std::shared_ptr<PaperonMenuItemGroup>;
using PaperonMenuGroupList = std::vector<PaperonMenuItemGroupRef>;

class PaperonMenuItemGroup {
  public:
    PaperonMenuItemGroup(std::string title, std::vector<PaperonMenuItemRef> items)
        : title_(std::move(title)), items_(std::move(items)) {}

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    std::vector<PaperonMenuItemRef>& items() { return items_; }
    const std::vector<PaperonMenuItemRef>& items() const { return items_; }
    // The list of its type in which the manager last added or inserted it
    // (held weakly: gone once the type has no groups left).
    std::shared_ptr<PaperonMenuGroupList> supgroups() const { return supgroups_.lock(); }
    void setSupgroups(const std::shared_ptr<PaperonMenuGroupList>& list) { supgroups_ = list; }
    // Position in supgroups, or NSNotFound when it has none or is not in it
    // (so a removed group answers NSNotFound).
    size_t index() const;

  private:
    std::string title_;
    std::vector<PaperonMenuItemRef> items_;
    std::weak_ptr<PaperonMenuGroupList> supgroups_;
};

// A host's view that replaces a screen (type 2: the save-as screen).
class PaperonMenuView {
  public:
    virtual ~PaperonMenuView() = default;
    virtual std::shared_ptr<paperon::platform::ui::View> getCustomView() = 0;
    virtual void setContainerController(
        std::weak_ptr<paperon::platform::ui::ViewController> controller) = 0;
    virtual std::shared_ptr<paperon::platform::ui::ViewController> containerController() = 0;
};

class PaperonMenuViewManager {
  public:
    static constexpr unsigned long kTypeSaveAs = 2;

    // Empty, then the two save-as groups.
    PaperonMenuViewManager();

    // "File name" (one untitled row, tag 0) and "Format" (the original
    // document row, tag 1), both titled with localised texts.
    void setDefaultItemGroupWithTypeSaveAs();

    // Null removes the view.
    void setMenuView(std::shared_ptr<PaperonMenuView> view, unsigned long type);
    std::shared_ptr<PaperonMenuView> getMenuViewForMenuViewType(unsigned long type) const;

    void addMenuItemGroup(const PaperonMenuItemGroupRef& group, unsigned long type);
    // REQUIRES: index <= the number of groups of the type (else
    // std::out_of_range, as the platform raises a range exception).
    void insertMenuItemGroup(const PaperonMenuItemGroupRef& group, size_t index,
                             unsigned long type);
    // REQUIRES: other is one of the type's groups (else std::out_of_range).
    void insertMenuItemGroupBefore(const PaperonMenuItemGroupRef& group,
                                   const PaperonMenuItemGroupRef& other, unsigned long type);
    void insertMenuItemGroupAfter(const PaperonMenuItemGroupRef& group,
                                  const PaperonMenuItemGroupRef& other, unsigned long type);
    // A type without groups is left alone. REQUIRES: both indexes valid.
    void exchangeMenuItemGroup(size_t i, size_t j, unsigned long type);
    // A group not listed changes nothing; the last group's removal drops the key.
    void removeMenuItemGroup(const PaperonMenuItemGroupRef& group, unsigned long type);
    // A copy of the type's groups, or nothing when it has none.
    std::optional<PaperonMenuGroupList> getMenuItemGroupsForMenuViewType(unsigned long type) const;

    std::map<std::string, std::shared_ptr<PaperonMenuView>>& menuViewTypes() { return views_; }
    std::map<std::string, std::shared_ptr<PaperonMenuGroupList>>& customItemGroups() {
        return groups_;
    }

    static std::string keyForType(unsigned long type) { return std::to_string(type); }

  private:
    std::shared_ptr<PaperonMenuGroupList> listFor(unsigned long type);
    void insertAt(const PaperonMenuItemGroupRef& group, size_t index, unsigned long type);

    std::map<std::string, std::shared_ptr<PaperonMenuView>> views_;
    std::map<std::string, std::shared_ptr<PaperonMenuGroupList>> groups_;
};

class PaperonToolbarManager {
  public:
    static constexpr unsigned long kTypeBottomBar = 0;
    static constexpr int kItemAddPage = 1;
    static constexpr int kItemSaveAs = 2;

    // Empty, then the default bottom bar.
    PaperonToolbarManager();
    void setDefaultToolbar();
    // A bottom bar with "add page" (type 1) and "save as" (type 2) items, 50
    // points apart, centred; images of the framework's bundle tinted with the
    // theme's icon colours.
    void setDefaultToolbarWithTypeBottombar();

    // Null removes the toolbar.
    void setToolbar(std::shared_ptr<paperon::platform::vp::QDMainToolbar> toolbar,
                    unsigned long type);
    std::shared_ptr<paperon::platform::vp::QDMainToolbar> getToolbar(unsigned long type) const;
    std::map<std::string, std::shared_ptr<paperon::platform::vp::QDMainToolbar>>& toolbars() {
        return toolbars_;
    }

  private:
    std::map<std::string, std::shared_ptr<paperon::platform::vp::QDMainToolbar>> toolbars_;
};

}  // namespace Kelvane::Mobile::UI
