// An app core whose main thread is a test's own queue: what the app posts to
// the main thread runs when the test drains that queue.
#pragma once

#include <functional>
#include <memory>

#include "app/AppCore.h"
#include "app/Device.h"
#include "platform/MainQueue.h"

namespace paperon::test {

class QueueAppCore : public Kelvane::Mobile::App::AppCore {
  public:
    explicit QueueAppCore(paperon::platform::MainQueue& queue)
        : AppCore(std::make_unique<Kelvane::Mobile::App::iOSDevice>()), queue_(queue) {}
    // Queued tasks call back into this core: they end before it does.
    ~QueueAppCore() override { taskQueue()->waitUntilStopped(); }
    void callInMainThread(std::function<void()> function) const override {
        queue_.post(std::move(function));
    }

  private:
    paperon::platform::MainQueue& queue_;
};

}  // namespace paperon::test
