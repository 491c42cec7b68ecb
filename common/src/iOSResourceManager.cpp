// Folders, bundled resources, file information, listing and the backup mark.
#include "iOSResourceManager.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "PathNames.h"
#include "common/Exception.h"
#include "platform/AppFolders.h"
#include "platform/BackupMark.h"

namespace Kelvane::Mobile::detail {

namespace fs = std::filesystem;

// A path set through setDocumentPath() wins; an empty one means the platform's documents folder.
std::string iOSResourceManager::getDocumentPath() const {
    std::string stored = ResourceManager::getDocumentPath();
    return stored.empty() ? paperon::platform::documentsFolder() : stored;
}

// Throws instead of returning an empty path, because callers append "/" and a name, which would
// then point at the root folder.
std::string iOSResourceManager::getTemporaryPath() const {
    std::string path, error;
    if (!paperon::platform::privateTemporaryFolder(path, &error))
        throw IOException("temporary folder unusable: " + error);
    return path;
}

std::string iOSResourceManager::getCachePath() const { return paperon::platform::cachesFolder(); }

std::string iOSResourceManager::getDataPath() const {
    return paperon::platform::applicationSupportFolder();
}

// "name.ext" -> the bundled file of that name; names that would leave the
// bundle folder are not resources.
std::string iOSResourceManager::bundleFile(std::string const& name) const {
    std::string folder = paperon::platform::bundleFolder();
    if (folder.empty() || !isSinglePathComponent(name)) return "";
    std::error_code error;
    fs::path path = fs::path(folder) / name;
    // The error-code form makes a missing or unreadable file yield an empty string instead of an
    // exception.
    return fs::is_regular_file(path, error) ? path.string() : "";
}

std::vector<std::string> iOSResourceManager::bundleFilesWithExtension(
    std::string const& extension) const {
    std::vector<std::string> found;
    std::string folder = paperon::platform::bundleFolder();
    if (folder.empty()) return found;
    // "png" and ".png" both become ".png". An empty extension stays empty and matches files that
    // have none.
    std::string wanted =
        extension.empty() || extension.front() == '.' ? extension : "." + extension;
    std::error_code error;
    // A failed open or step ends the loop, and what was found so far is returned;
    // directoryContents() throws in that case.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        // extension() gives the last suffix only, so "a.tar.gz" is found under "gz" but not under
        // "tar.gz".
        if (it->is_regular_file(ignored) && it->path().extension() == wanted)
            found.push_back(it->path().string());
    }
    // Directory order is unspecified; sorting makes the result repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

FileInfo iOSResourceManager::fileInfo(std::string const& path) const {
    struct stat st {};
    // A default FileInfo stands for an empty path or a failed stat, so callers get no exception.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return FileInfo();
    unsigned long size = st.st_size < 0 ? 0 : static_cast<unsigned long>(st.st_size);
    return FileInfo(size, static_cast<long>(st.st_mtim.tv_sec));
}

bool iOSResourceManager::fileExists(std::string const& path, bool* isDirectory) const {
    struct stat st {};
    bool exists = !path.empty() && ::stat(path.c_str(), &st) == 0;
    // st is read only after a successful stat. Links are followed, so a link to a folder counts as
    // a folder and a dangling one as absent.
    if (isDirectory) *isDirectory = exists && S_ISDIR(st.st_mode);
    return exists;
}

std::vector<std::string> iOSResourceManager::directoryContents(std::string const& path) const {
    std::error_code error;
    fs::directory_iterator it(path, error);
    if (error || path.empty()) throw IOException("failed to get content of directory");
    // "/a" and "/a/" both give entries such as "/a/x", without a doubled slash.
    std::string prefix = path.back() == '/' ? path : path + "/";
    std::vector<std::string> entries;
    for (fs::directory_iterator end; it != end; it.increment(error))
        entries.push_back(prefix + it->path().filename().string());
    // A failed step turns the iterator into the end iterator and leaves the loop normally, so
    // without this test a partial list would pass as complete.
    if (error) throw IOException("failed to get content of directory");
    std::sort(entries.begin(), entries.end());
    return entries;
}

void iOSResourceManager::markAsDoNotBackup(std::string const& path) const {
    // A missing path is passed over silently.
    if (!fileExists(path, nullptr)) return;
    paperon::platform::setDoNotBackup(path);  // refused by some file systems: ignored
}

}  // namespace Kelvane::Mobile::detail
