/*
 * Builds a modal alert from a title, a message, text fields and actions, and turns a pick into one
 * dismissal followed by the chosen action's handler. Actions and fields are gathered first;
 * viewWillAppear then lays them out as a card, so what is added later has no place on screen until
 * the next appearance. Button presses and picks by title both end in choose, which holds the
 * checks. Edits in a field copy the actions' enabled flags to their buttons, with buttons_ and
 * actions_ matched by index.
 */
#include "platform/ui/AlertController.h"

#include <stdexcept>

#include "platform/ui/Application.h"
#include "platform/ui/Label.h"

namespace paperon::platform::ui {

std::shared_ptr<AlertAction> AlertAction::make(std::string title, Style style,
                                               std::function<void(AlertAction&)> handler) {
    auto a = std::make_shared<AlertAction>();
    a->title = std::move(title);
    a->style = style;
    a->handler = std::move(handler);
    return a;
}

AlertController::AlertController(std::optional<std::string> title,
                                 std::optional<std::string> message, Style style)
    : title_(std::move(title)), message_(std::move(message)), style_(style) {
    setModalPresentationStyle(PresentationStyle::OverFullScreen);
}

void AlertController::addAction(std::shared_ptr<AlertAction> action) {
    requireMainThread("AlertController::addAction");
    if (action) actions_.push_back(std::move(action));
}

TextField* AlertController::addTextField(const std::function<void(TextField&)>& configure) {
    requireMainThread("AlertController::addTextField");
    if (style_ != Style::Alert) {
        throw std::logic_error("AlertController: text fields only go into alerts");
    }
    auto field = std::make_shared<TextField>();
    field->setFont(Font::system(13));
    fields_.push_back(field);
    if (configure) configure(*field);
    // fields_ keeps the field alive; the returned pointer is borrowed and must not be deleted by
    // the caller.
    return field.get();
}

bool AlertController::choose(size_t index) {
    requireMainThread("AlertController::choose");
    if (index >= actions_.size() || !actions_[index]->enabled) return false;
    // One pick per presentation: a second press during the dismissal finds chosen_ set, and a pick
    // while the alert is still being presented is refused.
    if (chosen_ || !presentingViewController() || isBeingPresented()) return false;
    chosen_ = true;
    auto action = actions_[index];
    auto self = shared_from_this();
    for (auto& f : fields_) f->resignFirstResponder();
    // The handler waits for the dismissal to complete; the captured self and action keep both
    // objects alive until then.
    dismiss(true, [self, action] {
        if (action->handler) action->handler(*action);
    });
    return true;
}

// With duplicate titles the first match decides, even when it is disabled and a later one is not.
bool AlertController::chooseTitled(const std::string& title) {
    for (size_t i = 0; i < actions_.size(); ++i) {
        if (actions_[i]->title == title) return choose(i);
    }
    return false;
}

void AlertController::loadView() {
    auto dim = std::make_shared<View>(Application::shared().screen().bounds());
    dim->setBackgroundColor(Color::white(0, 0.4));
    setView(dim);
}

void AlertController::viewWillAppear(bool) {
    // Lets the same controller take a pick again when it is presented anew.
    chosen_ = false;
    layoutAlert();
}

// A card in the middle: title, message, fields, then one button per action.
void AlertController::layoutAlert() {
    // The old card and its buttons go, but the text fields survive through fields_ and are put on
    // the new card.
    View& root = view();
    while (!root.subviews().empty()) root.subviews().back()->removeFromSuperview();
    const double width = 270;
    auto card = std::make_shared<View>();
    card->setBackgroundColor(Color::white(0.97));
    card->layer().setCornerRadius(13);
    card->setAccessibilityIdentifier("alert");
    // y runs down the card and ends as its height: one field and two actions without title or
    // message give 16 + 32 + 10 + 88 = 146.
    double y = 16;
    auto addLabel = [&](const std::string& text, Font font, const char* id) {
        auto label = std::make_shared<Label>();
        label->setText(text);
        label->setFont(font);
        label->setNumberOfLines(0);
        label->setTextAlignment(TextAlignment::Center);
        label->setAccessibilityIdentifier(id);
        const Size s = label->sizeThatFits({width - 32, 1e9});
        label->setFrame({16, y, width - 32, s.height});
        y += s.height + 6;
        card->addSubview(label);
    };
    if (title_) addLabel(*title_, Font::boldSystem(17), "alert.title");
    if (message_) addLabel(*message_, Font::system(13), "alert.message");
    for (auto& f : fields_) {
        f->setFrame({16, y + 4, width - 32, 26});
        f->setBackgroundColor(Color::white(1));
        f->layer().setBorderWidth(0.5);
        card->addSubview(f);
        y += 32;
    }
    y += 10;
    buttons_.clear();
    for (size_t i = 0; i < actions_.size(); ++i) {
        auto button = std::make_shared<Button>(Rect{0, y, width, 44});
        button->setTitle(actions_[i]->title, StateNormal);
        button->setEnabled(actions_[i]->enabled);
        button->setFont(actions_[i]->style == AlertAction::Style::Cancel ? Font::boldSystem(17)
                                                                         : Font::system(17));
        if (actions_[i]->style == AlertAction::Style::Destructive) {
            button->setTitleColor(Color::rgba(1, 59.0 / 255, 48.0 / 255), StateNormal);
        }
        button->setAccessibilityIdentifier("alert.action." + std::to_string(i));
        // Weak, because the controller holds the view tree that holds this closure; a strong
        // pointer would form a cycle.
        std::weak_ptr<AlertController> weak =
            std::static_pointer_cast<AlertController>(shared_from_this());
        button->addAction(EventTouchUpInside, [weak, i](Control&) {
            if (auto self = weak.lock()) self->choose(i);
        });
        card->addSubview(button);
        buttons_.push_back(button);
        y += 44;
    }
    // A screen's own edit handlers may turn actions on or off; these run
    // after them, having been added once the alert was made.
    if (!fieldsObserved_) {
        // The fields outlive each layout, so observing them again at the next appearance would
        // stack up handlers.
        fieldsObserved_ = true;
        std::weak_ptr<AlertController> weak =
            std::static_pointer_cast<AlertController>(shared_from_this());
        for (auto& f : fields_) {
            f->addAction(EventEditingChanged, [weak](Control&) {
                if (auto self = weak.lock()) self->syncActionButtons();
            });
        }
    }
    const Rect all = root.bounds();
    card->setFrame({(all.width() - width) / 2, (all.height() - y) / 2, width, y});
    root.addSubview(card);
}

void AlertController::syncActionButtons() {
    // Actions added since the last layout have no button yet, hence both bounds.
    for (size_t i = 0; i < buttons_.size() && i < actions_.size(); ++i) {
        if (auto button = buttons_[i].lock()) button->setEnabled(actions_[i]->enabled);
    }
}

}  // namespace paperon::platform::ui
