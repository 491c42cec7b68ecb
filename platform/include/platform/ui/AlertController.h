// Alerts and action sheets: a title, a message, text fields and actions.
// Presented like any controller (over the presenter, which stays visible).
// choose(i) is a finger on action i: when the action is enabled the alert
// dismisses itself (animated) and the action's handler runs after the
// dismissal has ended, as on the platform.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace paperon::platform::ui {

class AlertController;

struct AlertAction {
    enum class Style { Default = 0, Cancel = 1, Destructive = 2 };
    std::string title;
    Style style = Style::Default;
    std::function<void(AlertAction&)> handler;
    bool enabled = true;

    static std::shared_ptr<AlertAction> make(std::string title, Style style,
                                             std::function<void(AlertAction&)> handler = {});
};

class AlertController : public ViewController {
  public:
    enum class Style { ActionSheet = 0, Alert = 1 };
    AlertController(std::optional<std::string> title, std::optional<std::string> message,
                    Style style = Style::Alert);

    const std::optional<std::string>& alertTitle() const { return title_; }
    const std::optional<std::string>& message() const { return message_; }
    Style preferredStyle() const { return style_; }

    void addAction(std::shared_ptr<AlertAction> action);
    const std::vector<std::shared_ptr<AlertAction>>& actions() const { return actions_; }
    AlertAction* preferredAction() const { return preferred_.get(); }
    void setPreferredAction(std::shared_ptr<AlertAction> action) { preferred_ = std::move(action); }
    // Only alerts take text fields; `configure` runs on the new field at once.
    TextField* addTextField(const std::function<void(TextField&)>& configure = {});
    const std::vector<std::shared_ptr<TextField>>& textFields() const { return fields_; }

    // False (and nothing happens) for an index out of range, a disabled
    // action, or an alert that is not presented or already going.
    bool choose(size_t index);
    // The first action with this title.
    bool chooseTitled(const std::string& title);

    void loadView() override;
    void viewWillAppear(bool animated) override;

  private:
    void layoutAlert();
    // The buttons take their actions' enabled flags again (after an edit).
    void syncActionButtons();
    std::optional<std::string> title_;
    std::optional<std::string> message_;
    Style style_;
    std::vector<std::shared_ptr<AlertAction>> actions_;
    std::shared_ptr<AlertAction> preferred_;
    std::vector<std::shared_ptr<TextField>> fields_;
    std::vector<std::weak_ptr<Button>> buttons_;
    bool fieldsObserved_ = false;
    bool chosen_ = false;
};

}  // namespace paperon::platform::ui
