// Helpers of the image processor tests: the platform main loop on a thread of
// its own (platform images are made there), a gate that holds the worker, an
// input picture whose conversion can be held or made to fail, and the waiting
// a test does for work on other threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "common/Exception.h"
#include "common/NativeImage.h"
#include "platform/MainThread.h"
#include "platform_main_loop.h"

namespace paperon::test::app {

// Waits for pred under mutex; the bound only keeps a broken test from hanging.
template <typename Pred>
bool waitFor(std::mutex& mutex, std::condition_variable& changed, Pred pred) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), pred);
}

using paperon::test::PlatformMainLoop;

// Open or closed; wait() blocks while closed and tells that it is waiting.
class Gate {
  public:
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        --waiting_;
    }
    // Blocks until a thread waits at the closed gate.
    bool awaitWaiter() {
        return waitFor(mutex_, changed_, [this] { return waiting_ > 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
};

// A platform picture whose conversion for processing (on the worker) runs a
// hook first: to hold the run while the test acts, or to fail it.
class HookedImage : public Kelvane::Mobile::iOSImage {
  public:
    using iOSImage::iOSImage;
    std::function<void()> beforeImage;
    std::shared_ptr<Kelvane::Mobile::Image> image() const override {
        if (beforeImage) beforeImage();
        return iOSImage::image();
    }
};

}  // namespace paperon::test::app
