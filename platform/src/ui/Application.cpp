/*
 * Keeps the one installed Application behind an atomic pointer that shared, installed and
 * requireMainThread read. The constructor claims the pointer and the destructor clears it, so
 * another instance can follow once the first is gone. Methods that touch UI state call
 * requireMainThread first, which throws on other threads.
 */
#include "platform/ui/Application.h"

#include <atomic>
#include <string>

#include "platform/MainThread.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Window.h"

namespace paperon::platform::ui {
namespace {

std::atomic<Application*> current{nullptr};

}  // namespace

void requireMainThread(const char* what) {
    Application* app = current.load();
    // Without an application the process-wide check stands in, so the guard works before one is
    // installed.
    const bool onMain = app ? app->mainQueue().isMainThread() : MainThread::isMainThread();
    if (!onMain) throw ThreadError(std::string(what) + " called off the main thread");
}

Application::Application(MainQueue& queue, Screen screen) : queue_(queue), screen_(screen) {
    Application* expected = nullptr;
    // Claimed before the window is built, since the thread check below already looks the
    // application up here.
    if (!current.compare_exchange_strong(expected, this)) {
        throw std::logic_error("Application: another application is installed");
    }
    try {
        requireMainThread("Application::Application");
        window_ = std::make_shared<Window>(screen_.bounds());
        notifications_ = std::make_unique<NotificationCenter>();
    } catch (...) {
        // A throwing constructor gets no destructor call, so the slot is freed here.
        current.store(nullptr);
        throw;
    }
}

Application::~Application() {
    window_.reset();  // views may still ask for the application while they go
    current.store(nullptr);
}

Application& Application::shared() {
    Application* app = current.load();
    if (!app) throw std::logic_error("ui::Application: none installed");
    return *app;
}

bool Application::installed() { return current.load() != nullptr; }

bool Application::openSettings() {
    requireMainThread("Application::openSettings");
    if (!canOpenSettings_) return false;
    ++settingsOpened_;
    return true;
}

void Application::setScreen(const Screen& screen) {
    requireMainThread("Application::setScreen");
    screen_ = screen;
    window_->setFrame(screen_.bounds());
}

}  // namespace paperon::platform::ui
