// Helpers of the app tests: the log lines written while a test runs, and a
// core over a manual main queue that the test drains itself.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/AppCore.h"
#include "common/LogService.h"
#include "platform/MainQueue.h"

namespace paperon::test::app {

// Every log line from its construction on. The log service keeps its sinks
// for good, so one sink is installed once and each capture remembers where
// it started.
class CapturedLog {
  public:
    CapturedLog() : start_(sink().size()) {}

    std::vector<std::string> lines() const {
        auto all = sink().lines();
        return std::vector<std::string>(all.begin() + static_cast<long>(start_), all.end());
    }
    std::vector<std::string> linesContaining(std::string const& text) const {
        std::vector<std::string> found;
        for (auto& line : lines())
            if (line.find(text) != std::string::npos) found.push_back(line);
        return found;
    }

  private:
    class Sink : public Kelvane::Mobile::Logger {
      public:
        Sink() : Logger(Kelvane::Mobile::LogLevel::Error) {}
        void log(std::string const& message) override {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(message);
        }
        size_t size() {
            std::lock_guard<std::mutex> lock(mutex_);
            return lines_.size();
        }
        std::vector<std::string> lines() {
            std::lock_guard<std::mutex> lock(mutex_);
            return lines_;
        }

      private:
        std::mutex mutex_;
        std::vector<std::string> lines_;
    };

    static Sink& sink() {
        static Sink* installed = [] {
            auto owned = std::make_unique<Sink>();
            Sink* raw = owned.get();
            Kelvane::Mobile::LogService::AddLogger(std::move(owned));
            return raw;
        }();
        return *installed;
    }

    size_t start_;
};

// A core whose main thread is a queue the test drives.
class TestCore : public Kelvane::Mobile::App::AppCore {
  public:
    TestCore(std::unique_ptr<Kelvane::Mobile::App::Device> device,
             paperon::platform::MainQueue& mainQueue)
        : AppCore(std::move(device)), mainQueue_(mainQueue) {}

    // Queued tasks call back into this core: they end before it does.
    ~TestCore() override { taskQueue()->waitUntilStopped(); }
    void callInMainThread(std::function<void()> function) const override {
        mainQueue_.post(std::move(function));
    }

  private:
    paperon::platform::MainQueue& mainQueue_;
};

// Threads of this process now.
inline size_t threadCount() {
    size_t count = 0;
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}

}  // namespace paperon::test::app
