// The save-as screen's rename prompt: it changes only the name to save under.
#include "documents/SaveAsNames.h"
#include "platform/ui/AlertController.h"
#include "platform/vp/Controllers.h"
#include "platform/vp/Utility.h"
#include "ui/documents/QDScanSaveAsViewController.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;

void QDScanSaveAsViewController::renameScaneFile(const std::string& name) {
    auto alert = std::make_shared<ui::AlertController>(
        vp::Utility::localizedString("kRename"), vp::Utility::localizedString("kInputNewName"),
        ui::AlertController::Style::Alert);
    ui::TextField* field =
        alert->addTextField([&](ui::TextField& f) { f.setText(saveas::withoutExtension(name)); });
    std::weak_ptr<ui::TextField> weakField = alert->textFields().back();

    alert->addAction(ui::AlertAction::make(vp::Utility::localizedString("kCancel"),
                                           ui::AlertAction::Style::Cancel));
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto ok = ui::AlertAction::make(
        vp::Utility::localizedString("kOK"), ui::AlertAction::Style::Default,
        [weak, weakField](ui::AlertAction&) {
            auto self = std::static_pointer_cast<QDScanSaveAsViewController>(weak.lock());
            auto f = weakField.lock();
            if (self && f) self->renameAnswered(f->text());
        });
    // Off until an edit leaves some text in the field.
    ok->enabled = false;
    std::weak_ptr<ui::AlertAction> weakOk = ok;
    field->addAction(ui::EventEditingChanged, [weakOk](ui::Control& control) {
        if (auto action = weakOk.lock())
            action->enabled = !static_cast<ui::TextField&>(control).text().empty();
    });
    alert->addAction(ok);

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
