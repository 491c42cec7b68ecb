// The platform's error value: a domain, a code and a readable description.
// Where the platform answers "no error" callers pass std::nullopt.
//
// File-system failures are reported in the Cocoa domain with the platform's
// file codes; fromErrno maps a POSIX errno to the nearest one.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

namespace paperon::platform {

inline constexpr const char* NSCocoaErrorDomain = "NSCocoaErrorDomain";

// The file codes of the Cocoa domain the framework reports.
enum CocoaErrorCode : long {
    NSFileNoSuchFileError = 4,
    NSFileReadUnknownError = 256,
    NSFileWriteUnknownError = 512,
    NSFileWriteNoPermissionError = 513,
    NSFileWriteInvalidFileNameError = 514,
    NSFileWriteFileExistsError = 516,
    NSFileWriteOutOfSpaceError = 640,
    NSFileWriteVolumeReadOnlyError = 642,
};

struct Error {
    std::string domain;
    long code = 0;
    // Empty when the error carries no description.
    std::string description;

    bool operator==(Error const& other) const {
        return domain == other.domain && code == other.code && description == other.description;
    }

    // A Cocoa-domain file error for a failed file operation; the description
    // names the operation, the path and the system's reason.
    static Error fromErrno(int number, std::string const& what) {
        long code = NSFileWriteUnknownError;
        switch (number) {
            case ENOENT:
            case ENOTDIR:
                code = NSFileNoSuchFileError;
                break;
            case EACCES:
            case EPERM:
                code = NSFileWriteNoPermissionError;
                break;
            case EEXIST:
            case ENOTEMPTY:
            case EISDIR:
                code = NSFileWriteFileExistsError;
                break;
            case ENOSPC:
            case EDQUOT:
                code = NSFileWriteOutOfSpaceError;
                break;
            case EROFS:
                code = NSFileWriteVolumeReadOnlyError;
                break;
            case ENAMETOOLONG:
                code = NSFileWriteInvalidFileNameError;
                break;
            default:
                break;
        }
        return Error{NSCocoaErrorDomain, code, what + ": " + std::strerror(number)};
    }
};

}  // namespace paperon::platform
