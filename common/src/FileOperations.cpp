// Deleting, creating, copying and moving items for iOSResourceManager.
//
// Copies and moves replace their target only once the new content is
// complete, and never touch an item copied or moved onto itself.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "PathNames.h"
#include "common/Exception.h"
#include "iOSResourceManager.h"

namespace Kelvane::Mobile::detail {

namespace fs = std::filesystem;

namespace {

bool sameItem(std::string const& a, std::string const& b) {
    std::error_code error;
    return fs::equivalent(a, b, error) && !error;
}

// A fresh, unused name beside target for building the replacement.
std::string reserveSibling(std::string const& target, bool directory) {
    std::string pattern = target + ".tmp-XXXXXX";
    if (directory) return ::mkdtemp(pattern.data()) ? pattern : "";
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return "";
    ::close(fd);
    return pattern;
}

// Puts the finished replacement in place of target (a folder target is removed first).
bool replaceWith(std::string const& replacement, std::string const& target) {
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(target, error))) fs::remove_all(target, error);
    return ::rename(replacement.c_str(), target.c_str()) == 0;
}

}  // namespace

void iOSResourceManager::deleteFile(std::string const& path) const {
    if (path.empty()) return;
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

std::string iOSResourceManager::mkdir(std::string const& parent, std::string const& name) const {
    if (!isSinglePathComponent(name))
        throw InvalidArgumentException("folder name must be one path component");
    if (parent.empty()) throw InvalidArgumentException("parent folder is empty");
    std::string path = parent.back() == '/' ? parent + name : parent + "/" + name;
    mkdir(path);
    return path;
}

void iOSResourceManager::mkdir(std::string const& path) const {
    std::error_code ignored;
    fs::create_directories(path, ignored);
}

bool iOSResourceManager::copy(std::string const& source, std::string const& target) const {
    std::error_code error;
    bool directory = fs::is_directory(source, error);
    std::string temp = reserveSibling(target, directory);
    if (temp.empty()) return false;
    if (directory) {
        fs::copy(source, temp, fs::copy_options::recursive | fs::copy_options::copy_symlinks,
                 error);
    } else {
        fs::copy_file(source, temp, fs::copy_options::overwrite_existing, error);
    }
    if (error || !replaceWith(temp, target)) {
        fs::remove_all(temp, error);
        return false;
    }
    return true;
}

bool iOSResourceManager::move(std::string const& source, std::string const& target) const {
    if (::rename(source.c_str(), target.c_str()) == 0) return true;
    if (errno == EXDEV) {
        // Another file system: the source goes only once the copy is in place.
        if (!copy(source, target)) return false;
        deleteFile(source);
        return true;
    }
    if (errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST || errno == ENOTDIR) {
        std::error_code error;
        fs::remove_all(target, error);
        return ::rename(source.c_str(), target.c_str()) == 0;
    }
    return false;
}

void iOSResourceManager::copyFile(std::string const& source, std::string const& target) const {
    if (source.empty() || target.empty() || !fileExists(source, nullptr)) return;
    if (sameItem(source, target)) return;
    copy(source, target);
}

void iOSResourceManager::moveFile(std::string const& source, std::string const& target) const {
    if (source.empty() || target.empty() || !fileExists(source, nullptr)) return;
    if (sameItem(source, target)) return;
    move(source, target);
}

}  // namespace Kelvane::Mobile::detail
