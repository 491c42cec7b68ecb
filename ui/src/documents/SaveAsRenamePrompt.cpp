// The save-as screen's rename prompt: it changes only the name to save under.
#include "documents/RenamePrompt.h"
#include "documents/SaveAsNames.h"
#include "platform/ui/AlertController.h"
#include "platform/vp/Controllers.h"
#include "platform/vp/Utility.h"
#include "ui/documents/QDScanSaveAsViewController.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;

void QDScanSaveAsViewController::renameScaneFile(const std::string& name) {
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto alert = saveas::makeRenamePrompt(name, "", [weak](const std::string& text) {
        if (auto self = std::static_pointer_cast<QDScanSaveAsViewController>(weak.lock()))
            self->renameAnswered(text);
    });

    // Over whatever shows now: the screen, or the folder picker when the user
    // declined to replace a file and chooses another name.
    ui::ViewController* on = vp::currentSceneTopMostViewController();
    if (!on) on = this;
    on->present(alert, true);
}

void QDScanSaveAsViewController::renameAnswered(const std::string& text) {
    const std::string name = saveas::trimBlanksAndTabs(text);
    if (name.empty()) {
        vp::Alerts::alertOK("kWarning", "kInputNewFileName", {},
                            vp::currentSceneTopMostViewController());
        return;
    }
    if (saveas::isIllegalFileName(name)) {
        std::weak_ptr<ViewController> weak = weak_from_this();
        vp::Alerts::alertOnCurrentSceneResponder(
            "kWarning", "kIllegalNameWarning", {"kOK"}, [weak, name](int) {
                if (auto self = std::static_pointer_cast<QDScanSaveAsViewController>(weak.lock()))
                    self->renameScaneFile(name);
            });
        return;
    }
    pdfFileName_ = name;
    setTableViewItemGroups();
}

}  // namespace Kelvane::Mobile::UI
