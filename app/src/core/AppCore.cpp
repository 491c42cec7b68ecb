#include "app/AppCore.h"

#include "common/ResourceManager.h"
#include "platform/MainThread.h"

namespace Kelvane::Mobile::App {

// The members are built in declaration order, so the configuration sees the
// resource manager and the device already stored.
AppCore::AppCore(std::unique_ptr<Device> device)
    : resourceManager_(ResourceManager::Instance()),
      device_(std::move(device)),
      configuration_(this) {
    taskQueue_.suspend(false);
    taskQueue_.setMinimumLevel(Priority2);
}

AppCore::~AppCore() { taskQueue_.waitUntilStopped(); }

std::atomic<AppCore*> iOSAppCore::instance_{nullptr};
std::mutex iOSAppCore::InstanceMutex;

AppCore* iOSAppCore::Instance() {
    AppCore* core = instance_.load(std::memory_order_acquire);
    if (core) return core;
    std::lock_guard<std::mutex> lock(InstanceMutex);
    core = instance_.load(std::memory_order_relaxed);
    if (!core) {
        core = new iOSAppCore(std::make_unique<iOSDevice>());  // lives as long as the process
        instance_.store(core, std::memory_order_release);
    }
    return core;
}

void iOSAppCore::callInMainThread(std::function<void()> function) const {
    paperon::platform::MainThread::runAsync(std::move(function));
}

}  // namespace Kelvane::Mobile::App
