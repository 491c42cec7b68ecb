// The platform-independent half of ResourceManager: the singleton, path
// builders and temporary names.
#include "common/ResourceManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "common/Exception.h"
#include "iOSResourceManager.h"

namespace Kelvane::Mobile {

std::atomic<ResourceManager*> ResourceManager::_instance{nullptr};
std::mutex ResourceManager::_instMutex;

namespace {
// Enough for any burst of callers within one second; stops a runaway loop.
constexpr int kMaxTemporaryNameAttempts = 100000;
}  // namespace

ResourceManager* ResourceManager::Instance() {
    ResourceManager* instance = _instance.load(std::memory_order_acquire);
    if (instance) return instance;
    CreateInstance();
    return _instance.load(std::memory_order_acquire);
}

void ResourceManager::CreateInstance() {
    std::lock_guard<std::mutex> lock(_instMutex);
    if (!_instance.load(std::memory_order_relaxed))
        _instance.store(new detail::iOSResourceManager, std::memory_order_release);
}

void ResourceManager::Destroy() { delete _instance.exchange(nullptr); }

ResourceManager::~ResourceManager() = default;

void ResourceManager::setDocumentPath(std::string const& path) { documentPath_ = path; }

std::string ResourceManager::getDocumentPath() const { return documentPath_; }

std::string ResourceManager::temporaryFilename(std::string const& name) const {
    return getTemporaryPath() + "/" + name;
}
std::string ResourceManager::documentFilename(std::string const& name) const {
    return getDocumentPath() + "/" + name;
}
std::string ResourceManager::cacheFilename(std::string const& name) const {
    return getCachePath() + "/" + name;
}
std::string ResourceManager::dataFilename(std::string const& name) const {
    return getDataPath() + "/" + name;
}

std::vector<std::string> ResourceManager::documentList() const {
    return directoryContents(getDocumentPath());
}

std::string ResourceManager::generateTemporaryFilename(std::string const& folder,
                                                       std::string const& suffix, int counter) {
    return folder + "/" + std::to_string(static_cast<long long>(std::time(nullptr))) + "_" +
           std::to_string(counter) + suffix;
}

// The name is reserved by creating the file exclusively, so two callers in the
// same second (in this process or another) never receive the same name.
std::string ResourceManager::generateTemporaryFilename(std::string const& suffix) const {
    if (suffix.find('/') != std::string::npos || suffix.find('\0') != std::string::npos)
        throw InvalidArgumentException("temporary file suffix must not contain a path separator");
    const std::string folder = getTemporaryPath();
    for (int counter = 0; counter < kMaxTemporaryNameAttempts; ++counter) {
        std::string candidate = generateTemporaryFilename(folder, suffix, counter);
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST)
            throw IOException(std::string("cannot create a temporary file: ") +
                              std::strerror(errno));
    }
    throw IOException("no free temporary file name");
}

}  // namespace Kelvane::Mobile
