// IoError: the engine's I/O error value, and IoResult<T>.
//
// An IoError is either an operating-system error (an errno value with its kind) or an
// error raised by the engine's own decoders (a kind and a fixed message such as
// "failed to fill whole buffer"). It is immutable and shares its contents, so copying one
// is cheap; engine errors carry it by value.
//
// Renderings:
//   display: OS error  -> "<strerror text> (os error <errno>)"
//            custom    -> the message
//   debug:   OS error  -> Os { code: 2, kind: NotFound, message: "No such file or directory" }
//            custom    -> Custom { kind: InvalidData, error: "<message>" }
//
// Thread safety: immutable; safe to share and copy between threads.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sevrik {

enum class IoErrorKind : uint8_t {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  WouldBlock,
  NotADirectory,
  IsADirectory,
  DirectoryNotEmpty,
  ReadOnlyFilesystem,
  StorageFull,
  InvalidInput,
  InvalidData,
  TimedOut,
  WriteZero,
  Interrupted,
  Unsupported,
  UnexpectedEof,
  OutOfMemory,
  Other,
};

// The kind's name as shown in debug forms ("NotFound", "InvalidData", ...).
std::string_view io_error_kind_name(IoErrorKind kind);

class IoError {
 public:
  // An engine-raised error with a kind and a message.
  IoError(IoErrorKind kind, std::string message);

  // The error of the operating-system error number `code` (errno).
  static IoError from_errno(int code);
  // The error of the current errno.
  static IoError last_os_error();

  IoErrorKind kind() const { return repr_->kind; }
  // The errno of an OS error; none for an engine-raised error.
  std::optional<int> raw_os_error() const;
  // The message: strerror text for OS errors, the given message otherwise.
  const std::string& message() const { return repr_->message; }

  std::string to_string() const;  // display text
  std::string debug() const;      // structural form

 private:
  struct Repr {
    IoErrorKind kind;
    int os_code;  // 0 for engine-raised errors
    std::string message;
  };
  explicit IoError(std::shared_ptr<const Repr> repr) : repr_(std::move(repr)) {}
  std::shared_ptr<const Repr> repr_;
};

template <typename T>
using IoResult = std::expected<T, IoError>;

// The fixed decoder errors shared by every engine format reader.
IoError unexpected_eof_error();  // UnexpectedEof "failed to fill whole buffer"

}  // namespace sevrik
