/*
 * Answers questions about the device from the platform's DeviceFacts and, for the locale, from
 * environment variables. Sizes exist in points and in pixels, the second derived from the first
 * through the screen scale.
 */
#include "app/Device.h"

#include <cstdlib>

#include "platform/DeviceFacts.h"

namespace Kelvane::Mobile::App {
namespace {

using paperon::platform::DeviceFacts;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// "de_DE.UTF-8" -> "de_DE"; "C" and "POSIX" say nothing about a language.
std::string localeName(std::string value) {
    value = value.substr(0, value.find_first_of(".@"));
    return value == "C" || value == "POSIX" ? std::string() : value;
}

}  // namespace

bool Device::isWidescreen() const {
    auto [width, height] = logicalResolution();
    if (width <= 0) return false;
    // 320 x 480 gives 1.5 and is not wide; 375 x 667 gives about 1.78 and is.
    return static_cast<float>(height) / static_cast<float>(width) > 1.51f;
}

std::string iOSDevice::deviceType() const { return DeviceFacts::current().machine; }

std::pair<int, int> iOSDevice::logicalResolution() const {
    DeviceFacts facts = DeviceFacts::current();
    return {static_cast<int>(facts.screenWidthPoints), static_cast<int>(facts.screenHeightPoints)};
}

std::pair<int, int> iOSDevice::physicalResolution() const {
    auto [width, height] = logicalResolution();
    double scale = DeviceFacts::current().screenScale;
    return {static_cast<int>(width * scale), static_cast<int>(height * scale)};
}

// An unknown machine name gets 0, the same as an iPhone.
int iOSDevice::type() const {
    std::string machine = deviceType();
    if (machine.find("iPhone") != std::string::npos) return 0;
    if (machine.find("iPad") != std::string::npos) return 1;
    return 0;
}

// The first variable that names a language wins, so LC_ALL=C falls through to the next. The first
// entry of LANGUAGE is appended: LANG=de_DE.UTF-8 with LANGUAGE=fr:en gives "de_DE@fr".
std::string iOSDevice::localeIdentifier() const {
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = localeName(environment(name));
        if (!locale.empty()) break;
    }
    if (locale.empty()) locale = "en_US";
    std::string languages = environment("LANGUAGE");
    std::string first = languages.substr(0, languages.find(':'));
    return first.empty() ? locale : locale + "@" + first;
}

int iOSDevice::deviceMemory() const {
    // Decimal megabytes: 4294967296 bytes give 4294. Values beyond the int range are capped rather
    // than wrapped.
    uint64_t megabytes = DeviceFacts::current().physicalMemoryBytes / 1000000u;
    return megabytes > 0x7fffffffu ? 0x7fffffff : static_cast<int>(megabytes);
}

}  // namespace Kelvane::Mobile::App
