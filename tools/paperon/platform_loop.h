// The platform's main loop on a thread of its own while a command runs:
// platform pictures are made and converted there, beside the command's own
// queue. It is running once the constructor returns, and stops with the
// object, also when an exception leaves the command.
#pragma once

#include <future>
#include <thread>

#include "platform/MainThread.h"

namespace paperon::tools {

class PlatformLoop {
  public:
    PlatformLoop() : thread_([] { platform::MainThread::run(); }) {
        std::promise<void> running;
        platform::MainThread::runAsync([&] { running.set_value(); });
        running.get_future().get();
    }
    ~PlatformLoop() {
        platform::MainThread::quit();
        thread_.join();
    }
    PlatformLoop(const PlatformLoop&) = delete;
    PlatformLoop& operator=(const PlatformLoop&) = delete;

  private:
    std::thread thread_;
};

}  // namespace paperon::tools
