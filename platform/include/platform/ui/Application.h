// The kit's process-wide context: the main queue whose clock drives
// animations and delayed work, the screen, the key window and the
// notification centre.
//
// Exactly one Application exists while views are used; tests make one over a
// MainQueue on a ManualClock. Every kit call made on a thread other than the
// queue's main thread throws ThreadError (with no Application, the process's
// main thread as MainThread defines it is asked).
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/MainQueue.h"
#include "platform/ui/Geometry.h"

namespace paperon::platform::ui {

class View;
class Window;
class NotificationCenter;

enum class Idiom : int { Phone = 0, Pad = 1 };

struct Screen {
    Size size{375, 667};  // points
    double scale = 2;     // pixels per point
    Idiom idiom = Idiom::Phone;
    EdgeInsets safeArea{20, 0, 0, 0};  // the status bar

    static Screen phone() { return {}; }
    static Screen pad() { return {{768, 1024}, 2, Idiom::Pad, {20, 0, 0, 0}}; }
    Rect bounds() const { return {0, 0, size.width, size.height}; }
};

// The platform's numbers. Device orientations: 0 unknown, 1 portrait,
// 2 upside down, 3 landscape left (home button right), 4 landscape right,
// 5 face up, 6 face down. Interface orientations: 1 portrait, 2 upside
// down, 3 landscape right, 4 landscape left; masks are 1 << orientation.
inline constexpr int kInterfaceOrientationMaskPortrait = 1 << 1;
inline constexpr int kInterfaceOrientationMaskAllButUpsideDown = (1 << 1) | (1 << 3) | (1 << 4);
inline constexpr int kInterfaceOrientationMaskAll = (1 << 1) | (1 << 2) | (1 << 3) | (1 << 4);
bool isLandscapeInterface(int orientation);

class ThreadError : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

// Throws ThreadError naming `what` when called off the main thread.
void requireMainThread(const char* what);

class Application {
  public:
    // Installs itself as the current application. REQUIRES: none installed.
    explicit Application(MainQueue& queue, Screen screen = Screen::phone());
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The installed application; throws std::logic_error when there is none.
    static Application& shared();
    static bool installed();

    MainQueue& mainQueue() const { return queue_; }
    Clock& clock() const { return queue_.clock(); }
    const Screen& screen() const { return screen_; }
    void setScreen(const Screen& screen);

    int deviceOrientation() const { return deviceOrientation_; }
    // Stores it and posts kOrientationDidChangeNotification when it changed.
    void setDeviceOrientation(int orientation);
    int interfaceOrientation() const { return interfaceOrientation_; }
    // Turns the interface when the top-most controller allows it
    // (shouldAutorotate and its supported mask): willRotate on the shown
    // controllers, viewWillTransitionToSize, the screen's sides swapped for
    // a change between portrait and landscape (no status bar in landscape),
    // frames of the window and the presented views, a layout pass,
    // didRotate. False when refused or unchanged.
    bool rotateInterface(int orientation);
    Window& keyWindow() const { return *window_; }
    std::shared_ptr<Window> keyWindowPtr() const { return window_; }
    NotificationCenter& notifications() const { return *notifications_; }

    // The application's own page in the system settings. The stand-in shows
    // nothing and counts the visits; the page can be opened unless
    // configured otherwise.
    bool canOpenSettings() const { return canOpenSettings_; }
    void setCanOpenSettings(bool can) { canOpenSettings_ = can; }
    // False (and nothing counted) when the page cannot be opened.
    bool openSettings();
    int settingsOpened() const { return settingsOpened_; }

  private:
    MainQueue& queue_;
    Screen screen_;
    int deviceOrientation_ = 1;
    int interfaceOrientation_ = 1;
    std::shared_ptr<Window> window_;
    std::unique_ptr<NotificationCenter> notifications_;
    bool canOpenSettings_ = true;
    int settingsOpened_ = 0;
};

}  // namespace paperon::platform::ui
