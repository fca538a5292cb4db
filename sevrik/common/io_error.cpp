/*
 * Builds I/O errors from errno values or from a kind and message, and renders them. Both sorts
 * share one immutable record, and os_code tells them apart: nonzero selects the operating-system
 * renderings, zero the engine-raised ones. An errno is classified and its text fetched once, at
 * construction, so later rendering does not consult errno again.
 */
#include "common/io_error.h"

#include <cerrno>
#include <cstring>

#include "common/debug_format.h"

namespace sevrik {

// The switch has no default, so a compiler can warn when a new kind lacks a name; the final return
// covers values outside the enumerators.
std::string_view io_error_kind_name(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::NotFound: return "NotFound";
    case IoErrorKind::PermissionDenied: return "PermissionDenied";
    case IoErrorKind::AlreadyExists: return "AlreadyExists";
    case IoErrorKind::WouldBlock: return "WouldBlock";
    case IoErrorKind::NotADirectory: return "NotADirectory";
    case IoErrorKind::IsADirectory: return "IsADirectory";
    case IoErrorKind::DirectoryNotEmpty: return "DirectoryNotEmpty";
    case IoErrorKind::ReadOnlyFilesystem: return "ReadOnlyFilesystem";
    case IoErrorKind::StorageFull: return "StorageFull";
    case IoErrorKind::InvalidInput: return "InvalidInput";
    case IoErrorKind::InvalidData: return "InvalidData";
    case IoErrorKind::TimedOut: return "TimedOut";
    case IoErrorKind::WriteZero: return "WriteZero";
    case IoErrorKind::Interrupted: return "Interrupted";
    case IoErrorKind::Unsupported: return "Unsupported";
    case IoErrorKind::UnexpectedEof: return "UnexpectedEof";
    case IoErrorKind::OutOfMemory: return "OutOfMemory";
    case IoErrorKind::Other: return "Other";
  }
  return "Other";
}

namespace {

// Several codes may share a kind, and unlisted ones become Other. The mapping loses no detail,
// since from_errno stores the raw code beside the kind.
IoErrorKind kind_of_errno(int code) {
  switch (code) {
    case ENOENT: return IoErrorKind::NotFound;
    case EACCES:
    case EPERM: return IoErrorKind::PermissionDenied;
    case EEXIST: return IoErrorKind::AlreadyExists;
    case EAGAIN: return IoErrorKind::WouldBlock;
    case ENOTDIR: return IoErrorKind::NotADirectory;
    case EISDIR: return IoErrorKind::IsADirectory;
    case ENOTEMPTY: return IoErrorKind::DirectoryNotEmpty;
    case EROFS: return IoErrorKind::ReadOnlyFilesystem;
    case ENOSPC:
    case EDQUOT: return IoErrorKind::StorageFull;
    case EINVAL: return IoErrorKind::InvalidInput;
    case ETIMEDOUT: return IoErrorKind::TimedOut;
    case EINTR: return IoErrorKind::Interrupted;
    case ENOSYS:
    case EOPNOTSUPP: return IoErrorKind::Unsupported;
    case ENOMEM: return IoErrorKind::OutOfMemory;
    default: return IoErrorKind::Other;
  }
}

}  // namespace

IoError::IoError(IoErrorKind kind, std::string message)
    : repr_(std::make_shared<const Repr>(Repr{kind, 0, std::move(message)})) {}

// A code of 0 would yield a value that counts as engine-raised, because 0 is the marker for that.
IoError IoError::from_errno(int code) {
  char buf[256];
  // GNU strerror_r returns the text (possibly not in buf).
  const char* text = strerror_r(code, buf, sizeof buf);
  // The text is copied into a string here because it may point into buf, which ends with this
  // call.
  return IoError(std::make_shared<const Repr>(Repr{kind_of_errno(code), code, std::string(text)}));
}

// Call this directly after the failing operation, as any library call in between may change errno.
IoError IoError::last_os_error() { return from_errno(errno); }

std::optional<int> IoError::raw_os_error() const {
  if (repr_->os_code == 0) return std::nullopt;
  return repr_->os_code;
}

std::string IoError::to_string() const {
  // On Linux, EACCES gives "Permission denied (os error 13)".
  if (repr_->os_code != 0) return repr_->message + " (os error " + std::to_string(repr_->os_code) + ")";
  return repr_->message;
}

std::string IoError::debug() const {
  if (repr_->os_code != 0) {
    return "Os { code: " + std::to_string(repr_->os_code) + ", kind: " +
           std::string(io_error_kind_name(repr_->kind)) + ", message: " + debug_quote(repr_->message) + " }";
  }
  return "Custom { kind: " + std::string(io_error_kind_name(repr_->kind)) +
         ", error: " + debug_quote(repr_->message) + " }";
}

// Has no os_code, so raw_os_error() is empty and the display text is the bare message.
IoError unexpected_eof_error() { return IoError(IoErrorKind::UnexpectedEof, "failed to fill whole buffer"); }

}  // namespace sevrik
