#include "list/DocumentsFolderClaim.h"

#include <fcntl.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/Exception.h"

namespace Kelvane::Mobile::App::detail {

namespace fs = std::filesystem;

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
    std::string pattern = folder + "/." + stem + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw IOException("failed to create a folder in " + folder + ": " + std::strerror(errno));
    return pattern;
}

StagingFolder::StagingFolder(std::string const& documentsFolder)
    : path_(makeHiddenFolder(documentsFolder, kStagingStem)) {}

StagingFolder::~StagingFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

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
        if (path != own && listedNameOf(path, item.is_directory(ignored)) == listedName)
            return path;
    }
    return {};
}

}  // namespace Kelvane::Mobile::App::detail
