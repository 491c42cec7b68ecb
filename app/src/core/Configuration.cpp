/*
 * Works out thumbnail sizes and cache locations once, at construction, from the device and
 * resource manager of the core.
 */
#include "app/Configuration.h"

#include <algorithm>

#include "app/AppCore.h"
#include "common/ResourceManager.h"

namespace Kelvane::Mobile::App {

Configuration::Configuration(AppCore* core) {
    setupThumbnailDimension(core->device());
    setupMetaDataStorage(core);
}

void Configuration::setupThumbnailDimension(Device* device) {
    auto [width, height] = device->physicalResolution();
    // A third of the shorter side, cut to whole pixels: 1170 x 2532 gives 386. Taking the minimum
    // makes the size independent of orientation.
    pageThumbnailSize_ = static_cast<int>(static_cast<double>(std::min(width, height)) * 0.33);
    documentThumbnailSize_ = 192;
}

void Configuration::setupMetaDataStorage(AppCore* core) {
    ResourceManager* resources = core->resourceManager();
    std::string cache = resources->getCachePath();
    thumbnailDirectory_ = resources->mkdir(cache, "thumbnails");
    resources->markAsDoNotBackup(thumbnailDirectory_);
    metaDataCacheFile_ = resources->cacheFilename("metaDataCache.txt");
}

}  // namespace Kelvane::Mobile::App
