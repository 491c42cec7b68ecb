// Start-up of the framework: the host calls one of these once, before any
// other use. Each may be called again; there is still only one core.
#pragma once

#include <optional>
#include <string>

namespace Kelvane::Mobile::App {
class AppCore;
}

// The host's settings for start-up.
struct AppFrameworkConfiguration {
    // Absolute path of the folder holding saved documents; unset keeps the
    // resource manager's default.
    std::optional<std::string> documentsDirectory;
};

// Starts the core with the configuration's documents folder (a null
// configuration sets none). Returns 0.
long AppFrameworkSdk_InitEx(AppFrameworkConfiguration const* configuration);
// Starts the core without setting a documents folder. Returns 0.
long AppFrameworkSdk_Init();
// Sets documentsPath (when not null) as the documents folder, then returns
// the core, making it on the first call.
Kelvane::Mobile::App::AppCore* AppFrameworkSdk_InitCore(const char* documentsPath);
