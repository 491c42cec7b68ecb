// The platform's main loop on a thread of its own for one test, which makes
// and converts platform pictures for the code under test.
#pragma once

#include <future>
#include <thread>

#include "platform/MainThread.h"

namespace paperon::test {

class PlatformMainLoop {
  public:
    PlatformMainLoop() : thread_([] { paperon::platform::MainThread::run(); }) {
        std::promise<void> running;
        paperon::platform::MainThread::runAsync([&] { running.set_value(); });
        running.get_future().get();
    }
    ~PlatformMainLoop() {
        paperon::platform::MainThread::quit();
        thread_.join();
    }

  private:
    std::thread thread_;
};

}  // namespace paperon::test
