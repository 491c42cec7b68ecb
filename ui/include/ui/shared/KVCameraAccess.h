// The one step every screen takes before it opens the camera: check the
// camera access right for video, then run the screen's block on the main
// thread when access is granted.
//
// - Authorised: the block runs at once.
// - Not determined: access is requested; the answer (which comes on another
//   thread) is handled on the application's main queue: granted runs the
//   block, refused shows the denial alert.
// - Restricted or denied: the denial alert, presented (animated) on the
//   presenter: title "kNotAllowTakePhoto", message "kCAMERADenied", actions
//   "kCancel" (index 0, does nothing) and "kGoSetting" (index 1, opens the
//   application's settings page when it can be opened).
//
// The presenter is held weakly while the answer is awaited: when it has gone
// by then, nothing runs. Main thread only. REQUIRES: an installed
// ui::Application whose main queue outlives a pending answer.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/AlertController.h"
#include "platform/ui/ViewController.h"

namespace Kelvane::Mobile::UI {

struct KVCameraAccess {
    using Granted = std::function<void()>;
    // Told of each denial alert shown (tests, callers that note the refusal).
    using Denied = std::function<void(paperon::platform::ui::AlertController& alert)>;

    static void checkVideoAccess(paperon::platform::ui::ViewController& presenter, Granted granted,
                                 Denied denied = {});
    // The denial alert on the presenter.
    static std::shared_ptr<paperon::platform::ui::AlertController> showDeniedAlert(
        paperon::platform::ui::ViewController& presenter);
};

}  // namespace Kelvane::Mobile::UI
