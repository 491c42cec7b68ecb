// The system-log sink: one syslog(3) entry per message.
#pragma once

#include <string>

namespace paperon::platform {

// Writes the message as one entry (informational priority, user facility).
void writeSystemLog(const std::string& message);

// Replaces where entries go (tests capture them); nullptr restores syslog(3).
// REQUIRES: not called while another thread writes.
using SystemLogWriter = void (*)(int priority, const char* message);
void setSystemLogWriter(SystemLogWriter writer);

}  // namespace paperon::platform
