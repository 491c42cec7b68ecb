/*
 * Guards the documents folder against concurrent changes and holds the file operations that saving
 * and deleting rely on. A claim is an exclusive flock on the folder, held for the life of the
 * object. Staging folders are made under a claim but outlive it, and are removed with their owner.
 * The remaining functions separate a series' own pages from whatever else its folder holds, and
 * work out which name a path is listed under.
 */
#include "list/DocumentsFolderClaim.h"

#include <fcntl.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/ListEntry.h"
#include "common/Exception.h"
#include "list/NoReplaceRename.h"

namespace Kelvane::Mobile::App::detail {

namespace fs = std::filesystem;

// Waits until any other holder lets go. Each claim opens the folder anew, so a second claim in the
// same thread would wait for the first forever. A folder that cannot be opened is not claimed, and
// no error is raised.
DocumentsFolderClaim::DocumentsFolderClaim(std::string const& folder) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

DocumentsFolderClaim::~DocumentsFolderClaim() {
    if (fd_ >= 0) ::close(fd_);  // lets the lock go
}

std::string makeHiddenFolder(std::string const& folder, std::string const& stem) {
    // mkdtemp replaces the six X characters in place. The leading dot keeps the folder out of the
    // listed names.
    std::string pattern = folder + "/." + stem + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw IOException("failed to create a folder in " + folder + ": " + std::strerror(errno));
    return pattern;
}

namespace {

// Made while holding the folder: an interrupted run's signal thread holds it
// from its last word on and removes the staging folders it finds, so none is
// made after that and left behind as the process ends.
std::string makeStagingFolder(std::string const& documentsFolder) {
    // Released on return, so the caller must not already hold a claim on this folder.
    DocumentsFolderClaim hold(documentsFolder);
    return makeHiddenFolder(documentsFolder, kStagingStem);
}

}  // namespace

StagingFolder::StagingFolder(std::string const& documentsFolder)
    : path_(makeStagingFolder(documentsFolder)) {}

StagingFolder::~StagingFolder() {
    // The error code form is used because a destructor must not throw.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

bool isSeriesPage(std::string const& path) {
    struct stat info {};
    // stat follows links: a link to a picture is a page, a dangling link or a folder named "x.png"
    // is not.
    return (isJPEG(path) || hasSuffixIgnoringCase(path, ".png")) &&
           ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::vector<std::string> namesBesidePages(std::string const& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (auto const& item : fs::directory_iterator(folder, error))
        if (!isSeriesPage(item.path().string())) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void removeSeriesPages(std::string const& folder) {
    std::error_code error;
    // Collected first, so the folder is not changed while it is being read. A page already gone
    // counts as removed.
    std::vector<std::string> pages;
    for (auto const& item : fs::directory_iterator(folder, error))
        if (isSeriesPage(item.path().string())) pages.push_back(item.path().string());
    // Pages one by one, never the tree: what else the folder holds stays.
    for (std::string const& page : pages)
        if (::unlink(page.c_str()) != 0 && errno != ENOENT)
            throw IOException("failed to remove " + page + ": " + std::strerror(errno));
    ::rmdir(folder.c_str());  // fails, keeping the folder, while anything is left
}

void moveItems(std::string const& from, std::string const& to,
               std::vector<std::string> const& names) {
    // Nothing in the target is overwritten. The first failure stops the loop, and items moved
    // before it stay moved.
    for (std::string const& name : names)
        if (int error = renameNoReplace(from + "/" + name, to + "/" + name); error != 0)
            throw IOException("failed to keep " + from + "/" + name + " in " + to + ": " +
                              std::strerror(error));
}

// "Notes.PDF" gives "Notes" and "scan.v2.jpg" gives "scan.v2", while a folder "Trip.2" keeps its
// full name. Hidden items and other file types give an empty string.
std::string listedNameOf(std::string const& path, bool isFolder) {
    fs::path file(path);
    std::string name = file.filename().string();
    if (name.empty() || name.front() == '.') return {};
    if (isFolder) return name;
    std::string extension = file.extension().string();
    for (const char* kind : {".pdf", ".jpg", ".jpeg", ".png"})
        if (strcasecmp(extension.c_str(), kind) == 0) return file.stem().string();
    return {};
}

std::string documentHoldingName(std::string const& folder, std::string const& listedName,
                                std::string const& own) {
    std::error_code error;
    for (auto const& item : fs::directory_iterator(folder, error)) {
        std::error_code ignored;
        std::string path = item.path().string();
        // Compared as text, so own must be spelled with the same folder prefix. "Trip.pdf" and a
        // folder "Trip" hold the same name.
        if (path != own && listedNameOf(path, item.is_directory(ignored)) == listedName)
            return path;
    }
    return {};
}

}  // namespace Kelvane::Mobile::App::detail
