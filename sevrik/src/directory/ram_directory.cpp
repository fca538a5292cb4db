/*
 * Keeps a whole directory in maps that every copy of the object shares through one `State`. Reads
 * and deletes act on the file map under its mutex, while a writer gathers bytes privately and
 * replaces the map entry when flushed. Locks are paths in a set: taking one inserts the path, and
 * destroying the guard erases it and wakes the waiters. Only an atomic write to the meta file
 * notifies watchers.
 */
#include "directory/ram_directory.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

namespace sevrik {

namespace fs = std::filesystem;

// Writers and lock guards hold this by shared pointer too, so it outlives the directory object
// while any of them exists.
struct RamDirectory::State {
  mutable std::mutex mutex;
  std::map<fs::path, SharedBytes> files;  // guarded by mutex
  std::set<fs::path> held_locks;          // guarded by mutex
  std::condition_variable lock_released;
  WatchCallbackList watch_router;
};

namespace {

// Collects the bytes of one file and publishes them on flush and termination.
class RamWriter final : public TerminatingWrite {
 public:
  RamWriter(std::shared_ptr<RamDirectory::State> state, fs::path path) : state_(std::move(state)), path_(std::move(path)) {}

  // Touches only the private buffer, so no lock is needed and readers see nothing of these bytes
  // until `flush`.
  IoResult<size_t> write(std::span<const uint8_t> buf) override {
    data_.insert(data_.end(), buf.begin(), buf.end());
    return buf.size();
  }
  // Publishes everything written so far, not just the bytes since the last flush, because the
  // buffer is never emptied. Writing "ab", flushing, writing "c" and flushing again stores "abc".
  // The entry is created again if the path was deleted in between.
  IoResult<void> flush() override {
    std::lock_guard lock(state_->mutex);
    state_->files[path_] = SharedBytes::copy_from(data_);
    return {};
  }
  IoResult<void> terminate_ref() override { return flush(); }

 private:
  std::shared_ptr<RamDirectory::State> state_;
  fs::path path_;
  std::vector<uint8_t> data_;
};

class RamLock final : public DirectoryLock::Guard {
 public:
  RamLock(std::shared_ptr<RamDirectory::State> state, fs::path path) : state_(std::move(state)), path_(std::move(path)) {}
  ~RamLock() override {
    {
      std::lock_guard lock(state_->mutex);
      state_->held_locks.erase(path_);
    }
    // Every waiter shares this one condition variable whatever path it wants, so waking a single
    // one could pick a thread waiting for another path. Notifying after the mutex is released lets
    // a woken thread take it at once.
    state_->lock_released.notify_all();
  }

 private:
  std::shared_ptr<RamDirectory::State> state_;
  fs::path path_;
};

}  // namespace

RamDirectory::RamDirectory() : state_(std::make_shared<State>()) {}

// Counts published contents only; bytes still buffered in a writer are not included.
uint64_t RamDirectory::total_mem_usage() const {
  std::lock_guard lock(state_->mutex);
  uint64_t total = 0;
  for (const auto& [path, bytes] : state_->files) total += bytes.size();
  return total;
}

std::unique_ptr<Directory> RamDirectory::box_clone() const { return std::make_unique<RamDirectory>(*this); }

std::expected<std::shared_ptr<const FileHandle>, OpenReadError> RamDirectory::get_file_handle(
    const fs::path& path) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->files.find(path);
  if (it == state_->files.end()) return std::unexpected(OpenReadError::file_does_not_exist(path));
  // The handle owns its own `SharedBytes` object, so a later write or delete of the path changes
  // the map entry and not this handle.
  return std::make_shared<const SharedBytes>(it->second);
}

std::expected<void, DeleteError> RamDirectory::delete_file(const fs::path& path) const {
  std::lock_guard lock(state_->mutex);
  if (state_->files.erase(path) == 0) return std::unexpected(DeleteError::file_does_not_exist(path));
  return {};
}

std::expected<bool, OpenReadError> RamDirectory::exists(const fs::path& path) const {
  std::lock_guard lock(state_->mutex);
  return state_->files.contains(path);
}

std::expected<WritePtr, OpenWriteError> RamDirectory::open_write(const fs::path& path) const {
  std::lock_guard lock(state_->mutex);
  if (state_->files.contains(path)) return std::unexpected(OpenWriteError::file_already_exists(path));
  // The empty placeholder makes the path exist before the first flush. Because the check and the
  // insertion share one lock hold, only one of two racing callers gets a writer.
  state_->files.emplace(path, SharedBytes());
  return WritePtr(std::make_unique<RamWriter>(state_, path));
}

std::expected<std::vector<uint8_t>, OpenReadError> RamDirectory::atomic_read(const fs::path& path) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->files.find(path);
  if (it == state_->files.end()) return std::unexpected(OpenReadError::file_does_not_exist(path));
  return it->second.to_vector();
}

IoResult<void> RamDirectory::atomic_write(const fs::path& path, std::span<const uint8_t> data) const {
  {
    std::lock_guard lock(state_->mutex);
    state_->files[path] = SharedBytes::copy_from(data);
  }
  // Sent after the new content is stored and the mutex released, so a callback that reads the file
  // finds this write or a later one and does not block on this call.
  if (path == META_FILEPATH) (void)state_->watch_router.broadcast();
  return {};
}

std::expected<DirectoryLock, LockError> RamDirectory::acquire_lock(const LockDefinition& def) const {
  std::unique_lock lock(state_->mutex);
  if (state_->held_locks.contains(def.filepath)) {
    if (!def.is_blocking) return std::unexpected(LockError::lock_busy());
    // The wait gives up the mutex while sleeping and holds it again on return, so no other thread
    // can take the path between the check and the insertion below.
    state_->lock_released.wait(lock, [&] { return !state_->held_locks.contains(def.filepath); });
  }
  state_->held_locks.insert(def.filepath);
  return DirectoryLock(std::make_unique<RamLock>(state_, def.filepath));
}

Result<WatchSubscription> RamDirectory::watch(WatchCallback callback) const {
  return state_->watch_router.subscribe(std::move(callback));
}

}  // namespace sevrik
