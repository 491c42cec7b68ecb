#include "save_report.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "temporary_output.h"

namespace paperon::tools {
namespace {

// The lock the saves take on the documents folder while they move a document
// under its name; -1 when there is no folder (no save moved anything there).
int holdDocumentsFolder(std::string const& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    return fd;
}

}  // namespace

SaveReport::SaveReport(std::string stopped, std::string documentsFolder)
    : stopped_(std::move(stopped)), documents_(std::move(documentsFolder)) {
    setInterruptionReport([this] { return settle(); });
}

// What is in place as the command ends stays the word for an interrupt that
// comes after: a saved document is never told as nothing saved.
SaveReport::~SaveReport() {
    // Never destroyed: a signal may come while the process ends.
    static std::string* last = new std::string;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const int fd = holdDocumentsFolder(documents_);
        *last = line();
        if (fd >= 0) ::close(fd);
    }
    if (!last->empty()) tellWhenInterrupted(last->c_str());
    setInterruptionReport(nullptr);
}

void SaveReport::watch(std::shared_ptr<const Kelvane::Mobile::App::DocumentSession> session,
                       std::optional<std::string> target) {
    std::lock_guard<std::mutex> lock(mutex_);
    before_ = session ? session->editedDocument() : nullptr;
    session_ = std::move(session);
    target_ = std::move(target);
}

bool SaveReport::handOver(std::function<bool()> const& move) {
    std::lock_guard<std::mutex> lock(mutex_);
    handedOver_ = move();
    return handedOver_;
}

std::string SaveReport::settle() {
    mutex_.lock();  // never let go: no hand-over starts or ends after this word
    holdDocumentsFolder(documents_);
    return line();
}

std::string SaveReport::line() const {
    auto saved = session_ ? session_->editedDocument() : nullptr;
    if (!saved || saved == before_) return "";
    const std::string said = stopped_ + ": \"" + saved->documentName() + "\" is saved as ";
    if (handedOver_) return said + *target_;
    if (target_) return said + saved->path() + ", not at " + *target_;
    return said + saved->path();
}

}  // namespace paperon::tools
