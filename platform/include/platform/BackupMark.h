// The do-not-back-up mark: an extended attribute in the user namespace.
#pragma once

#include <string>

namespace paperon::platform {

// Name of the extended attribute that carries the mark.
extern const char* const kDoNotBackupAttribute;

// Sets the mark (a value of one byte, 1) on an existing item. Returns false
// when the file system refuses it or the item is missing; nothing is created.
bool setDoNotBackup(const std::string& path);

}  // namespace paperon::platform
