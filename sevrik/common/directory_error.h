// The directory layer's error types: opening a directory, opening a file for reading or
// writing, deleting a file, taking a lock. Each is a small tagged value with a debug form
// (and, for OpenDirectoryError, a display text); SevrikError wraps all but DeleteError.
//
// Debug forms:
//   OpenDirectoryError: DoesNotExist("/p") | NotADirectory("/p") | FailedToCreateTempDir(<io>)
//                       | IoError { io_error: <io>, directory_path: "/p" }
//   OpenReadError:      FileDoesNotExist("f") | IoError { io_error: <io>, filepath: "f" }
//                       | IncompatibleIndex(<incompatibility text>)
//   OpenWriteError:     FileAlreadyExists("f") | IoError { io_error: <io>, filepath: "f" }
//   DeleteError:        FileDoesNotExist("f") | IoError { io_error: <io>, filepath: "f" }
//   LockError:          LockBusy | IoError(<io>)
// where <io> is IoError::debug().
//
// Thread safety: immutable values, cheap to copy (I/O errors are shared).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/io_error.h"
#include "common/version.h"

namespace sevrik {

class OpenDirectoryError {
 public:
  enum class Kind : uint8_t { DoesNotExist, NotADirectory, FailedToCreateTempDir, IoError };

  static OpenDirectoryError does_not_exist(std::filesystem::path path);
  static OpenDirectoryError not_a_directory(std::filesystem::path path);
  static OpenDirectoryError failed_to_create_temp_dir(IoError io_error);
  static OpenDirectoryError io_error(IoError io_error, std::filesystem::path directory_path);

  Kind kind() const { return kind_; }
  const std::filesystem::path& path() const { return path_; }         // DoesNotExist, NotADirectory, IoError
  const std::optional<IoError>& io() const { return io_error_; }       // FailedToCreateTempDir, IoError

  // "Directory does not exist: '/p'." and the other texts of the directory layer.
  std::string to_string() const;
  std::string debug() const;

 private:
  Kind kind_ = Kind::DoesNotExist;
  std::filesystem::path path_;
  std::optional<IoError> io_error_;
};

class OpenReadError {
 public:
  enum class Kind : uint8_t { FileDoesNotExist, IoError, IncompatibleIndex };

  static OpenReadError file_does_not_exist(std::filesystem::path path);
  static OpenReadError io_error(IoError io_error, std::filesystem::path filepath);
  static OpenReadError incompatible_index(Incompatibility incompatibility);

  Kind kind() const { return kind_; }
  const std::filesystem::path& path() const { return path_; }
  const std::optional<IoError>& io() const { return io_error_; }
  const std::optional<Incompatibility>& incompatibility() const { return incompatibility_; }

  std::string debug() const;

 private:
  Kind kind_ = Kind::FileDoesNotExist;
  std::filesystem::path path_;
  std::optional<IoError> io_error_;
  std::optional<Incompatibility> incompatibility_;
};

class OpenWriteError {
 public:
  enum class Kind : uint8_t { FileAlreadyExists, IoError };

  static OpenWriteError file_already_exists(std::filesystem::path path);
  static OpenWriteError io_error(IoError io_error, std::filesystem::path filepath);

  Kind kind() const { return kind_; }
  const std::filesystem::path& path() const { return path_; }
  const std::optional<IoError>& io() const { return io_error_; }

  std::string debug() const;

 private:
  Kind kind_ = Kind::FileAlreadyExists;
  std::filesystem::path path_;
  std::optional<IoError> io_error_;
};

class DeleteError {
 public:
  enum class Kind : uint8_t { FileDoesNotExist, IoError };

  static DeleteError file_does_not_exist(std::filesystem::path path);
  static DeleteError io_error(IoError io_error, std::filesystem::path filepath);

  Kind kind() const { return kind_; }
  const std::filesystem::path& path() const { return path_; }
  const std::optional<IoError>& io() const { return io_error_; }

  std::string debug() const;

 private:
  Kind kind_ = Kind::FileDoesNotExist;
  std::filesystem::path path_;
  std::optional<IoError> io_error_;
};

class LockError {
 public:
  enum class Kind : uint8_t { LockBusy, IoError };

  static LockError lock_busy();
  static LockError io_error(IoError io_error);

  Kind kind() const { return kind_; }
  const std::optional<IoError>& io() const { return io_error_; }

  std::string debug() const;

 private:
  Kind kind_ = Kind::LockBusy;
  std::optional<IoError> io_error_;
};

}  // namespace sevrik
