// A white text button of a screen's dark bar (Cancel, Done, Save...): its
// title from the string table, and its action a member of the screen, called
// only while the screen lives.
#pragma once

#include <memory>

#include "platform/ui/Control.h"
#include "platform/ui/ViewController.h"
#include "platform/vp/Theme.h"
#include "platform/vp/Utility.h"

namespace Kelvane::Mobile::UI {

template <class Screen>
std::shared_ptr<paperon::platform::ui::Button> makeBarTextButton(Screen& screen,
                                                                 const char* identifier,
                                                                 const char* key,
                                                                 void (Screen::*action)()) {
    namespace ui = paperon::platform::ui;
    namespace vp = paperon::platform::vp;
    auto button = std::make_shared<ui::Button>();
    button->setAccessibilityIdentifier(identifier);
    button->setTitle(vp::Utility::localizedString(key), ui::StateNormal);
    button->setFont(vp::Theme::standardGeneralFont_GF2());
    button->setTitleColor(ui::Color::white(1), ui::StateNormal);
    button->setTitleColor(ui::Color::white(1, vp::LABEL_HIGHLIGHTED_ALPHA), ui::StateHighlighted);
    std::weak_ptr<ui::ViewController> weak = screen.weak_from_this();
    button->addAction(ui::EventTouchUpInside, [weak, action](ui::Control&) {
        if (auto self = std::static_pointer_cast<Screen>(weak.lock())) ((*self).*action)();
    });
    return button;
}

}  // namespace Kelvane::Mobile::UI
