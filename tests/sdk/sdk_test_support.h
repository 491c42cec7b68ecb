// Shared by the SDK tests: a logger that keeps what it receives, installed
// once per run (the log service never removes its sinks).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "common/LogService.h"

namespace paperon::test {

class RecordingLogger : public Kelvane::Mobile::Logger {
  public:
    RecordingLogger() : Logger(Kelvane::Mobile::LogLevel::Error) {}
    using Logger::log;
    void log(std::string const& message) override {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(message);
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        auto lines = std::move(lines_);
        lines_.clear();
        return lines;
    }

    // The one instance, installed on first use.
    static RecordingLogger& instance() {
        static RecordingLogger* logger = [] {
            auto owned = std::make_unique<RecordingLogger>();
            auto* raw = owned.get();
            Kelvane::Mobile::LogService::AddLogger(std::move(owned));
            return raw;
        }();
        return *logger;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace paperon::test
