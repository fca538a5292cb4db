// ManagedDirectory: the Directory the index uses. It wraps another directory and
//
// - records every file it creates (through `open_write` or `atomic_write`) in
//   `.managed.json`, except names beginning with "." (lock files, `.managed.json` itself);
// - appends the footer of footer.h to every file written with `open_write`, and strips and
//   checks it on every `open_read` (index formats 4 to 6 are readable);
// - deletes, in `garbage_collect`, every managed file the caller no longer lists as living.
//
// `.managed.json` (written with the wrapped directory's atomic write, no footer):
//
//   managed := "[" ( path ( "," path )* )? "]" "\n"      path: a JSON string
//
//   ["meta.json","5c1f0e....idx"]\n          an empty set is written []\n
//
// Paths are listed in byte order.
//
// Lock order: the managed-paths lock first, then META_LOCK. Garbage collection takes the
// managed-paths lock for reading and META_LOCK while it chooses what to delete, releases
// both, deletes, then retakes the managed-paths lock for writing to update the file.
//
// Thread safety: all operations may be called from any thread; copies share the set of
// managed paths.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "directory/directory.h"

namespace sevrik {

struct GarbageCollectionResult {
  std::vector<std::filesystem::path> deleted_files;
  std::vector<std::filesystem::path> failed_to_delete_files;
};

class ManagedDirectory final : public Directory {
 public:
  // Reads `.managed.json` from `directory` (a missing file is an empty set); nothing in the
  // folder is listed, changed or removed, so wrapping is as cheap for a one-shot reader as
  // for a writer. Errors:
  // DataCorruption on ".managed.json" ("Managed file cannot be deserialized: <error>. ")
  // when it is not a JSON array of strings; the directory's read error otherwise.
  static Result<ManagedDirectory> wrap(std::unique_ptr<Directory> directory);

  ManagedDirectory(const ManagedDirectory& other);
  ManagedDirectory& operator=(const ManagedDirectory& other);
  ManagedDirectory(ManagedDirectory&&) noexcept = default;
  ManagedDirectory& operator=(ManagedDirectory&&) noexcept = default;

  // Records `path` as managed and rewrites `.managed.json` when it is new; the first
  // registration also syncs the folder. Dotted names are ignored. Returns the I/O error of
  // writing or syncing (the path then stays recorded in memory).
  IoResult<void> register_file_as_managed(const std::filesystem::path& path) const;

  // Deletes every managed file not in `living_files()`, which is called under META_LOCK.
  // A file already gone counts as deleted; other failed deletions are listed and stay
  // managed. Errors: LockFailure when META_LOCK cannot be taken; IoError when syncing or
  // saving `.managed.json` fails (the in-memory set is already updated then).
  Result<GarbageCollectionResult> garbage_collect(
      const std::function<std::set<std::filesystem::path>()>& living_files) const;

  // The managed paths, in byte order.
  std::set<std::filesystem::path> list_managed_files() const;

  // The wrapped directory.
  const Directory& inner() const { return *directory_; }

  std::unique_ptr<Directory> box_clone() const override;
  std::string debug() const override;
  std::expected<std::shared_ptr<const FileHandle>, OpenReadError> get_file_handle(
      const std::filesystem::path& path) const override;
  std::expected<FileSlice, OpenReadError> open_read(const std::filesystem::path& path) const override;
  std::expected<void, DeleteError> delete_file(const std::filesystem::path& path) const override;
  std::expected<bool, OpenReadError> exists(const std::filesystem::path& path) const override;
  std::expected<WritePtr, OpenWriteError> open_write(const std::filesystem::path& path) const override;
  std::expected<std::vector<uint8_t>, OpenReadError> atomic_read(const std::filesystem::path& path) const override;
  IoResult<void> atomic_write(const std::filesystem::path& path, std::span<const uint8_t> data) const override;
  IoResult<void> sync_directory() const override;
  std::expected<DirectoryLock, LockError> acquire_lock(const LockDefinition& lock) const override;
  Result<WatchSubscription> watch(WatchCallback callback) const override;
  // Forwarded to the wrapped directory.
  void remove_stale_temp_files() const override;

 private:
  struct MetaInformation {
    mutable std::shared_mutex mutex;
    std::set<std::string> managed_paths;  // guarded by mutex
  };
  ManagedDirectory(std::unique_ptr<Directory> directory, std::shared_ptr<MetaInformation> meta)
      : directory_(std::move(directory)), meta_(std::move(meta)) {}
  // Writes the set to `.managed.json`; the caller holds meta_->mutex.
  IoResult<void> save_managed_paths() const;

  std::unique_ptr<Directory> directory_;
  std::shared_ptr<MetaInformation> meta_;
};

}  // namespace sevrik
