/*
 * Checks permission to use the camera and then runs one of two callbacks. A settled permission is
 * answered before checkVideoAccess returns; an undecided one is requested and answered later
 * through the main queue. Refusals go through showDeniedAlert, so the denied callback receives the
 * alert already created for it.
 */
#include "ui/shared/KVCameraAccess.h"

#include <utility>

#include "platform/CameraAuthorization.h"
#include "platform/ui/Application.h"
#include "platform/vp/Controllers.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;
using paperon::platform::CameraAuthorization;
using paperon::platform::CameraAuthorizationStatus;

std::shared_ptr<ui::AlertController> KVCameraAccess::showDeniedAlert(
    ui::ViewController& presenter) {
    return vp::Alerts::alertWithTitle(
        "kNotAllowTakePhoto", "kCAMERADenied", {"kCancel", "kGoSetting"},
        [](int index) {
            // Index 1 is kGoSetting, the second title in the list above; another index does
            // nothing further here.
            if (index == 1 && ui::Application::installed())
                ui::Application::shared().openSettings();
        },
        presenter);
}

void KVCameraAccess::checkVideoAccess(ui::ViewController& presenter, Granted granted,
                                      Denied denied) {
    ui::requireMainThread("KVCameraAccess::checkVideoAccess");
    auto refuse = [denied](ui::ViewController& on) {
        auto alert = showDeniedAlert(on);
        if (denied && alert) denied(*alert);
    };
    switch (CameraAuthorization::statusForVideo()) {
        case CameraAuthorizationStatus::Authorized:
            if (granted) granted();
            return;
        case CameraAuthorizationStatus::Restricted:
        case CameraAuthorizationStatus::Denied:
            refuse(presenter);
            return;
        case CameraAuthorizationStatus::NotDetermined:
            break;
    }
    auto& queue = ui::Application::shared().mainQueue();
    std::weak_ptr<ui::ViewController> weak = presenter.weak_from_this();
    CameraAuthorization::requestAccessForVideo(
        [&queue, weak, granted = std::move(granted), refuse](bool ok) {
            // The answer is posted so that the alert and the callbacks run on the main queue,
            // whichever thread delivers it. The presenter is held weakly while the request is
            // open, and if it has gone by then neither callback runs.
            queue.post([weak, granted, refuse, ok] {
                auto screen = weak.lock();
                if (!screen) return;
                if (!ok) {
                    refuse(*screen);
                } else if (granted) {
                    granted();
                }
            });
        });
}

}  // namespace Kelvane::Mobile::UI
