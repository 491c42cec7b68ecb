// The rename prompt of the save-as and document edit screens: "kRename" with
// the name less its extension in a field, Cancel, and OK, which stays off
// until an edit leaves some text in the field.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/AlertController.h"

namespace Kelvane::Mobile::UI::saveas {

// `answered` gets the field's text when OK is chosen; `fieldIdentifier`
// (when not empty) names the field for accessibility.
std::shared_ptr<paperon::platform::ui::AlertController> makeRenamePrompt(
    const std::string& name, const std::string& fieldIdentifier,
    std::function<void(const std::string& text)> answered);

}  // namespace Kelvane::Mobile::UI::saveas
