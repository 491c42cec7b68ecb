// The process-wide log service: a list of loggers (sinks), each receiving the
// messages whose level number is at or above its own (a logger at Error
// receives everything, one at Debug only Debug messages).
//
// Any thread may log. One mutex serialises delivery and is held while the
// loggers write, so a logger must not log from within its own log(). Logging
// never throws to its caller.
#pragma once

#include <fstream>
#include <memory>
#include <string>

#include "common/Exception.h"

namespace Kelvane::Mobile {

enum class LogLevel : int { Error = 1, Warn = 2, Info = 3, Debug = 4 };

class Logger {
  public:
    explicit Logger(LogLevel level) : level_(level) {}
    virtual ~Logger() = default;

    LogLevel level() const { return level_; }
    // Writes the message when level is at or above this logger's level.
    void log(LogLevel level, std::string const& message) {
        if (level >= level_) log(message);
    }
    virtual void log(std::string const& message) = 0;

  private:
    const LogLevel level_;
};

// Standard error, one line per message, flushed.
class ConsoleLogger : public Logger {
  public:
    explicit ConsoleLogger(LogLevel level) : Logger(level) {}
    static std::unique_ptr<Logger> Create(LogLevel level);
    using Logger::log;
    void log(std::string const& message) override;
};

// A file in the temporary folder, open from construction to destruction.
class FileLogger : public Logger {
  public:
    // name is one path component. The file is replaced whatever the flag says.
    // Throws InvalidArgumentException for a name that is not one component,
    // IOException "Failed to create log file." when it cannot be opened.
    FileLogger(LogLevel level, std::string const& name, bool append);
    ~FileLogger() override;
    static std::unique_ptr<Logger> Create(LogLevel level, std::string const& name, bool append);
    using Logger::log;
    void log(std::string const& message) override;

  private:
    void openFile(std::string const& name, bool append);
    static std::ios::openmode openMode(bool append);

    std::ofstream file_;
};

// The system log, one entry per message.
class IOSLogger : public Logger {
  public:
    explicit IOSLogger(LogLevel level) : Logger(level) {}
    using Logger::log;
    void log(std::string const& message) override;
};

class LogService {
  public:
    static void Error(std::string const& message);
    static void Warn(std::string const& message);
    static void Info(std::string const& message);
    static void Debug(std::string const& message);
    static void Log(LogLevel level, std::string const& message);
    // Logs at Error: "Failure in <className>::<methodName> - <type()>\n<what()>".
    static void Log(Exception const& e, std::string const& className,
                    std::string const& methodName) noexcept;
    // Appends a sink; sinks are never removed.
    static void AddLogger(std::unique_ptr<Logger> logger);
};

}  // namespace Kelvane::Mobile
