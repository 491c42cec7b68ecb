/*
 * Tracks the device's orientation and turns the interface separately: setDeviceOrientation only
 * records the value and posts a notification, while rotateInterface changes the screen. A rotation
 * first asks the topmost controller, then tells the visible controllers before the change, updates
 * screen, window and views, lays them out and tells them it is done. The order matters because the
 * callbacks may read the current geometry.
 */
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace paperon::platform::ui {

bool isLandscapeInterface(int orientation) { return orientation == 3 || orientation == 4; }

void Application::setDeviceOrientation(int orientation) {
    requireMainThread("Application::setDeviceOrientation");
    if (orientation == deviceOrientation_) return;
    deviceOrientation_ = orientation;
    notifications_->post(kOrientationDidChangeNotification);
}

bool Application::rotateInterface(int orientation) {
    requireMainThread("Application::rotateInterface");
    if (orientation < 1 || orientation > 4 || orientation == interfaceOrientation_) return false;
    ViewController* top = window_->topMostViewController();
    // The supported set is a bit mask indexed by orientation, so orientation 3 needs bit 1 << 3,
    // which is 8.
    if (top && (!top->shouldAutorotate() ||
                (top->supportedInterfaceOrientations() & (1 << orientation)) == 0)) {
        return false;
    }
    // The controllers on screen: the root, then each presented one.
    std::vector<std::shared_ptr<ViewController>> chain;
    for (ViewController* c = window_->rootViewController().get(); c;
         c = c->presentedViewController()) {
        // Strong references keep the controllers alive if a callback dismisses one of them.
        if (auto owned = c->weak_from_this().lock()) chain.push_back(owned);
    }
    auto shown = [&](const std::function<void(ViewController&)>& visit) {
        for (auto const& c : chain) {
            if (c->isVisible()) c->visitShown(visit);
        }
    };
    const int from = interfaceOrientation_;
    const double duration = 0.3;
    shown([&](ViewController& c) { c.willRotateToInterfaceOrientation(orientation, duration); });

    Screen turned = screen_;
    const bool landscape = isLandscapeInterface(orientation);
    // Width and height trade places only between portrait and landscape: 1 to 3 turns 320x480 into
    // 480x320, while 1 to 2 leaves the size alone.
    if (landscape != isLandscapeInterface(from)) std::swap(turned.size.width, turned.size.height);
    turned.safeArea = landscape ? EdgeInsets{} : EdgeInsets{20, 0, 0, 0};
    shown([&](ViewController& c) { c.viewWillTransitionToSize(turned.size); });
    const bool safeAreaChanged = turned.safeArea != screen_.safeArea;
    screen_ = turned;
    interfaceOrientation_ = orientation;
    window_->setFrame(screen_.bounds());
    // Loaded views are resized even if not visible. A presented controller gets its frame from its
    // presenter, which may not fill the screen.
    for (auto const& c : chain) {
        if (!c->isViewLoaded()) continue;
        ViewController* presenter = c->presentingViewController();
        c->view().setFrame(presenter ? presenter->presentedFrame(*c) : screen_.bounds());
    }
    shown([&](ViewController& c) {
        if (safeAreaChanged) c.viewSafeAreaInsetsDidChange();
        c.layoutView();
    });
    shown([&](ViewController& c) { c.didRotateFromInterfaceOrientation(from); });
    return true;
}

}  // namespace paperon::platform::ui
