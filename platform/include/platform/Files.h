// Whole-file reads with a size cap, and writes that replace the target only
// when complete (temporary name in the same folder, then rename).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace paperon::platform {

// Reads the whole regular file. Fails (false, reason in *error) when it cannot be
// opened, is not a regular file, or is larger than maxBytes.
bool readWholeFile(const std::string& path, size_t maxBytes, std::vector<unsigned char>& bytes,
                   std::string* error);

// Writes the bytes to a fresh temporary file beside path with the given mode, flushes it to disk
// and renames it over path (the folder flushed too). On failure the target is untouched and the
// temporary file removed. The default mode stands for the common umask, which cannot be read
// without changing it process-wide.
bool writeFileAtomically(const std::string& path, const void* data, size_t size, std::string* error,
                         mode_t mode = 0644);

}  // namespace paperon::platform
