/*
 * Sends messages through a replaceable writer, held in an atomic pointer so that it can be swapped
 * while other threads log.
 */
#include "platform/SystemLog.h"

#include <syslog.h>

#include <atomic>

namespace paperon::platform {
namespace {

void writeToSyslog(int priority, const char* message) {
    // The message is data, never the format.
    ::syslog(priority, "%s", message);
}

std::atomic<SystemLogWriter> g_writer{&writeToSyslog};

}  // namespace

void writeSystemLog(const std::string& message) {
    g_writer.load()(LOG_USER | LOG_INFO, message.c_str());
}

// Null restores the syslog writer, so the stored pointer can be called without a check.
void setSystemLogWriter(SystemLogWriter writer) {
    g_writer.store(writer ? writer : &writeToSyslog);
}

}  // namespace paperon::platform
