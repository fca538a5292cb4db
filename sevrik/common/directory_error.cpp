/*
 * Builds and renders the error values for opening directories, reading, writing and deleting
 * files, and taking locks. The factories start from a default value, set the kind and fill only
 * the fields which that kind uses. The renderers choose by kind and dereference the optional
 * fields without a check, so kind and fields must be set together. The I/O errors that carry a
 * path share one formatter, which keeps their debug forms alike.
 */
#include "common/directory_error.h"

#include "common/debug_format.h"

namespace sevrik {

namespace {
// The field name is a parameter because directories use "directory_path" and files "filepath". An
// absent I/O error prints as None; for a read of "f" the result is IoError { io_error: ...,
// filepath: "f" }.
std::string io_fields(const std::optional<IoError>& io, const char* path_field, const std::filesystem::path& path) {
  return "IoError { io_error: " + (io ? io->debug() : std::string("None")) + ", " + path_field + ": " +
         debug_path(path) + " }";
}
}  // namespace

// --- OpenDirectoryError ---

OpenDirectoryError OpenDirectoryError::does_not_exist(std::filesystem::path path) {
  OpenDirectoryError e;
  e.kind_ = Kind::DoesNotExist;
  e.path_ = std::move(path);
  return e;
}

OpenDirectoryError OpenDirectoryError::not_a_directory(std::filesystem::path path) {
  OpenDirectoryError e;
  e.kind_ = Kind::NotADirectory;
  e.path_ = std::move(path);
  return e;
}

// No path is stored for this kind, so path() is empty and neither renderer prints one.
OpenDirectoryError OpenDirectoryError::failed_to_create_temp_dir(IoError io_error) {
  OpenDirectoryError e;
  e.kind_ = Kind::FailedToCreateTempDir;
  e.io_error_ = std::move(io_error);
  return e;
}

OpenDirectoryError OpenDirectoryError::io_error(IoError io_error, std::filesystem::path directory_path) {
  OpenDirectoryError e;
  e.kind_ = Kind::IoError;
  e.io_error_ = std::move(io_error);
  e.path_ = std::move(directory_path);
  return e;
}

std::string OpenDirectoryError::to_string() const {
  switch (kind_) {
    // The native path goes between single quotes without escaping, unlike in debug(), which
    // escapes quotes and control characters.
    case Kind::DoesNotExist: return "Directory does not exist: '" + path_.native() + "'.";
    case Kind::NotADirectory: return "Path exists but is not a directory: '" + path_.native() + "'.";
    case Kind::FailedToCreateTempDir:
      return "Failed to create a temporary directory: '" + io_error_->to_string() + "'.";
    case Kind::IoError:
      // This case embeds debug forms in the display text. debug_path brings its own double quotes,
      // so the path /p appears as '"/p"'.
      return "IoError '" + io_error_->debug() + "' while create directory in: '" + debug_path(path_) + "'.";
  }
  return {};
}

std::string OpenDirectoryError::debug() const {
  switch (kind_) {
    case Kind::DoesNotExist: return "DoesNotExist(" + debug_path(path_) + ")";
    case Kind::NotADirectory: return "NotADirectory(" + debug_path(path_) + ")";
    case Kind::FailedToCreateTempDir: return "FailedToCreateTempDir(" + io_error_->debug() + ")";
    case Kind::IoError: return io_fields(io_error_, "directory_path", path_);
  }
  return {};
}

// --- OpenReadError ---

OpenReadError OpenReadError::file_does_not_exist(std::filesystem::path path) {
  OpenReadError e;
  e.kind_ = Kind::FileDoesNotExist;
  e.path_ = std::move(path);
  return e;
}

OpenReadError OpenReadError::io_error(IoError io_error, std::filesystem::path filepath) {
  OpenReadError e;
  e.kind_ = Kind::IoError;
  e.io_error_ = std::move(io_error);
  e.path_ = std::move(filepath);
  return e;
}

// Stores neither a path nor an I/O error. The SevrikError constructor taking an OpenReadError
// looks for this kind and dereferences the incompatibility, so it must be set here.
OpenReadError OpenReadError::incompatible_index(Incompatibility incompatibility) {
  OpenReadError e;
  e.kind_ = Kind::IncompatibleIndex;
  e.incompatibility_ = std::move(incompatibility);
  return e;
}

std::string OpenReadError::debug() const {
  switch (kind_) {
    case Kind::FileDoesNotExist: return "FileDoesNotExist(" + debug_path(path_) + ")";
    case Kind::IoError: return io_fields(io_error_, "filepath", path_);
    // The incompatibility is embedded as its display text, without quotes or escaping.
    case Kind::IncompatibleIndex: return "IncompatibleIndex(" + incompatibility_->to_string() + ")";
  }
  return {};
}

// --- OpenWriteError ---

OpenWriteError OpenWriteError::file_already_exists(std::filesystem::path path) {
  OpenWriteError e;
  e.kind_ = Kind::FileAlreadyExists;
  e.path_ = std::move(path);
  return e;
}

OpenWriteError OpenWriteError::io_error(IoError io_error, std::filesystem::path filepath) {
  OpenWriteError e;
  e.kind_ = Kind::IoError;
  e.io_error_ = std::move(io_error);
  e.path_ = std::move(filepath);
  return e;
}

std::string OpenWriteError::debug() const {
  if (kind_ == Kind::FileAlreadyExists) return "FileAlreadyExists(" + debug_path(path_) + ")";
  // Any kind other than FileAlreadyExists is rendered as an I/O error, so a new kind needs its own
  // branch before this line.
  return io_fields(io_error_, "filepath", path_);
}

// --- DeleteError ---

DeleteError DeleteError::file_does_not_exist(std::filesystem::path path) {
  DeleteError e;
  e.kind_ = Kind::FileDoesNotExist;
  e.path_ = std::move(path);
  return e;
}

// Moving the arguments into the fields avoids a second copy; the caller's own objects are
// untouched unless it moved them in.
DeleteError DeleteError::io_error(IoError io_error, std::filesystem::path filepath) {
  DeleteError e;
  e.kind_ = Kind::IoError;
  e.io_error_ = std::move(io_error);
  e.path_ = std::move(filepath);
  return e;
}

std::string DeleteError::debug() const {
  if (kind_ == Kind::FileDoesNotExist) return "FileDoesNotExist(" + debug_path(path_) + ")";
  return io_fields(io_error_, "filepath", path_);
}

// --- LockError ---

LockError LockError::lock_busy() { return LockError(); }

// The default kind is LockBusy, which lock_busy() relies on, so the kind has to be changed here
// along with storing the error.
LockError LockError::io_error(IoError io_error) {
  LockError e;
  e.kind_ = Kind::IoError;
  e.io_error_ = std::move(io_error);
  return e;
}

std::string LockError::debug() const {
  if (kind_ == Kind::LockBusy) return "LockBusy";
  // A lock error holds no path, so the I/O error stands alone in parentheses instead of going
  // through io_fields.
  return "IoError(" + io_error_->debug() + ")";
}

}  // namespace sevrik
