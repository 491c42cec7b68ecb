/*
 * Passes log messages to the registered loggers. The level helpers and the exception overload end
 * in Log(level, message), which fetches the one shared LogServiceImpl and has it call the loggers
 * in the order they were added. Exceptions thrown on that path are swallowed, and one mutex guards
 * both creation and the logger list.
 */
#include "common/LogService.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace Kelvane::Mobile {
namespace {

// The state behind LogService: created on first use and never destroyed, so
// its loggers live until the process ends.
class LogServiceImpl {
  public:
    static LogServiceImpl* Instance() {
        LogServiceImpl* instance = _instance.load(std::memory_order_acquire);
        if (instance) return instance;
        std::lock_guard<std::mutex> lock(_instMutex);
        // Checked again under the lock, because another thread may have created the instance since
        // the first load.
        instance = _instance.load(std::memory_order_relaxed);
        if (!instance) {
            instance = new LogServiceImpl;
            _instance.store(instance, std::memory_order_release);
        }
        return instance;
    }

    void log(LogLevel level, std::string const& message) {
        std::lock_guard<std::mutex> lock(_instMutex);
        // The mutex is held during these calls and is not recursive, so a logger must not log or
        // add loggers itself. One that throws ends the loop for this message.
        for (auto& logger : loggers_) logger->log(level, message);
    }

    void add(std::unique_ptr<Logger> logger) {
        std::lock_guard<std::mutex> lock(_instMutex);
        loggers_.push_back(std::move(logger));
    }

  private:
    static std::atomic<LogServiceImpl*> _instance;
    static std::mutex _instMutex;
    std::vector<std::unique_ptr<Logger>> loggers_;
};

std::atomic<LogServiceImpl*> LogServiceImpl::_instance{nullptr};
std::mutex LogServiceImpl::_instMutex;

}  // namespace

void LogService::Error(std::string const& message) { Log(LogLevel::Error, message); }
void LogService::Warn(std::string const& message) { Log(LogLevel::Warn, message); }
void LogService::Info(std::string const& message) { Log(LogLevel::Info, message); }
void LogService::Debug(std::string const& message) { Log(LogLevel::Debug, message); }

void LogService::Log(LogLevel level, std::string const& message) {
    try {
        LogServiceImpl::Instance()->log(level, message);
    } catch (...) {
        // Logging must never disturb the caller.
    }
}

void LogService::Log(Exception const& e, std::string const& className,
                     std::string const& methodName) noexcept {
    // An IOException "disk full" from Store::load gives "Failure in Store::load - IOException",
    // then "disk full" on the next line.
    std::string text =
        "Failure in " + className + "::" + methodName + " - " + e.type() + "\n" + e.what();
    Log(LogLevel::Error, text);
}

void LogService::AddLogger(std::unique_ptr<Logger> logger) {
    if (!logger) return;
    try {
        LogServiceImpl::Instance()->add(std::move(logger));
    } catch (...) {
    }
}

}  // namespace Kelvane::Mobile
