// RamDirectory: a Directory held entirely in memory, for tests.
//
// Files are byte vectors; a written file becomes visible to readers when its handle is
// flushed or terminated. `atomic_write` of "meta.json" broadcasts to the `watch`
// subscribers (without waiting for them). Locks exclude other handles of the same
// RamDirectory; the blocking one waits. `sync_directory` does nothing. Nothing survives
// the last copy.
//
// Debug form: RamDirectory.
//
// Thread safety: all operations may be called from any thread; copies share state.
#pragma once

#include <memory>

#include "directory/directory.h"

namespace sevrik {

class RamDirectory final : public Directory {
 public:
  RamDirectory();

  // The number of bytes held over all files.
  uint64_t total_mem_usage() const;

  std::unique_ptr<Directory> box_clone() const override;
  std::string debug() const override { return "RamDirectory"; }
  std::expected<std::shared_ptr<const FileHandle>, OpenReadError> get_file_handle(
      const std::filesystem::path& path) const override;
  std::expected<void, DeleteError> delete_file(const std::filesystem::path& path) const override;
  std::expected<bool, OpenReadError> exists(const std::filesystem::path& path) const override;
  std::expected<WritePtr, OpenWriteError> open_write(const std::filesystem::path& path) const override;
  std::expected<std::vector<uint8_t>, OpenReadError> atomic_read(const std::filesystem::path& path) const override;
  IoResult<void> atomic_write(const std::filesystem::path& path, std::span<const uint8_t> data) const override;
  IoResult<void> sync_directory() const override { return {}; }
  std::expected<DirectoryLock, LockError> acquire_lock(const LockDefinition& lock) const override;
  Result<WatchSubscription> watch(WatchCallback callback) const override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace sevrik
