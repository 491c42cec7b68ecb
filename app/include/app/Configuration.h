// The core's compiled-in settings, fixed once the core is built: thumbnail
// sizes, the thumbnail folder in the caches folder (created and kept out of
// backups) and the metadata cache file.
#pragma once

#include <string>

namespace Kelvane::Mobile::App {

class AppCore;
class Device;

class Configuration {
  public:
    // REQUIRES: core's device and resource manager are set.
    explicit Configuration(AppCore* core);

    // Side of the square that listed documents' thumbnails are scaled into.
    int documentThumbnailSize() const { return documentThumbnailSize_; }
    // Side of session pages' thumbnails: a third of the screen's short side.
    int pageThumbnailSize() const { return pageThumbnailSize_; }
    std::string const& thumbnailDirectory() const { return thumbnailDirectory_; }
    std::string const& metaDataCacheFile() const { return metaDataCacheFile_; }

    void setupThumbnailDimension(Device* device);
    void setupMetaDataStorage(AppCore* core);

  private:
    int documentThumbnailSize_ = 192;
    int pageThumbnailSize_ = 0;
    std::string thumbnailDirectory_;
    std::string metaDataCacheFile_;
};

}  // namespace Kelvane::Mobile::App
