// A file written so that a failure never leaves a partial one nor replaces a
// good one: the bytes go to a temporary file beside the target, which is
// synced and renamed over it only once complete.
#pragma once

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
    std::string path_, target_;
};

// Writes `bytes` as `target` through a TemporaryOutput. kExitOk, or a failure
// already reported.
int WriteFileAtomically(const std::string& target, const std::vector<unsigned char>& bytes);

}  // namespace paperon::tools
