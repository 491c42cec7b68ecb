/*
 * Marks a path with a one-byte extended attribute; flags 0 create or replace it, so repeating
 * succeeds.
 */
#include "platform/BackupMark.h"

#include <sys/xattr.h>

namespace paperon::platform {

const char* const kDoNotBackupAttribute = "user.com.apple.MobileBackup";

bool setDoNotBackup(const std::string& path) {
    const unsigned char value = 1;
    return ::setxattr(path.c_str(), kDoNotBackupAttribute, &value, 1, 0) == 0;
}

}  // namespace paperon::platform
