// A file written so that a failure never leaves a partial one nor replaces a
// good one: the bytes go to a temporary file beside the target, which is
// synced and renamed over it only once complete. A run that SIGINT, SIGTERM
// or SIGHUP ends removes the temporary files it has open on its way out.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace paperon::tools {

class TemporaryOutput {
  public:
    TemporaryOutput() = default;
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;
    // Removes the temporary file unless it was committed.
    ~TemporaryOutput();

    // Creates the temporary file beside `target`. kExitOk, or a failure
    // already reported.
    int create(const std::string& target);
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // Syncs and closes the file, renames it over the target and syncs the
    // folder, so the new file survives a crash. kExitOk or a failure reported.
    int commit();

  private:
    int fd_ = -1;
    int pending_ = -1;  // its slot among the paths an interrupting signal removes
    std::string path_, target_;
};

// Writes `bytes` as `target` through a TemporaryOutput. kExitOk, or a failure
// already reported.
int WriteFileAtomically(const std::string& target, const std::vector<unsigned char>& bytes);

// The one place that answers SIGINT, SIGTERM and SIGHUP for the process:
// the temporary files of the outputs being written are removed, the line
// given to tellWhenInterrupted is printed ("paperon: " LINE " (interrupted)",
// "(terminated)" or "(hung up)"), and the process ends as the signal ends it.
// The handlers are installed with the first temporary file; a command that
// waits for the signals on a thread of its own (sigwait) calls
// endForInterruption instead, after its own tidying.
//
// Installs the handlers once; later calls do nothing.
void installInterruptHandlers();
// REQUIRES: `line` lives as long as the process (a string literal); nullptr
// prints nothing.
void tellWhenInterrupted(const char* line);
// Removes the pending temporary files, prints the line and ends the process
// as `signal` does (exit status 128 + signal). Async-signal-safe.
[[noreturn]] void endForInterruption(int signal);

// A command that can tell what an interrupt leaves (a document saved or not,
// save_report.h) gives a function that says it; nullptr withdraws it. The
// thread that answers the signals calls it through settleInterruption before
// it removes anything: the function may wait for work under way to end its
// step, and may keep the locks it takes, as the process ends after it. A line
// it returns takes the place of the one given to tellWhenInterrupted; ""
// keeps that one.
void setInterruptionReport(std::function<std::string()> report);
// Asks the function given to setInterruptionReport, when there is one, for
// the line endForInterruption prints. Not async-signal-safe: for a thread
// that answers the signals with sigwait (temporary_pages.h).
void settleInterruption();
// The command is done and its exit status final: a signal the answering
// thread has not begun to answer is not answered any more, so the process
// ends with that status, its output whole; one it has begun to answer ends
// the process as the signal does (this call waits). Called once, as main ends.
void stopAnsweringSignals();

}  // namespace paperon::tools
