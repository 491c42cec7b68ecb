#include "temporary_pages.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <string_view>
#include <thread>

#include "app/InterruptedSaves.h"
#include "platform/AppFolders.h"
#include "temporary_output.h"

namespace paperon::tools {
namespace {

constexpr const char* kLockName = ".paperon-pages.lock";

// Takes the folder alone when no other run holds it: true when it did.
bool lockAlone(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

// Called only while this run holds the folder alone.
void removeLeftovers(const std::string& folder) {
    TemporaryPages::removePageFiles(folder);
    Kelvane::Mobile::App::removeInterruptedSaves(platform::documentsFolder(),
                                                 platform::cachesFolder());
}

void holdShared(int fd) {
    while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {
    }
}

// Waits for an interrupting signal, removes this run's pages and what its
// save had begun when it is the only run left, and ends the process as the
// signal would.
void answerSignals(sigset_t signals, std::string folder, int fd) {
    int signal = 0;
    while (sigwait(&signals, &signal) != 0) {
    }
    // What the run leaves is told as it is before anything is removed.
    settleInterruption();
    if (lockAlone(fd)) removeLeftovers(folder);
    endForInterruption(signal);
}

}  // namespace

bool TemporaryPages::isPageFileName(const std::string& name) {
    size_t at = 0;
    auto digits = [&] {
        const size_t start = at;
        while (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at]))) ++at;
        return at > start;
    };
    if (!digits() || at >= name.size() || name[at++] != '_' || !digits()) return false;
    if (at == name.size()) return true;
    if (name[at++] != '.' || at == name.size()) return false;
    const size_t extension = at;
    while (at < name.size() && std::isalnum(static_cast<unsigned char>(name[at]))) ++at;
    if (at == extension) return false;
    if (at == name.size()) return true;
    // The side file of a page being written: ".tmp-" and six letters or digits.
    constexpr std::string_view kSide = ".tmp-";
    if (name.compare(at, kSide.size(), kSide) != 0 || name.size() - at != kSide.size() + 6)
        return false;
    for (at += kSide.size(); at < name.size(); ++at)
        if (!std::isalnum(static_cast<unsigned char>(name[at]))) return false;
    return true;
}

int TemporaryPages::removePageFiles(const std::string& folder) {
    int removed = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code ignored;
        if (entry.is_regular_file(ignored) && isPageFileName(entry.path().filename().string()) &&
            std::filesystem::remove(entry.path(), ignored))
            ++removed;
    }
    return removed;
}

TemporaryPages::TemporaryPages(const std::string& folder) {
    const std::string lock = folder + "/" + kLockName;
    const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;  // the run goes on; only the tidying is lost
    if (lockAlone(fd)) removeLeftovers(folder);
    holdShared(fd);
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // The descriptor and the thread live as long as the process.
    std::thread(answerSignals, signals, folder, fd).detach();
}

}  // namespace paperon::tools
