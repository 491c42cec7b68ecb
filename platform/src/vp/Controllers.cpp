/*
 * Builds localised alerts, finds the controller on top of the screen, and runs the folder picker
 * and the "empty list" label. The alert helpers all end in the first alertWithTitle and differ
 * only in who presents the result. The picker works in one of two modes: with operating_ set, a
 * choice goes to that handler and the picker stays open; otherwise the choice or cancellation is
 * answered once and the picker closes.
 */
#include "platform/vp/Controllers.h"

#include <filesystem>

#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "platform/vp/Theme.h"
#include "platform/vp/Utility.h"

namespace paperon::platform::vp {
namespace {

// An empty key means the alert has no such text at all, which differs from showing an empty one.
std::optional<std::string> localisedOrNone(const std::string& key) {
    if (key.empty()) return std::nullopt;
    return Utility::localizedString(key);
}

}  // namespace

std::shared_ptr<ui::AlertController> Alerts::alertWithTitle(
    const std::string& titleKey, const std::string& messageKey,
    const std::vector<std::string>& actionKeys, ActionBack actionBack) {
    auto alert = std::make_shared<ui::AlertController>(localisedOrNone(titleKey),
                                                       localisedOrNone(messageKey));
    for (size_t i = 0; i < actionKeys.size(); ++i) {
        // Each button captures its own position, so with two keys the second calls actionBack with
        // 1. The callback may be empty.
        alert->addAction(ui::AlertAction::make(Utility::localizedString(actionKeys[i]),
                                               ui::AlertAction::Style::Default,
                                               [actionBack, i](ui::AlertAction&) {
                                                   if (actionBack) actionBack(static_cast<int>(i));
                                               }));
    }
    return alert;
}

std::shared_ptr<ui::AlertController> Alerts::alertWithTitle(
    const std::string& titleKey, const std::string& messageKey,
    const std::vector<std::string>& actionKeys, ActionBack actionBack, ui::ViewController& onCtrl) {
    auto alert = alertWithTitle(titleKey, messageKey, actionKeys, std::move(actionBack));
    // The result of present is not checked: the alert is returned even if it could not be shown.
    onCtrl.present(alert, true);
    return alert;
}

std::shared_ptr<ui::AlertController> Alerts::alertOnCurrentSceneResponder(
    const std::string& titleKey, const std::string& messageKey,
    const std::vector<std::string>& actionKeys, ActionBack actionBack) {
    auto alert = alertWithTitle(titleKey, messageKey, actionKeys, std::move(actionBack));
    // With no controller on top the alert is still built and returned, just not presented.
    if (ui::ViewController* top = currentSceneTopMostViewController()) top->present(alert, true);
    return alert;
}

std::shared_ptr<ui::AlertController> Alerts::alertOK(const std::string& titleKey,
                                                     const std::string& messageKey,
                                                     ActionBack actionBack,
                                                     ui::ViewController* onCtrl) {
    // The single button means actionBack can only receive 0.
    if (onCtrl)
        return alertWithTitle(titleKey, messageKey, {"kOK"}, std::move(actionBack), *onCtrl);
    return alertOnCurrentSceneResponder(titleKey, messageKey, {"kOK"}, std::move(actionBack));
}

ui::ViewController* currentSceneTopMostViewController() {
    ui::ViewController* top = ui::Application::shared().keyWindow().topMostViewController();
    // Goes down through nested navigation controllers to the one showing content. An empty
    // navigation controller is returned itself.
    while (auto* navigation = dynamic_cast<ui::NavigationController*>(top)) {
        ui::ViewController* inner = navigation->topViewController();
        if (!inner) break;
        top = inner;
    }
    return top;
}

bool currentSceneIsCompact() {
    return ui::Application::shared().screen().idiom == ui::Idiom::Phone;
}

void QDViewController::viewSafeAreaInsetsDidChange() { onSafeAreaChanged(view().safeAreaInsets()); }

void QDCustomViewContainerController::viewDidLoad() {
    if (!hostView_) return;
    hostView_->setFrame(view().bounds());
    view().addSubview(hostView_);
}

// Made on first use and then reused, so its enabled state lasts between calls.
ui::Button& QDFileSelectDestinationViewController::doneItem() {
    if (!done_) {
        done_ = std::make_shared<ui::Button>(ui::Rect(0, 0, 60, 44));
        done_->setAccessibilityIdentifier("vp.picker.done");
        done_->setTitle(Utility::localizedString("kDone"), ui::StateNormal);
    }
    return *done_;
}

bool QDFileSelectDestinationViewController::chooseFolder(const std::string& folder) {
    std::error_code error;
    // The overload with an error code reports an unreadable path as false instead of throwing.
    if (folder.empty() || !std::filesystem::is_directory(folder, error)) return false;
    if (operating_) {
        // The done button doubles as the busy flag: it is disabled before the handler runs, and
        // further choices are refused until it is enabled again.
        if (!doneItem().isEnabled()) return false;
        doneItem().setEnabled(false);
        auto handler = operating_;  // the handler may replace itself
        handler(*this, {folder});
        return true;
    }
    return answer(folder);
}

bool QDFileSelectDestinationViewController::cancel() {
    if (operating_) {
        // In this mode cancelling only closes the picker; the handler is not told.
        if (!presentingViewController() || isBeingDismissed()) return false;
        return dismiss(true);
    }
    return answer(std::nullopt);
}

// Only the first answer counts; later ones return false. An empty optional stands for cancel.
bool QDFileSelectDestinationViewController::answer(std::optional<std::string> folder) {
    if (answered_) return false;
    answered_ = true;
    // Copied so that the closure does not depend on this controller, which may be gone once the
    // dismissal ends.
    auto handler = handler_;
    auto run = [handler, folder] {
        if (handler) handler(folder);
    };
    if (presentingViewController()) {
        // The handler normally runs after the picker has closed. If the dismissal is refused, it
        // runs at once below, so the answer is not lost.
        if (dismiss(true, run)) return true;
    }
    run();
    return true;
}

void displayMessageIfNecessary(ui::View& list, const std::string& text, long rowCount) {
    // The identifier lets later calls find the same label again, so a list gets one label at most
    // from here.
    auto* label = list.findByIdentifierAs<ui::Label>("vp.empty");
    if (!label) {
        auto made = std::make_shared<ui::Label>(
            ui::Rect(0, list.bounds().height() / 2 - 20, list.bounds().width(), 40));
        made->setAccessibilityIdentifier("vp.empty");
        made->setTextAlignment(ui::TextAlignment::Center);
        made->setTextColor(Theme::textColor_T4());
        made->setFont(Theme::standardWeakFont_WF1());
        list.addSubview(made);
        // The plain pointer stays valid because the list now shares ownership of the label.
        label = made.get();
    }
    label->setText(text);
    label->setHidden(rowCount != 0);
}

}  // namespace paperon::platform::vp
