// The platform-independent half of ResourceManager: the singleton, path
// builders and temporary names.
#include "common/ResourceManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>

#include "common/Exception.h"
#include "iOSResourceManager.h"

namespace Kelvane::Mobile {

std::atomic<ResourceManager*> ResourceManager::_instance{nullptr};
std::mutex ResourceManager::_instMutex;

namespace {
// Enough for any burst of callers within one second; stops a runaway loop.
constexpr int kMaxTemporaryNameAttempts = 100000;

// Where the last search for a folder and suffix ended within the current
// second. Names below it were taken in this second already (by this process,
// or found taken), so a burst of n names costs n creations, not n * n / 2
// tries. Another process's names are found by the exclusive creation.
class TemporaryNameHints {
  public:
    int firstToTry(std::string const& key, long long second) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = hints_.find(key);
        return found != hints_.end() && found->second.second == second ? found->second.next : 0;
    }

    void taken(std::string const& key, long long second, int counter) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Hints of seconds gone by lead nowhere: dropping them keeps the map
        // as small as the folders and suffixes of one second.
        std::erase_if(hints_, [&](auto const& entry) { return entry.second.second < second; });
        Hint& hint = hints_[key];
        if (hint.second != second) hint = Hint{second, 0};
        if (counter + 1 > hint.next) hint.next = counter + 1;
    }

  private:
    struct Hint {
        long long second = -1;
        int next = 0;
    };
    std::mutex mutex_;
    std::map<std::string, Hint> hints_;
};

TemporaryNameHints& temporaryNameHints() {
    static TemporaryNameHints hints;
    return hints;
}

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
// same second (in this process or another) never receive the same name. The
// search starts where the last one of the same second ended, so a name this
// process gave out is not given again in that second even once deleted.
std::string ResourceManager::generateTemporaryFilename(std::string const& suffix) const {
    if (suffix.find('/') != std::string::npos || suffix.find('\0') != std::string::npos)
        throw InvalidArgumentException("temporary file suffix must not contain a path separator");
    const std::string folder = getTemporaryPath();
    const std::string key = folder + '\0' + suffix;
    TemporaryNameHints& hints = temporaryNameHints();
    for (int attempt = 0; attempt < kMaxTemporaryNameAttempts; ++attempt) {
        const auto second = static_cast<long long>(std::time(nullptr));
        const int counter = hints.firstToTry(key, second);
        std::string candidate =
            folder + "/" + std::to_string(second) + "_" + std::to_string(counter) + suffix;
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            throw IOException(std::string("cannot create a temporary file: ") +
                              std::strerror(errno));
        hints.taken(key, second, counter);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
    }
    throw IOException("no free temporary file name");
}

}  // namespace Kelvane::Mobile
