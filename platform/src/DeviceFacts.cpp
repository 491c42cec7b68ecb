/*
 * Answers which machine this process runs on, from uname and sysconf, unless a stored override
 * takes precedence. The override and its mutex are function-local statics, so they exist from the
 * first call on, even during static initialization.
 */
#include "platform/DeviceFacts.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <mutex>

namespace paperon::platform {
namespace {

std::mutex& overrideMutex() {
    static std::mutex m;
    return m;
}

std::optional<DeviceFacts>& overridden() {
    static std::optional<DeviceFacts> facts;
    return facts;
}

}  // namespace

DeviceFacts DeviceFacts::machineFacts() {
    DeviceFacts facts;
    struct utsname name {};
    if (::uname(&name) == 0) facts.machine = name.machine;
    long pages = ::sysconf(_SC_PHYS_PAGES);
    long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf reports failure as -1, which would become a huge number once cast to unsigned; the
    // field then keeps its default.
    if (pages > 0 && pageSize > 0)
        facts.physicalMemoryBytes = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
    return facts;
}

DeviceFacts DeviceFacts::current() {
    {
        std::lock_guard<std::mutex> lock(overrideMutex());
        if (overridden()) return *overridden();
    }
    return machineFacts();
}

void DeviceFacts::setOverride(std::optional<DeviceFacts> facts) {
    std::lock_guard<std::mutex> lock(overrideMutex());
    overridden() = std::move(facts);
}

}  // namespace paperon::platform
