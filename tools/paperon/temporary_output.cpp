#include "temporary_output.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "commands.h"

namespace paperon::tools {
namespace {

// The paths a signal handler may read: fixed slots of pointers, claimed and
// cleared atomically, so the handler takes no lock and allocates nothing.
// More outputs than slots at once are still written; only their clean-up on
// a signal is lost.
constexpr int kPendingSlots = 64;
std::atomic<const char*> pendingPaths[kPendingSlots];
std::atomic<const char*> interruptedLine{nullptr};

int holdPending(const char* path) {
    for (int i = 0; i < kPendingSlots; ++i) {
        const char* empty = nullptr;
        if (pendingPaths[i].compare_exchange_strong(empty, path)) return i;
    }
    return -1;
}

void releasePending(int* slot) {
    if (*slot >= 0) pendingPaths[*slot].store(nullptr);
    *slot = -1;
}

void writeAll(const char* text) {
    for (size_t left = std::strlen(text); left > 0;) {
        ssize_t n = write(STDERR_FILENO, text, left);
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

const char* signalWord(int signal) {
    switch (signal) {
        case SIGINT:
            return " (interrupted)\n";
        case SIGTERM:
            return " (terminated)\n";
        default:
            return " (hung up)\n";
    }
}

void removePendingAndTell(int signal) {
    for (auto& slot : pendingPaths)
        if (const char* path = slot.load()) unlink(path);
    if (const char* line = interruptedLine.load()) {
        // One write, so that a line the program prints meanwhile on a shared
        // pipe cannot land inside it: a write of up to PIPE_BUF bytes is whole.
        char text[PIPE_BUF];
        const char* pieces[] = {"paperon: ", line, signalWord(signal)};
        size_t used = 0;
        for (const char* piece : pieces) used += std::strlen(piece);
        if (used >= sizeof text) {
            for (const char* piece : pieces) writeAll(piece);
            return;
        }
        used = 0;
        for (const char* piece : pieces) {
            size_t length = std::strlen(piece);
            std::memcpy(text + used, piece, length);
            used += length;
        }
        text[used] = '\0';
        writeAll(text);
    }
}

// Runs once: SA_RESETHAND puts the default action back, and the signal
// raised again ends the process once the handler returns.
void onInterrupt(int signal) {
    const int saved = errno;
    removePendingAndTell(signal);
    raise(signal);
    errno = saved;
}

}  // namespace

void installInterruptHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction previous {};
            // A signal the parent shell ignores (nohup, a background job) stays ignored.
            if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
                continue;
            sigaction(signal, &action, nullptr);
        }
    });
}

void tellWhenInterrupted(const char* line) { interruptedLine.store(line); }

void endForInterruption(int signal) {
    removePendingAndTell(signal);
    _exit(128 + signal);
}

namespace {

// Never destroyed: a signal may come while the process ends.
struct InterruptionReport {
    std::mutex mutex;
    std::function<std::string()> report;
    std::string line;
};
InterruptionReport& interruptionReport() {
    static auto* held = new InterruptionReport;
    return *held;
}

}  // namespace

void setInterruptionReport(std::function<std::string()> report) {
    InterruptionReport& held = interruptionReport();
    std::lock_guard<std::mutex> lock(held.mutex);
    held.report = std::move(report);
}

void settleInterruption() {
    InterruptionReport& held = interruptionReport();
    // Held to the end: the report's owner cannot go while it is asked.
    held.mutex.lock();
    if (!held.report) return;
    held.line = held.report();
    if (!held.line.empty()) tellWhenInterrupted(held.line.c_str());
}

void stopAnsweringSignals() {
    // Never let go: the answering thread waits at settleInterruption for ever.
    interruptionReport().mutex.lock();
}

TemporaryOutput::~TemporaryOutput() {
    if (fd_ >= 0) close(fd_);
    if (!path_.empty()) unlink(path_.c_str());
    releasePending(&pending_);
}

int TemporaryOutput::create(const std::string& target) {
    std::filesystem::path out(target);
    std::string pattern = (out.parent_path() / ("." + out.filename().string())).string();
    pattern += ".tmp-XXXXXX";
    installInterruptHandlers();
    // A signal between making the file and holding its path would leave the
    // file behind: the two happen with the interrupting signals held back.
    sigset_t interrupting, previous;
    sigemptyset(&interrupting);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupting, signal);
    pthread_sigmask(SIG_BLOCK, &interrupting, &previous);
    fd_ = mkstemp(pattern.data());
    const int made = errno;
    if (fd_ >= 0) {
        path_ = pattern;
        pending_ = holdPending(path_.c_str());
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (fd_ < 0)
        return fail("cannot create a temporary file beside " + target + ": " + std::strerror(made));
    target_ = target;
    // mkstemp makes it private; the result gets the modes a new file would get.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
    return kExitOk;
}

int TemporaryOutput::commit() {
    int fd = fd_;
    fd_ = -1;
    if (fsync(fd) != 0 || close(fd) != 0)
        return fail("cannot write " + target_ + ": " + std::strerror(errno));
    if (rename(path_.c_str(), target_.c_str()) != 0)
        return fail("cannot rename the temporary file to " + target_ + ": " + std::strerror(errno));
    // Released only once renamed: a signal before finds the file to remove,
    // one after finds the name gone.
    releasePending(&pending_);
    path_.clear();
    std::filesystem::path folder = std::filesystem::path(target_).parent_path();
    if (folder.empty()) folder = ".";
    if (int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return kExitOk;
}

int WriteFileAtomically(const std::string& target, const std::vector<unsigned char>& bytes) {
    TemporaryOutput output;
    if (int code = output.create(target)) return code;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(output.fd(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("cannot write " + target + ": " + std::strerror(errno));
        done += static_cast<size_t>(n);
    }
    return output.commit();
}

}  // namespace paperon::tools
