// The part of every list entry: path, thumbnail and cache record.
#include "app/ListEntry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/AppCore.h"
#include "app/DocumentName.h"
#include "app/MetaDataCache.h"
#include "common/Exception.h"
#include "common/Image.h"
#include "common/LogService.h"
#include "imaging/Resize.h"

namespace Kelvane::Mobile::App {

const char* const SupportedCreatorApps[3] = {"Kelvane Leafcast", "Kelvane Paperonner",
                                             "Kelvane Quillmark SDK"};
const char* const kUnsupportedPdfMessage = "Currently only Tarvo Europe mobile PDFs can be opened";

bool hasSuffixIgnoringCase(const std::string& name, const char* lowerSuffix) {
    const std::string suffix(lowerSuffix);
    if (name.size() < suffix.size()) return false;
    size_t at = name.size() - suffix.size();
    for (size_t i = 0; i < suffix.size(); ++i) {
        char c = name[at + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

bool isJPEG(const std::string& name) {
    return hasSuffixIgnoringCase(name, ".jpg") || hasSuffixIgnoringCase(name, ".jpeg");
}

FileVersion fileVersionOf(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0) return {};
    return FileVersion{static_cast<unsigned long long>(info.st_dev),
                       static_cast<unsigned long long>(info.st_ino),
                       static_cast<unsigned long long>(info.st_size),
                       static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL +
                           static_cast<long long>(info.st_mtim.tv_nsec)};
}

namespace {

std::string lastComponent(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

ResourceManager* ListEntry::resources() const {
    return core_ ? core_->resourceManager() : ResourceManager::Instance();
}

ListEntry::ListEntry(const std::string& path, AppCore* core)
    : path_(withoutTrailingSlash(path)), core_(core), openedVersion_(fileVersionOf(path_)) {
    if (core_) getMetaDataFromCache();
}

ListEntry::~ListEntry() = default;

void ListEntry::getMetaDataFromCache() {
    MetaDataCache* cache = core_->metaDataCache();
    const std::string p = path();
    if (!cache->contains(p)) return;
    try {
        MetaData record = cache->get(p);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            thumbnailFilename_ = record.thumbnailFilename;
        }
        pageCount_.store(record.pageCount);
    } catch (const Exception&) {
        // removed between the two calls: nothing known
    }
}

std::string ListEntry::path() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return path_;
}

void ListEntry::setPath(std::string path) {
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = withoutTrailingSlash(std::move(path));
}

std::string ListEntry::thumbnailFilename() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return thumbnailFilename_;
}

std::string ListEntry::documentName() const {
    std::string name = lastComponent(path());
    if (!nameHasExtension()) return name;
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

void ListEntry::setThumbnailFilename(std::string filename) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        thumbnailFilename_ = std::move(filename);
        LogService::Debug("set thumbnail filename=" + thumbnailFilename_);
    }
    updateDataInCache();
}

void ListEntry::setPageCount(int count) {
    pageCount_.store(count);
    updateDataInCache();
}

void ListEntry::updateDataInCache() {
    if (!core_) return;
    MetaDataCache* cache = core_->metaDataCache();
    cache->addOrUpdate(this);
    cache->save();
}

void ListEntry::metaDataUpdateFinished() {
    if (core_) core_->metaDataCache()->save();
}

// The cache file is written at once: a record left in it would outlive the
// document until the next load of the cache.
void ListEntry::deleteMetaData() {
    if (core_) {
        core_->metaDataCache()->remove(path());
        core_->metaDataCache()->save();
    }
    // The record may not know a thumbnail another command wrote meanwhile: the one this
    // document's name gives goes too.
    const std::string named = createThumbnailFileName(path());
    if (!thumbnailFolder().empty() && resources()->fileExists(named, nullptr))
        deleteFile(named, thumbnailFolder());
    const std::string thumbnail = thumbnailFilename();
    if (thumbnail.empty()) return;
    if (thumbnail != named) deleteFile(thumbnail, thumbnailFolder());
    std::lock_guard<std::mutex> lock(mutex_);
    thumbnailFilename_.clear();
}

void ListEntry::moveMetaDataFrom(const std::string& oldPath) {
    if (!core_) return;
    core_->metaDataCache()->remove(oldPath);
    std::string thumbnail = thumbnailFilename();
    if (!thumbnail.empty() && resources()->fileExists(thumbnail, nullptr)) {
        const std::string moved = createThumbnailFileName(path());
        // Thumbnails are the cache's own files: one left by an earlier document
        // of the new name may be replaced.
        if (moved != thumbnail && std::rename(thumbnail.c_str(), moved.c_str()) == 0)
            thumbnail = moved;
    }
    setThumbnailFilename(thumbnail);  // writes the record under the new path
}

FileInfo ListEntry::getFileInfo(const std::string& path) const {
    try {
        return resources()->fileInfo(path);
    } catch (const Exception& e) {
        LogService::Error(std::string("failed to get info: ") + e.what());
        return FileInfo();
    }
}

void ListEntry::deleteFile(const std::string& path, const std::string& folder) const {
    if (path.empty()) return;
    try {
        checkInsideFolder(path, folder);
        resources()->deleteFile(path);
    } catch (const Exception& e) {
        LogService::Error(std::string("failed to delete file: ") + e.what());
    }
}

void ListEntry::checkDocumentInside(const std::string& path) const {
    // deleteFile refuses a link that leads out of the folder: what it leads
    // to is not the documents folder's to delete, and the link stays with it.
    if (isInsideFolder(path, documentsFolder())) return;
    struct stat link {};
    const bool isLink = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    throw IOException("failed to delete document " + path +
                      (isLink ? ": it is a symbolic link that leads out of the documents folder"
                              : ": it is not inside the documents folder"));
}

void ListEntry::removeDocumentFile(const std::string& path, const std::string& document) const {
    // unlink, never a removal of a whole tree: whatever took the name meanwhile,
    // a folder is refused, not emptied.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return;
    const int error = errno;
    throw IOException("failed to delete document " + document +
                      (path == document ? ": " : ": cannot remove " + path + ": ") +
                      std::strerror(error));
}

std::string ListEntry::documentsFolder() const {
    return withoutTrailingSlash(resources()->getDocumentPath());
}

std::string ListEntry::thumbnailFolder() const {
    return core_ ? core_->configuration()->thumbnailDirectory() : std::string();
}

std::shared_ptr<Image> ListEntry::scaleToThumbnailSize(std::shared_ptr<Image> image) const {
    if (!image) return nullptr;
    const int size = core_ ? core_->configuration()->documentThumbnailSize() : 192;
    return Imaging::Resize(size, size, true).transform(std::move(image));
}

namespace {

// The thumbnail is written as "." + name + ".part" + extension first, and
// that through a temporary file of its own (".tmp-XXXXXX" appended): all of
// them must fit in one file name.
constexpr size_t kLongestThumbnailName =
    kLongestFileName - (sizeof "..part.jpg" - 1) - (sizeof ".tmp-XXXXXX" - 1);

// 64-bit FNV-1a: the same file name gives the same thumbnail name in every run.
std::string hashText(const std::string& text) {
    unsigned long long hash = 14695981039346656037ULL;
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ULL;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", hash);
    return hex;
}

}  // namespace

// A long document name would give a thumbnail name past the file system's
// limit: it keeps as much of the name as fits, whole UTF-8 characters, and a
// hash of the whole file name that tells such names apart.
std::string ListEntry::createThumbnailFileName(const std::string& path) const {
    const std::string file = lastComponent(withoutTrailingSlash(path));
    const std::string suffix = "_thumb" + thumbnailExtension();
    std::string name = file + suffix;
    if (name.size() > kLongestThumbnailName) {
        const std::string tail = "~" + hashText(file) + suffix;
        size_t keep = kLongestThumbnailName - tail.size();
        while (keep > 0 && (static_cast<unsigned char>(file[keep]) & 0xC0) == 0x80) --keep;
        name = file.substr(0, keep) + tail;
    }
    return thumbnailFolder() + "/" + name;
}

void ListEntry::saveThumbnailAndStoreFilename(std::shared_ptr<const Image> image) {
    if (!image) return;
    const std::string name = createThumbnailFileName(path());
    // Written beside and renamed into place, so a reader never sees half a picture.
    const std::string part =
        thumbnailFolder() + "/." + lastComponent(name) + ".part" + thumbnailExtension();
    image->save(part);
    // The thumbnail shows the first page: no one may read it who may not
    // read the document.
    struct stat document {};
    if (::stat(path().c_str(), &document) == 0) ::chmod(part.c_str(), document.st_mode & 0666);
    if (std::rename(part.c_str(), name.c_str()) != 0) {
        std::remove(part.c_str());
        throw IOException("failed to store thumbnail " + name);
    }
    // A command that deleted the document meanwhile found no thumbnail to take with it.
    if (::stat(path().c_str(), &document) != 0) {
        std::remove(name.c_str());
        return;
    }
    LogService::Debug("thumbnail saved, filename=" + name);
    setThumbnailFilename(name);
}

std::string ListEntry::thumbnailExtension() const { return ".jpg"; }

}  // namespace Kelvane::Mobile::App
