// Directory: the interface through which the engine reaches the files of one index. Every
// read, write, delete, lock and change notification of the engine goes through it, so an
// index can live in a real folder (MmapDirectory), in memory (RamDirectory, for tests) or
// behind the managed wrapper that records and footers files (ManagedDirectory).
//
// Paths handed to a directory are relative to its folder. Results: each operation returns
// its value or the directory error type named beside it (common/directory_error.h); none
// throws.
//
// Locks: `acquire_lock` takes an advisory whole-file lock on a lock file of the folder.
// The engine defines two:
//   INDEX_WRITER_LOCK  ".sevrik-writer.lock"  fails at once when held (one writer per index)
//   META_LOCK          ".sevrik-meta.lock"    waits (readers opening a commit, garbage collection)
// Two handles in one process exclude each other as two processes do. The lock is held while
// the returned DirectoryLock lives.
//
// Thread safety: a directory may be used from many threads at once; `box_clone` gives a
// new handle sharing the same state.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/directory_error.h"
#include "common/error.h"
#include "common/file_handle.h"
#include "common/file_slice.h"
#include "common/io_error.h"
#include "directory/buf_writer.h"
#include "directory/watch_callback.h"

namespace sevrik {

// A lock file and whether taking it waits for the holder.
struct LockDefinition {
  std::filesystem::path filepath;
  bool is_blocking = false;
};

inline const LockDefinition INDEX_WRITER_LOCK{".sevrik-writer.lock", false};
inline const LockDefinition META_LOCK{".sevrik-meta.lock", true};

inline const std::filesystem::path META_FILEPATH{"meta.json"};
inline const std::filesystem::path MANAGED_FILEPATH{".managed.json"};

// An owned, type-erased lock guard: the lock is released when it is destroyed.
class DirectoryLock {
 public:
  class Guard {
   public:
    virtual ~Guard() = default;
  };

  DirectoryLock() = default;
  explicit DirectoryLock(std::unique_ptr<Guard> guard) : guard_(std::move(guard)) {}
  DirectoryLock(DirectoryLock&&) noexcept = default;
  DirectoryLock& operator=(DirectoryLock&&) noexcept = default;

  // Releases the lock now.
  void release() { guard_.reset(); }
  bool holds() const { return guard_ != nullptr; }

 private:
  std::unique_ptr<Guard> guard_;
};

class Directory {
 public:
  virtual ~Directory() = default;

  // A new handle sharing this directory's state.
  virtual std::unique_ptr<Directory> box_clone() const = 0;
  virtual std::string debug() const = 0;

  // A shared handle on the whole file.
  virtual std::expected<std::shared_ptr<const FileHandle>, OpenReadError> get_file_handle(
      const std::filesystem::path& path) const = 0;
  // The whole file as a slice. Default: a FileSlice over `get_file_handle`.
  virtual std::expected<FileSlice, OpenReadError> open_read(const std::filesystem::path& path) const;
  // Removes the file. Readers still holding its bytes keep them.
  virtual std::expected<void, DeleteError> delete_file(const std::filesystem::path& path) const = 0;
  virtual std::expected<bool, OpenReadError> exists(const std::filesystem::path& path) const = 0;
  // Creates the file (it must not exist) and returns its buffered write handle. The data is
  // durable once the handle is terminated.
  virtual std::expected<WritePtr, OpenWriteError> open_write(const std::filesystem::path& path) const = 0;
  // The whole content of a small file written with `atomic_write`.
  virtual std::expected<std::vector<uint8_t>, OpenReadError> atomic_read(const std::filesystem::path& path) const = 0;
  // Replaces the file's content in one step: readers see the old or the new content, never a
  // mix. The rename itself is made durable by a later `sync_directory`.
  virtual IoResult<void> atomic_write(const std::filesystem::path& path, std::span<const uint8_t> data) const = 0;
  // Makes the folder's entries (created, renamed, deleted files) durable.
  virtual IoResult<void> sync_directory() const = 0;
  virtual std::expected<DirectoryLock, LockError> acquire_lock(const LockDefinition& lock) const = 0;
  // Calls `callback` after each change of `meta.json` while the subscription lives.
  virtual Result<WatchSubscription> watch(WatchCallback callback) const = 0;
  // Removes what an `atomic_write` cut short by a crash left behind. Failures are logged,
  // never returned. Default: nothing (a directory that cannot leave such files).
  virtual void remove_stale_temp_files() const {}
};

}  // namespace sevrik
