// MmapDirectory: the Directory over a real folder.
//
// - Reads: each file is mapped read-only once and the map is shared by every reader; the
//   directory remembers maps by weak reference, so a map lives exactly as long as some
//   reader holds bytes of it. Empty files are never mapped. Opening files is serialised by
//   the cache lock; reading mapped bytes takes no lock.
// - Writes: `open_write` creates the file exclusively (mode 0666 before the umask) behind
//   an 8,192-byte buffer; terminating the handle syncs the file.
// - `atomic_write` writes ".tmp" + 6 random letters or digits in the target's folder, syncs
//   it and renames it over the target; on failure the temporary file is removed and the old
//   content stays. A crash can leave the temporary file: `remove_stale_temp_files` deletes
//   the root folder's files of that exact pattern once they are kStaleTempAge old (a younger
//   one may belong to a write in progress in another process).
// - Locks: `flock` on the lock file (created on first use, never removed). A flock belongs
//   to the open file, so a second handle in the same process is refused as another process
//   would be.
// - `watch`: a FileWatcher on <root>/meta.json, started by the first subscription.
//
// Errors carry the path relative to the folder, except the open and map failures of
// `get_file_handle`, which carry the full path. Debug form: MmapDirectory("<root>").
//
// Thread safety: all operations may be called from any thread; copies share state.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "directory/directory.h"

namespace sevrik {

struct CacheCounters {
  uint64_t hit = 0;
  uint64_t miss = 0;
  bool operator==(const CacheCounters&) const = default;
};

struct CacheInfo {
  CacheCounters counters;
  // Full paths of the files whose maps are still alive.
  std::vector<std::filesystem::path> mmapped;
};

class MmapDirectory final : public Directory {
 public:
  // Opens an existing folder. Errors (each with `path` as given):
  //   DoesNotExist   the path's status cannot be read
  //   IoError        the path cannot be canonicalised
  //   NotADirectory  the path is not a folder
  static std::expected<MmapDirectory, OpenDirectoryError> open(const std::filesystem::path& path);
  // The same, with a madvise(2) advice applied to every new map (a failure to apply it is
  // ignored).
  static std::expected<MmapDirectory, OpenDirectoryError> open_with_madvice(const std::filesystem::path& path,
                                                                            int advice);
  // A directory over a new temporary folder that is removed with the last copy.
  // Fails with FailedToCreateTempDir.
  static std::expected<MmapDirectory, OpenDirectoryError> create_from_tempdir();

  const std::filesystem::path& root() const;
  // Cache counters and the files currently mapped.
  CacheInfo get_cache_info() const;

  std::unique_ptr<Directory> box_clone() const override;
  std::string debug() const override;
  std::expected<std::shared_ptr<const FileHandle>, OpenReadError> get_file_handle(
      const std::filesystem::path& path) const override;
  std::expected<void, DeleteError> delete_file(const std::filesystem::path& path) const override;
  std::expected<bool, OpenReadError> exists(const std::filesystem::path& path) const override;
  std::expected<WritePtr, OpenWriteError> open_write(const std::filesystem::path& path) const override;
  std::expected<std::vector<uint8_t>, OpenReadError> atomic_read(const std::filesystem::path& path) const override;
  IoResult<void> atomic_write(const std::filesystem::path& path, std::span<const uint8_t> data) const override;
  IoResult<void> sync_directory() const override;
  std::expected<DirectoryLock, LockError> acquire_lock(const LockDefinition& lock) const override;
  Result<WatchSubscription> watch(WatchCallback callback) const override;
  void remove_stale_temp_files() const override;

  // How old a temporary file of `atomic_write` must be to count as left by a crash.
  static constexpr std::chrono::minutes kStaleTempAge{10};

  struct Inner;

 private:
  explicit MmapDirectory(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
  static MmapDirectory create(std::filesystem::path root, std::optional<std::filesystem::path> temp_dir,
                              std::optional<int> advice);

  std::shared_ptr<Inner> inner_;
};

// Syncs an open file or folder to stable storage, retrying while interrupted.
IoResult<void> full_sync(int fd);

}  // namespace sevrik
