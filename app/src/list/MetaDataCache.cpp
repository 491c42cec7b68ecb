#include "app/MetaDataCache.h"

#include <algorithm>
#include <climits>
#include <set>

#include "app/AppCore.h"
#include "app/DocumentName.h"
#include "app/ListEntry.h"
#include "common/Exception.h"
#include "common/LogService.h"
#include "common/ResourceManager.h"

namespace Kelvane::Mobile::App {

using paperon::platform::PlistValue;

namespace {

std::string lastComponent(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A file or folder name of the documents folder: a document name with its
// extension, up to the file system's limit. Nothing else may be steered at.
bool isDocumentFileName(const std::string& file) {
    if (file.empty() || file.size() > kLongestFileName || file.front() == '.') return false;
    return std::none_of(file.begin(), file.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F;
    });
}

}  // namespace

MetaDataCache::MetaDataCache(AppCore* core)
    : cacheFile_(core->configuration()->metaDataCacheFile()), core_(core) {}

MetaDataCache::~MetaDataCache() = default;

bool MetaDataCache::contains(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.count(path) != 0;
}

void MetaDataCache::addOrUpdate(ListEntry* entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Each accessor takes the entry's mutex on its own: cache, then entry.
    MetaData& record = getOrCreateEntry(entry->path());
    record = MetaData(entry->pageCount(), entry->thumbnailFilename(), entry->documentName());
}

void MetaDataCache::remove(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.erase(path);
}

MetaData MetaDataCache::get(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(path);
    if (it == entries_.end()) throw Exception("");
    return it->second;
}

MetaData& MetaDataCache::getOrCreateEntry(const std::string& path) { return entries_[path]; }

bool MetaDataCache::fileExists(const std::string& path) const {
    return core_->resourceManager()->fileExists(path, nullptr);
}

std::string MetaDataCache::addDocumentPath(const std::string& name) const {
    return core_->resourceManager()->getDocumentPath() + "/" + name;
}

std::string MetaDataCache::addThumbnailPath(const std::string& name) const {
    return core_->configuration()->thumbnailDirectory() + "/" + name;
}

std::string MetaDataCache::documentNameFromKey(const std::string& key,
                                               const std::string& suffix) const {
    return key.substr(0, key.size() - std::min(key.size(), suffix.size()));
}

PlistValue MetaDataCache::toDictionary() const {
    PlistValue::Dictionary dict;
    for (const auto& [path, record] : entries_) {
        const std::string file = lastComponent(path);
        dict[file + PageKey] = PlistValue::integer(record.pageCount);
        const std::string thumb = lastComponent(record.thumbnailFilename);
        if (!thumb.empty()) dict[file + ThumbKey] = PlistValue::string(thumb);
        if (!record.documentName.empty())
            dict[file + DocumentKey] = PlistValue::string(record.documentName);
    }
    return PlistValue::dictionary(std::move(dict));
}

// A thumbnail is written after its document: one older than the document is
// of an earlier version (replaced by a save this cache never heard of), and
// so is the page count stored with it.
void MetaDataCache::parseDictionary(const PlistValue::Dictionary& dictionary) {
    const std::string thumbnails = core_->configuration()->thumbnailDirectory();
    std::set<std::string> stale;
    for (const auto& [key, value] : dictionary) {
        const char* suffix = nullptr;
        for (const char* s : {PageKey, ThumbKey, DocumentKey})
            if (endsWith(key, s)) suffix = s;
        if (!suffix) continue;
        const std::string file = documentNameFromKey(key, suffix);
        // Keys name files of the documents folder; anything else would let the
        // cache file steer a record at an outside path.
        if (!isDocumentFileName(file)) continue;
        const std::string documentPath = addDocumentPath(file);
        if (!fileExists(documentPath)) continue;
        if (suffix == PageKey) {
            if (!value.isInteger() || value.asInteger() < 0 || value.asInteger() > INT_MAX)
                continue;
            getOrCreateEntry(documentPath).pageCount = static_cast<int>(value.asInteger());
        } else if (suffix == ThumbKey) {
            // A plain file name inside the thumbnails folder: the list deletes
            // thumbnails, so the cache must never name anything else.
            if (!value.isString() || !isValidDocumentName(value.asString())) continue;
            const std::string& name = value.asString();
            if (!isJPEG(name) && !hasSuffixIgnoringCase(name, ".png")) continue;
            const std::string thumbPath = addThumbnailPath(name);
            if (!fileExists(thumbPath) || !isInsideFolder(thumbPath, thumbnails)) continue;
            if (fileVersionOf(thumbPath).modifiedNanoseconds <
                fileVersionOf(documentPath).modifiedNanoseconds)
                stale.insert(documentPath);
            getOrCreateEntry(documentPath).thumbnailFilename = thumbPath;
        } else if (value.isString()) {
            getOrCreateEntry(documentPath).documentName = value.asString();
        }
    }
    for (const std::string& path : stale) entries_.erase(path);
}

void iOSMetaDataCache::load() {
    std::lock_guard<std::mutex> lock(mutex_);
    PlistValue root;
    std::string error;
    if (!paperon::platform::readPlistFile(cacheFile_, root, &error)) return;
    if (!root.isDictionary()) return;
    parseDictionary(root.asDictionary());
}

void iOSMetaDataCache::save() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string error;
    if (!paperon::platform::writePlistFile(cacheFile_, toDictionary(), &error)) {
        LogService::Error("failed to write metadata cache: " + error);
        return;
    }
    core_->resourceManager()->markAsDoNotBackup(cacheFile_);
}

}  // namespace Kelvane::Mobile::App
