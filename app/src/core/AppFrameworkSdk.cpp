/*
 * Offers free functions that start the app core, optionally with a documents directory.
 */
#include "app/AppFrameworkSdk.h"

#include "app/AppCore.h"
#include "common/ResourceManager.h"

using Kelvane::Mobile::ResourceManager;
using Kelvane::Mobile::App::AppCore;
using Kelvane::Mobile::App::iOSAppCore;

long AppFrameworkSdk_InitEx(AppFrameworkConfiguration const* configuration) {
    const char* path = nullptr;
    if (configuration && configuration->documentsDirectory)
        path = configuration->documentsDirectory->c_str();
    AppFrameworkSdk_InitCore(path);
    return 0;
}

long AppFrameworkSdk_Init() { return AppFrameworkSdk_InitEx(nullptr); }

AppCore* AppFrameworkSdk_InitCore(const char* documentsPath) {
    // Set before Instance so that the first call builds the core with the path in place. Later
    // calls can still change the path but get the same core.
    if (documentsPath) {
        if (ResourceManager* resources = ResourceManager::Instance())
            resources->setDocumentPath(documentsPath);
    }
    return iOSAppCore::Instance();
}
