/*
 * Builds an alert that asks for a new name and hands the text to the caller when OK is chosen. The
 * field's edit handler switches OK on and off, while OK's handler reads the field. Each refers to
 * the other weakly, since two strong references would keep both alive for good.
 */
#include "documents/RenamePrompt.h"

#include "documents/SaveAsNames.h"
#include "platform/vp/Utility.h"

namespace Kelvane::Mobile::UI::saveas {

namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;

std::shared_ptr<ui::AlertController> makeRenamePrompt(
    const std::string& name, const std::string& fieldIdentifier,
    std::function<void(const std::string& text)> answered) {
    auto alert = std::make_shared<ui::AlertController>(
        vp::Utility::localizedString("kRename"), vp::Utility::localizedString("kInputNewName"),
        ui::AlertController::Style::Alert);
    // The block borrows name and fieldIdentifier by reference, so it may run only while this
    // function does.
    ui::TextField* field = alert->addTextField([&](ui::TextField& f) {
        if (!fieldIdentifier.empty()) f.setAccessibilityIdentifier(fieldIdentifier);
        f.setText(withoutExtension(name));
    });
    std::weak_ptr<ui::TextField> weakField = alert->textFields().back();
    alert->addAction(ui::AlertAction::make(vp::Utility::localizedString("kCancel"),
                                           ui::AlertAction::Style::Cancel));
    auto ok =
        ui::AlertAction::make(vp::Utility::localizedString("kOK"), ui::AlertAction::Style::Default,
                              [weakField, answered = std::move(answered)](ui::AlertAction&) {
                                  if (auto f = weakField.lock()) answered(f->text());
                              });
    // Off until an edit leaves some text in the field.
    ok->enabled = false;
    std::weak_ptr<ui::AlertAction> weakOk = ok;
    // Only emptiness counts: a single blank turns OK on, so the caller must trim and check the
    // text itself, as renameAnswered does.
    field->addAction(ui::EventEditingChanged, [weakOk](ui::Control& control) {
        if (auto action = weakOk.lock())
            action->enabled = !static_cast<ui::TextField&>(control).text().empty();
    });
    alert->addAction(ok);
    return alert;
}

}  // namespace Kelvane::Mobile::UI::saveas
