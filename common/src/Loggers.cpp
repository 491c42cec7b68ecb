// The console, file and system-log sinks.
#include <iostream>

#include "PathNames.h"
#include "common/LogService.h"
#include "common/ResourceManager.h"
#include "platform/SystemLog.h"

namespace Kelvane::Mobile {

// The logger comes back as a base-class pointer, so code that receives it works through log()
// whatever the sink is.
std::unique_ptr<Logger> ConsoleLogger::Create(LogLevel level) {
    return std::make_unique<ConsoleLogger>(level);
}

void ConsoleLogger::log(std::string const& message) { std::cerr << message << '\n' << std::flush; }

// Opening happens during construction and throws on failure, so no FileLogger exists without an
// open file.
FileLogger::FileLogger(LogLevel level, std::string const& name, bool append) : Logger(level) {
    openFile(name, append);
}

FileLogger::~FileLogger() { file_.close(); }

std::unique_ptr<Logger> FileLogger::Create(LogLevel level, std::string const& name, bool append) {
    return std::make_unique<FileLogger>(level, name, append);
}

// Both modes start the file afresh: a plain output stream truncates too.
std::ios::openmode FileLogger::openMode(bool append) {
    return append ? std::ios::out : std::ios::out | std::ios::trunc;
}

void FileLogger::openFile(std::string const& name, bool append) {
    // The check has to precede the join: "run.log" passes, while "../run.log" would name a file
    // outside the temporary folder.
    if (!detail::isSinglePathComponent(name))
        throw InvalidArgumentException("log file name must be one path component");
    file_.open(ResourceManager::Instance()->temporaryFilename(name), openMode(append));
    // A stream reports a failed open through its state and not by throwing, so it is tested here.
    if (!file_.is_open()) throw IOException("Failed to create log file.");
}

// Flushing after each message hands it to the system at once, so a later crash does not lose lines
// still in the stream's buffer.
void FileLogger::log(std::string const& message) { file_ << message << '\n' << std::flush; }

void IOSLogger::log(std::string const& message) { paperon::platform::writeSystemLog(message); }

}  // namespace Kelvane::Mobile
