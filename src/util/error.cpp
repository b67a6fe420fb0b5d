/*
 * Builds the error values that modes return, pairing each failure with a category name and a
 * message. For a failed system call, os_error() looks up the category through error_kind_name()
 * and takes the message from the C library.
 */
#include "util/error.h"

#include <cerrno>
#include <cstring>

namespace tessmarin {

ModeError invalid_text_input() {
    return PlainError{"InvalidData", "stream did not contain valid UTF-8"};
}

// The views are copied into strings first, so the error owns its text. With "--size" and "a
// number" the message is "--size needs a number".
ModeError option_error(std::string_view name, std::string_view what) {
    return PlainError{"InvalidInput", std::string(name) + " needs " + std::string(what)};
}

// strerror may reuse its storage on a later call, so its text is copied into the error at once.
ModeError os_error(int code) {
    return OsError{code, std::string(error_kind_name(code)), std::strerror(code)};
}

// The views returned refer to string literals and stay valid for the whole run.
std::string_view error_kind_name(int code) {
    switch (code) {
        case ENOENT:
            return "NotFound";
        case EACCES:
        case EPERM:
            return "PermissionDenied";
        case EPIPE:
            return "BrokenPipe";
        case EEXIST:
            return "AlreadyExists";
        case EINTR:
            return "Interrupted";
        case EINVAL:
            return "InvalidInput";
        case ENOSPC:
            return "StorageFull";
        case EDQUOT:
            return "FilesystemQuotaExceeded";
        case ENOTDIR:
            return "NotADirectory";
        case EISDIR:
            return "IsADirectory";
        case EROFS:
            return "ReadOnlyFilesystem";
        case ENAMETOOLONG:
            return "InvalidFilename";
        case ELOOP:
            return "FilesystemLoop";
        case EFBIG:
            return "FileTooLarge";
        case ENOMEM:
            return "OutOfMemory";
        case EAGAIN:
            return "WouldBlock";
        case ECONNRESET:
            return "ConnectionReset";
        case ETIMEDOUT:
            return "TimedOut";
        default:  // EBADF among them
            return "Uncategorized";
    }
}

}  // namespace tessmarin
