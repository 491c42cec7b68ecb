// Faults a person sees at once on a drawn screen, found in the view tree:
// text that does not fit the view drawing it (after the truncation the
// renderer applies), text that leaves the screen, and two controls lying
// over each other. Hidden views, and views whose alpha is 0 along the way
// up, are not looked at.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace paperon::platform::ui {

// One line per fault, naming the views by kind, identifier and text, in tree
// order. Empty when the screen is sound. REQUIRES: main thread; `root` laid
// out.
std::vector<std::string> auditLayout(const View& root);

}  // namespace paperon::platform::ui
