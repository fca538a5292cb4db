// FaultyDirectory: an in-memory Directory for reliability tests. It can
//
// - fail chosen operations: the Nth operation of a kind once, or from the Nth on, every
//   operation of a kind on one path, or each operation with a probability drawn from a
//   seeded generator (the seed is printed to standard error when random faults are switched
//   on, so a failing run can be repeated);
// - cap the space: a write that would take the files beyond the capacity fails with
//   "No space left on device";
// - simulate a crash: `crash` forgets every file content not synced by terminating its
//   write handle, and every name change (create, rename, delete) not synced by
//   `sync_directory`, as a power loss would.
//
// An atomic write is modelled as a synced temporary file renamed over the target, so its
// content is durable at once and its name after the next `sync_directory`. An injected
// failure changes nothing. Locks and `watch` behave as in RamDirectory.
//
// Thread safety: all operations may be called from any thread; copies share state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "directory/directory.h"

namespace sevrik {

class FaultyDirectory final : public Directory {
 public:
  enum class Op : uint8_t { OpenWrite, Write, FileSync, AtomicWrite, Delete, SyncDirectory, Read };

  FaultyDirectory();

  // The `nth` (counted from 1) operation of kind `op` from now on fails; with
  // `from_then_on`, every later one fails too.
  void fail_nth(Op op, uint64_t nth, bool from_then_on = false);
  // Every later operation of kind `op` on `path` fails (writes and file syncs: of the file
  // opened as `path`).
  void fail_on(Op op, const std::filesystem::path& path);
  // Every operation fails with `probability`, drawn from a generator seeded with `seed`.
  void fail_randomly(double probability, uint64_t seed);
  // Removes every injected fault.
  void clear_faults();
  // Caps the total bytes of all files (none by default).
  void set_capacity(std::optional<uint64_t> bytes);
  // Forgets what was not synced.
  void crash();
  // How many operations of kind `op` were attempted.
  uint64_t count(Op op) const;

  std::unique_ptr<Directory> box_clone() const override;
  std::string debug() const override { return "FaultyDirectory"; }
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

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace sevrik
