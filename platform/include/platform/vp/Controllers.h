// The kit's controllers and scene queries: alerts built from text keys and
// answered by index, the navigation and base controllers, a container for a
// host's view, the folder picker tests answer, the top-most controller, and
// the text shown over an empty list. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/AlertController.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace paperon::platform::vp {

class Alerts {
  public:
    // Receives the index of the chosen action.
    using ActionBack = std::function<void(int index)>;

    // An alert whose title, message and action titles are the localised
    // texts of the keys (an empty key: no title or message). Choosing action
    // i passes i to actionBack after the alert has gone.
    static std::shared_ptr<ui::AlertController> alertWithTitle(
        const std::string& titleKey, const std::string& messageKey,
        const std::vector<std::string>& actionKeys, ActionBack actionBack);
    // The same, presented (animated) on `controller`.
    static std::shared_ptr<ui::AlertController> alertWithTitle(
        const std::string& titleKey, const std::string& messageKey,
        const std::vector<std::string>& actionKeys, ActionBack actionBack,
        ui::ViewController& onCtrl);
    // The same, presented on the scene's top-most controller (nothing is
    // presented without one; the alert is still returned).
    static std::shared_ptr<ui::AlertController> alertOnCurrentSceneResponder(
        const std::string& titleKey, const std::string& messageKey,
        const std::vector<std::string>& actionKeys, ActionBack actionBack);
    // One action, the localised "kOK".
    static std::shared_ptr<ui::AlertController> alertOK(const std::string& titleKey,
                                                        const std::string& messageKey,
                                                        ActionBack actionBack,
                                                        ui::ViewController* onCtrl);
};

// The key window's top-most controller: the last one presented over the
// root, and of a navigation controller its top controller; null without a
// root controller.
ui::ViewController* currentSceneTopMostViewController();
// A phone's scene is compact; a pad's is regular.
bool currentSceneIsCompact();

class QDNavigationController : public ui::NavigationController {
  public:
    using ui::NavigationController::NavigationController;
};

// A controller told when its safe area changes.
class QDViewController : public ui::ViewController {
  public:
    void viewSafeAreaInsetsDidChange() override;
    virtual void onSafeAreaChanged(ui::EdgeInsets /*insets*/) {}
};

// Shows a host's view filling its own.
class QDCustomViewContainerController : public ui::ViewController {
  public:
    explicit QDCustomViewContainerController(std::shared_ptr<ui::View> hostView)
        : hostView_(std::move(hostView)) {}
    void viewDidLoad() override;
    const std::shared_ptr<ui::View>& hostView() const { return hostView_; }

  private:
    std::shared_ptr<ui::View> hostView_;
};

// Picks a destination folder. The handler receives the folder, or nothing
// when the user leaves; it runs once, after the picker has been dismissed
// when it was presented.
//
// The kit's own form, an operating handler, runs at once with the picker
// still shown and the chosen folders: the Done item is disabled meanwhile,
// and the handler either dismisses the picker or enables doneItem() again to
// take another answer. Leaving (cancel) then dismisses the picker without a
// call.
class QDFileSelectDestinationViewController : public ui::ViewController {
  public:
    using Handler = std::function<void(std::optional<std::string> folder)>;
    using OperatingHandler = std::function<void(QDFileSelectDestinationViewController& picker,
                                                const std::vector<std::string>& folders)>;
    void setOperatingHandler(Handler handler) { handler_ = std::move(handler); }
    void setOperatingHandler(OperatingHandler handler) { operating_ = std::move(handler); }

    // What the picker offers: the folder it opens at (listed as the root when
    // isRootFileDirectory), the kind of destination and the file types shown
    // beside the folders ("*" all). Kept for the host; any existing folder
    // may be chosen.
    void setIsRootFileDirectory(bool root) { isRoot_ = root; }
    bool isRootFileDirectory() const { return isRoot_; }
    void setShouldBindTemeForStatusBar(bool bind) { bindStatusBar_ = bind; }
    bool shouldBindTemeForStatusBar() const { return bindStatusBar_; }
    void setFileSelectDestinationType(int type) { destinationType_ = type; }
    int fileSelectDestinationType() const { return destinationType_; }
    void setExpectFileType(std::vector<std::string> types) { expectTypes_ = std::move(types); }
    const std::vector<std::string>& expectFileType() const { return expectTypes_; }
    void loadFilesWithPath(std::string path) { rootPath_ = std::move(path); }
    const std::string& loadedPath() const { return rootPath_; }

    // The Done button (accessibility identifier "vp.picker.done").
    ui::Button& doneItem();

    // The user's answers (tests). chooseFolder refuses (false) a path that is
    // not an existing folder, and anything after the first answer (with an
    // operating handler: while the Done item is disabled).
    bool chooseFolder(const std::string& folder);
    bool cancel();

  private:
    bool answer(std::optional<std::string> folder);
    Handler handler_;
    OperatingHandler operating_;
    bool answered_ = false;
    bool isRoot_ = false;
    bool bindStatusBar_ = true;
    int destinationType_ = 0;
    std::vector<std::string> expectTypes_;
    std::string rootPath_;
    std::shared_ptr<ui::Button> done_;
};

// Shows `text` over a list (accessibility identifier "vp.empty") while
// rowCount is 0, and hides it otherwise.
void displayMessageIfNecessary(ui::View& list, const std::string& text, long rowCount);

}  // namespace paperon::platform::vp
