// A file written beside its target and renamed over it only when complete,
// so the target is either the old file or the new one, never a partial
// write. A document loaded from the target keeps reading the old file
// through its open stream.
#pragma once

#include <fstream>
#include <string>

namespace Kelvane::Mobile::detail {

class ReplacingFile {
  public:
    // Creates a new temporary file in the target's folder, with the target's
    // permissions when it exists. Throws Exception "Failed to open output
    // file <target>: <reason>" when it cannot be created.
    explicit ReplacingFile(std::string const& target);
    // Removes the temporary file unless commit() succeeded.
    ~ReplacingFile();
    ReplacingFile(ReplacingFile const&) = delete;
    ReplacingFile& operator=(ReplacingFile const&) = delete;

    std::ostream& stream() { return stream_; }
    // Closes the stream, syncs the file to disk, renames it over the target
    // and syncs the folder. Throws Exception "Failed to write output file
    // <target>: <reason>" when any step fails (the target is then untouched).
    void commit();
    // That text for a write of the stream that failed with error (errno,
    // 0 when the failing call left none).
    std::string writeFailure(int error) const;

  private:
    std::string target_;
    std::string temporary_;
    std::ofstream stream_;
    bool committed_ = false;
};

}  // namespace Kelvane::Mobile::detail
