// The host's app core: its main thread is the command's own queue.
#pragma once

#include <functional>
#include <memory>

#include "app/AppCore.h"
#include "app/Device.h"
#include "platform/MainQueue.h"

namespace paperon::tools {

class QueueCore : public Kelvane::Mobile::App::AppCore {
  public:
    explicit QueueCore(platform::MainQueue& main)
        : AppCore(std::make_unique<Kelvane::Mobile::App::iOSDevice>()), main_(main) {}
    // Queued tasks call back into this core: they end before it does.
    ~QueueCore() override { taskQueue()->waitUntilStopped(); }
    void callInMainThread(std::function<void()> function) const override {
        main_.post(std::move(function));
    }

  private:
    platform::MainQueue& main_;
};

}  // namespace paperon::tools
