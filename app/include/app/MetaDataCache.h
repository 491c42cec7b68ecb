// The metadata cache: per saved document its page count, thumbnail file and
// name, so that the document list shows counts and thumbnails at start-up
// without opening documents. One per process, made and loaded by the core
// (AppCore::metaDataCache()), written whole to "metaDataCache.txt" in the
// caches folder, an XML property list whose keys are a document's file name
// followed by ".page", ".thumb" or ".document".
//
// The file is outside input: at load, a key whose document name is not a
// plain file name, a ".thumb" value that is not a plain JPEG or PNG file name
// inside the thumbnails folder, and values of the wrong type are dropped, so
// the thumbnails the list later deletes are always its own. A document whose
// thumbnail is older than the document itself was replaced behind the
// cache's back: its whole record is dropped, so no stale page count shows.
//
// Threads: every public operation holds the cache's mutex for its whole run.
// addOrUpdate takes the entry's mutex while holding the cache's; an entry
// never calls the cache while holding its own, so the order is cache, entry.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/Plist.h"

namespace Kelvane::Mobile::App {

class AppCore;
class ListEntry;

class MetaData {
  public:
    MetaData() = default;
    MetaData(int pageCount, std::string thumbnailFilename, std::string documentName)
        : pageCount(pageCount),
          thumbnailFilename(std::move(thumbnailFilename)),
          documentName(std::move(documentName)) {}

    int pageCount = 0;
    std::string thumbnailFilename;  // full path, or empty
    std::string documentName;       // file name without extension, or empty
};

class MetaDataCache {
  public:
    static constexpr const char* PageKey = ".page";
    static constexpr const char* ThumbKey = ".thumb";
    static constexpr const char* DocumentKey = ".document";

    // Takes the cache file from the core's configuration. REQUIRES: core not null.
    explicit MetaDataCache(AppCore* core);
    virtual ~MetaDataCache();
    MetaDataCache(const MetaDataCache&) = delete;
    MetaDataCache& operator=(const MetaDataCache&) = delete;

    // Reads the file into the records; a missing, unreadable or malformed
    // file leaves the records as they are.
    virtual void load() = 0;
    // Rewrites the file atomically and marks it do-not-back-up. A failed write
    // is logged at Error; the records stay.
    virtual void save() const = 0;
    // Keys are full paths of document files or series folders, as entries' paths.
    virtual bool contains(const std::string& path) const;
    // The record of the entry's path becomes its page count, thumbnail path
    // and document name. REQUIRES: the caller holds no entry mutex.
    virtual void addOrUpdate(ListEntry* entry);
    // The file changes with the next save().
    virtual void remove(const std::string& path);
    // A copy; throws Kelvane::Mobile::Exception with an empty message for an
    // unknown path.
    virtual MetaData get(const std::string& path) const;

    const std::string& cacheFile() const { return cacheFile_; }

  protected:
    // The record, made as {0, "", ""} when missing. REQUIRES: mutex_ held.
    MetaData& getOrCreateEntry(const std::string& path);
    bool fileExists(const std::string& path) const;
    std::string addDocumentPath(const std::string& name) const;
    std::string addThumbnailPath(const std::string& name) const;
    std::string documentNameFromKey(const std::string& key, const std::string& suffix) const;

    // The dictionary of the file, as save() writes it. REQUIRES: mutex_ held.
    paperon::platform::PlistValue toDictionary() const;
    // Reads a dictionary of the file into the records. REQUIRES: mutex_ held.
    void parseDictionary(const paperon::platform::PlistValue::Dictionary& dictionary);

    mutable std::mutex mutex_;
    std::string cacheFile_;
    AppCore* core_;
    std::map<std::string, MetaData> entries_;
};

// The cache over the platform's property-list files.
class iOSMetaDataCache : public MetaDataCache {
  public:
    using MetaDataCache::MetaDataCache;
    void load() override;
    void save() const override;
};

}  // namespace Kelvane::Mobile::App
