// The camera screen's controls: the torch, the shooting mode, auto-detect and
// the strip's handle, the buttons turning with the device, and the tablet's
// split-screen cover.
#include <cmath>

#include "platform/SystemLog.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "platform/vp/HUD.h"
#include "platform/vp/Preference.h"
#include "platform/vp/Utility.h"
#include "ui/capture/KVCanmeraViewControllerNew.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;
using vp::Utility;

void KVCanmeraViewControllerNew::showMessage(const std::string& key) {
    vp::HUD::showMessage(view(), Utility::localizedString(key), kMessageSeconds);
}

void KVCanmeraViewControllerNew::shootTap() { takePhoto(); }

// Without a torch the button is forced back to unselected, so the result handler does not try to
// light one after a page.
void KVCanmeraViewControllerNew::flashlightBtnTap() {
    if (!camera_ || !camera_->hasTorch()) {
        vp::Alerts::alertOK("kWarning", "kNoTorch", {}, vp::currentSceneTopMostViewController());
        flashlightBtn_->setSelected(false);
        return;
    }
    const bool wasOn = flashlightBtn_->isSelected();
    flashlightBtn_->setAccessibilityLabel(
        Utility::localizedString(wasOn ? "kFlashOffVoiceover" : "kFlashOnVoiceover"));
    flashlightBtn_->setIsAccessibilityElement(true);
    flashlightBtn_->setSelected(!wasOn);
    // The lamp flips from its own state and the button from the button's, so other code that
    // changes one has to change the other.
    camera_->setLightEnabled(!camera_->lightEnabled());
    showMessage(wasOn ? "kLightClose" : "kLightOpen");
}

// Selected stands for continuous mode and is stored as 1, single mode as 0; the result handler
// reads the button itself. A tap in single mode selects it, stores 1 and shows "kContinueMode".
void KVCanmeraViewControllerNew::singleFrametBtnTap() {
    const bool was = singleFrametBtn_->isSelected();
    singleFrametBtn_->setAccessibilityLabel(
        Utility::localizedString(was ? "kSingleScanVoiceover" : "kContinueScanVoiceover"));
    singleFrametBtn_->setIsAccessibilityElement(true);
    singleFrametBtn_->setSelected(!was);
    vp::Preference::setIntValue(kPreferenceKey, kSingleFrameType, was ? 0 : 1);
    showMessage(was ? "kSigleMode" : "kContinueMode");
}

// Auto-detect switches several things together: the automatic trigger, the hint, the outline and
// the format button. The format button is off with it because stills then get their format from
// their own pixels and dpi, not from pageFormat_.
void KVCanmeraViewControllerNew::detectionBtnTap() {
    const bool was = detectionBtn_->isSelected();
    detectionBtn_->setAccessibilityLabel(
        Utility::localizedString(was ? "kCloseDetectVoiceover" : "kOpenDetectVoiceover"));
    detectionBtn_->setIsAccessibilityElement(true);
    const bool on = !was;
    detectionBtn_->setSelected(on);
    vp::Preference::setIntValue(kPreferenceKey, kDetectAutoType, on ? 1 : 0);
    if (captureService_) captureService_->setUseAutoTrigger(on);
    showHintLabel(on);
    formatSizeBtn_->setEnabled(on);
    if (!on) clearOutline();
    showMessage(on ? "kAutoDetectOpen" : "kAutoDetectClose");
}

// The strip's selection is dropped whichever way the handle goes.
void KVCanmeraViewControllerNew::dragBtnClick() {
    dragBtn_->setSelected(!dragBtn_->isSelected());
    cameraThumbnailView().resetSelect();
    updateThumbnailViewConstains();
}

void KVCanmeraViewControllerNew::orientChange() {
    double angle = 0;
    switch (ui::Application::shared().deviceOrientation()) {
        case 1:
            angle = 0;
            break;
        case 2:
            angle = M_PI;
            break;
        case 3:
            angle = M_PI / 2;
            break;
        case 4:
            angle = -M_PI / 2;
            break;
        default:
            return;  // face up, face down, unknown: the buttons stay as they are
    }
    // The turn starts from identity, so angles are absolute and do not add up: going from 3 to 4
    // takes the buttons from a quarter turn one way to a quarter turn the other.
    const ui::Transform turn = ui::Transform::identity().rotated(angle);
    ui::View::animate(kButtonTurnSeconds, [this, turn] {
        for (auto* button : {shootBtn_.get(), flashlightBtn_.get(), singleFrametBtn_.get(),
                             detectionBtn_.get(), formatSizeBtn_.get()})
            button->setTransform(turn);
    });
}

void KVCanmeraViewControllerNew::updateSplitScreenCover(double windowWidth) {
    const double screenWidth = ui::Application::shared().screen().size.width;
    paperon::platform::writeSystemLog(std::to_string(windowWidth) + "," +
                                      std::to_string(screenWidth));
    // The widths are compared exactly, so any difference counts: 507 on a screen of 1024 shows the
    // cover, 1024 hides it. The cover is brought to the front each time so that views added since
    // do not lie above it.
    const bool split = windowWidth != screenWidth;
    maskView_->setHidden(!split);
    if (split) view().bringSubviewToFront(maskView_.get());
}

void KVCanmeraViewControllerNew::runSplitScreenTest() {
    // Phones are left out. The width comes from the key window here, while a size change brings
    // its own.
    if (isPhone()) return;
    updateSplitScreenCover(ui::Application::shared().keyWindow().frame().width());
}

void KVCanmeraViewControllerNew::viewWillTransitionToSize(ui::Size size) {
    // The transition's completion: the view has its new size by then.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    ui::Application::shared().mainQueue().post([weak, width = size.width] {
        auto self = weak.lock();
        if (!self) return;
        auto& screen = static_cast<KVCanmeraViewControllerNew&>(*self);
        if (!screen.isPhone()) screen.updateSplitScreenCover(width);
    });
}

}  // namespace Kelvane::Mobile::UI
