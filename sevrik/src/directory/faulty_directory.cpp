/*
 * Keeps a whole directory in memory in two versions, the current one and the one a power loss
 * would leave, and injects errors on request. Handles, writers and lock guards share one State
 * behind a mutex. An operation that can be made to fail first passes through State::attempt, which
 * counts it and decides its fate before anything is changed. Terminating a writer makes content
 * durable, syncing the directory makes names durable, and a crash falls back to what both have
 * saved.
 */
#include "directory/faulty_directory.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <vector>

namespace sevrik {

namespace fs = std::filesystem;

namespace {

// Op values index State::counts, so this must equal the number of enumerators. A new Op needs a
// larger count here and a case in op_name.
constexpr size_t kOpCount = 7;

const char* op_name(FaultyDirectory::Op op) {
  switch (op) {
    case FaultyDirectory::Op::OpenWrite: return "open_write";
    case FaultyDirectory::Op::Write: return "write";
    case FaultyDirectory::Op::FileSync: return "file sync";
    case FaultyDirectory::Op::AtomicWrite: return "atomic_write";
    case FaultyDirectory::Op::Delete: return "delete";
    case FaultyDirectory::Op::SyncDirectory: return "sync_directory";
    case FaultyDirectory::Op::Read: return "read";
  }
  return "operation";
}

// One file: what readers see, and what survives a crash.
struct File {
  // Terminating the writer copies data into durable, and a crash copies durable back. A file that
  // was never terminated therefore comes back empty if its name survived.
  std::vector<uint8_t> data;
  std::vector<uint8_t> durable;
};

}  // namespace

struct FaultyDirectory::State {
  struct Fault {
    Op op;
    // Unused when path is set.
    uint64_t nth;  // absolute count at which the fault starts
    bool from_then_on;
    std::optional<fs::path> path;  // when set: every operation on this path fails
  };

  mutable std::mutex mutex;
  // Guarded by mutex:
  std::map<fs::path, std::shared_ptr<File>> names;          // the names as seen now
  // Points to the same File objects as names, so content synced later shows through both maps. A
  // file deleted since the last folder sync is still held here, which is how a crash brings it
  // back.
  std::map<fs::path, std::shared_ptr<File>> durable_names;  // the names as of the last folder sync
  std::vector<Fault> faults;
  uint64_t counts[kOpCount] = {};
  double probability = 0;
  std::mt19937_64 rng;
  std::optional<uint64_t> capacity;
  std::set<fs::path> held_locks;

  // Shared by waiters for different lock files, so each one rechecks its own path on waking.
  std::condition_variable lock_released;
  WatchCallbackList watch_router;

  // Counts an attempt of `op` (on `path`, when it has one) and returns the injected error,
  // if any. Caller holds mutex.
  std::optional<IoError> attempt(Op op, const fs::path* path = nullptr) {
    // Counts start at 1 and include attempts that go on to fail, whether by injection or for
    // another reason such as a full disk.
    const uint64_t n = ++counts[static_cast<size_t>(op)];
    bool failing = false;
    for (const auto& f : faults) {
      if (f.op != op) continue;
      // A path fault ignores the count, and it can't match an operation attempted without a path,
      // such as sync_directory. Otherwise, with nth 5, the fifth attempt fails, and the sixth too
      // only if from_then_on is set.
      if (f.path ? path != nullptr && *path == *f.path : (f.from_then_on ? n >= f.nth : n == f.nth)) failing = true;
    }
    // A number is drawn only when no listed fault matched and random faults are on. Repeating a
    // run from its seed thus also needs the same order of attempts and the same listed faults.
    if (!failing && probability > 0 && std::uniform_real_distribution<double>(0, 1)(rng) < probability) failing = true;
    if (!failing) return std::nullopt;
    return IoError(IoErrorKind::Other, std::string("injected fault: ") + op_name(op) + " #" + std::to_string(n));
  }

  // Sums current contents, synced or not, and counts each File once even if several names led to
  // it. Caller holds mutex.
  uint64_t used() const {
    std::set<const File*> seen;
    uint64_t total = 0;
    for (const auto& [name, file] : names) {
      if (seen.insert(file.get()).second) total += file->data.size();
    }
    return total;
  }
};

namespace {

class FaultyWriter final : public TerminatingWrite {
 public:
  FaultyWriter(std::shared_ptr<FaultyDirectory::State> state, std::shared_ptr<File> file, fs::path path)
      : state_(std::move(state)), file_(std::move(file)), path_(std::move(path)) {}

  IoResult<size_t> write(std::span<const uint8_t> buf) override {
    std::lock_guard lock(state_->mutex);
    if (auto e = state_->attempt(FaultyDirectory::Op::Write, &path_)) return std::unexpected(*e);
    // A write that doesn't fit is refused whole, with no partial append: with capacity 10 and 8
    // bytes used, 2 more bytes fit and 3 fail.
    if (state_->capacity && state_->used() + buf.size() > *state_->capacity) {
      return std::unexpected(IoError::from_errno(ENOSPC));
    }
    file_->data.insert(file_->data.end(), buf.begin(), buf.end());
    return buf.size();
  }
  // Written bytes are already visible to readers, and flushing doesn't make them durable; only
  // terminate_ref does.
  IoResult<void> flush() override { return {}; }
  IoResult<void> terminate_ref() override {
    std::lock_guard lock(state_->mutex);
    if (auto e = state_->attempt(FaultyDirectory::Op::FileSync, &path_)) return std::unexpected(*e);
    file_->durable = file_->data;
    return {};
  }

 private:
  std::shared_ptr<FaultyDirectory::State> state_;
  std::shared_ptr<File> file_;
  fs::path path_;
};

class FaultyLock final : public DirectoryLock::Guard {
 public:
  FaultyLock(std::shared_ptr<FaultyDirectory::State> state, fs::path path)
      : state_(std::move(state)), path_(std::move(path)) {}
  // The mutex is released before the waiters are woken, so they can take it at once. All are woken
  // because the one waiting for this path can't be singled out.
  ~FaultyLock() override {
    {
      std::lock_guard lock(state_->mutex);
      state_->held_locks.erase(path_);
    }
    state_->lock_released.notify_all();
  }

 private:
  std::shared_ptr<FaultyDirectory::State> state_;
  fs::path path_;
};

}  // namespace

FaultyDirectory::FaultyDirectory() : state_(std::make_shared<State>()) {}

void FaultyDirectory::fail_nth(Op op, uint64_t nth, bool from_then_on) {
  std::lock_guard lock(state_->mutex);
  // nth is relative to the attempts so far: after 3 writes, nth 2 is stored as 5 and hits the
  // fifth write.
  state_->faults.push_back({op, state_->counts[static_cast<size_t>(op)] + nth, from_then_on, std::nullopt});
}

void FaultyDirectory::fail_on(Op op, const fs::path& path) {
  std::lock_guard lock(state_->mutex);
  state_->faults.push_back({op, 0, true, path});
}

void FaultyDirectory::fail_randomly(double probability, uint64_t seed) {
  std::fprintf(stderr, "FaultyDirectory: random faults with probability %g, seed %llu\n", probability,
               static_cast<unsigned long long>(seed));
  std::lock_guard lock(state_->mutex);
  state_->probability = probability;
  state_->rng.seed(seed);
}

// Leaves the counters and the capacity as they are.
void FaultyDirectory::clear_faults() {
  std::lock_guard lock(state_->mutex);
  state_->faults.clear();
  state_->probability = 0;
}

void FaultyDirectory::set_capacity(std::optional<uint64_t> bytes) {
  std::lock_guard lock(state_->mutex);
  state_->capacity = bytes;
}

// Names go back first, then contents, so files unknown to the last folder sync vanish and the
// others lose their unsynced bytes. Counters, faults and held locks stay.
void FaultyDirectory::crash() {
  std::lock_guard lock(state_->mutex);
  state_->names = state_->durable_names;
  for (auto& [name, file] : state_->names) file->data = file->durable;
}

uint64_t FaultyDirectory::count(Op op) const {
  std::lock_guard lock(state_->mutex);
  return state_->counts[static_cast<size_t>(op)];
}

// Copying the object copies only the pointer to State, so a clone sees the same files, faults,
// counters and locks.
std::unique_ptr<Directory> FaultyDirectory::box_clone() const { return std::make_unique<FaultyDirectory>(*this); }

std::expected<std::shared_ptr<const FileHandle>, OpenReadError> FaultyDirectory::get_file_handle(
    const fs::path& path) const {
  std::lock_guard lock(state_->mutex);
  if (auto e = state_->attempt(Op::Read, &path)) return std::unexpected(OpenReadError::io_error(*e, path));
  auto it = state_->names.find(path);
  if (it == state_->names.end()) return std::unexpected(OpenReadError::file_does_not_exist(path));
  // Serves data rather than durable, so readers also see bytes not yet synced.
  return std::make_shared<const SharedBytes>(SharedBytes::copy_from(it->second->data));
}

std::expected<void, DeleteError> FaultyDirectory::delete_file(const fs::path& path) const {
  std::lock_guard lock(state_->mutex);
  if (auto e = state_->attempt(Op::Delete, &path)) return std::unexpected(DeleteError::io_error(*e, path));
  if (state_->names.erase(path) == 0) return std::unexpected(DeleteError::file_does_not_exist(path));
  return {};
}

std::expected<bool, OpenReadError> FaultyDirectory::exists(const fs::path& path) const {
  std::lock_guard lock(state_->mutex);
  // Not counted as a Read, and no fault can make it fail.
  return state_->names.contains(path);
}

std::expected<WritePtr, OpenWriteError> FaultyDirectory::open_write(const fs::path& path) const {
  std::lock_guard lock(state_->mutex);
  if (auto e = state_->attempt(Op::OpenWrite, &path)) return std::unexpected(OpenWriteError::io_error(*e, path));
  if (state_->names.contains(path)) return std::unexpected(OpenWriteError::file_already_exists(path));
  auto file = std::make_shared<File>();
  // The name is visible at once, but survives a crash only after sync_directory.
  state_->names.emplace(path, file);
  return WritePtr(std::make_unique<FaultyWriter>(state_, std::move(file), path));
}

std::expected<std::vector<uint8_t>, OpenReadError> FaultyDirectory::atomic_read(const fs::path& path) const {
  std::lock_guard lock(state_->mutex);
  if (auto e = state_->attempt(Op::Read, &path)) return std::unexpected(OpenReadError::io_error(*e, path));
  auto it = state_->names.find(path);
  if (it == state_->names.end()) return std::unexpected(OpenReadError::file_does_not_exist(path));
  return it->second->data;
}

IoResult<void> FaultyDirectory::atomic_write(const fs::path& path, std::span<const uint8_t> data) const {
  {
    std::lock_guard lock(state_->mutex);
    if (auto e = state_->attempt(Op::AtomicWrite, &path)) return std::unexpected(*e);
    uint64_t replaced = 0;
    if (auto it = state_->names.find(path); it != state_->names.end()) replaced = it->second->data.size();
    // The replaced content is credited back, as its space is freed: with capacity 10, 8 bytes used
    // and 5 of them replaced, 6 new bytes give 8 - 5 + 6 = 9 and fit.
    if (state_->capacity && state_->used() - replaced + data.size() > *state_->capacity) {
      return std::unexpected(IoError::from_errno(ENOSPC));
    }
    // A new File is made instead of changing the old one. durable_names may still point to the old
    // one, so a crash before the next folder sync restores the earlier content.
    auto file = std::make_shared<File>();
    file->data.assign(data.begin(), data.end());
    file->durable = file->data;
    state_->names[path] = std::move(file);
  }
  // Runs after the mutex is released, so a callback that reads this directory can lock it. The
  // result of the broadcast doesn't affect the write.
  if (path == META_FILEPATH) (void)state_->watch_router.broadcast();
  return {};
}

IoResult<void> FaultyDirectory::sync_directory() const {
  std::lock_guard lock(state_->mutex);
  if (auto e = state_->attempt(Op::SyncDirectory)) return std::unexpected(*e);
  state_->durable_names = state_->names;
  return {};
}

std::expected<DirectoryLock, LockError> FaultyDirectory::acquire_lock(const LockDefinition& def) const {
  std::unique_lock lock(state_->mutex);
  if (state_->held_locks.contains(def.filepath)) {
    if (!def.is_blocking) return std::unexpected(LockError::lock_busy());
    // Waiting gives up the mutex, without which the holder's guard could not remove its entry.
    state_->lock_released.wait(lock, [&] { return !state_->held_locks.contains(def.filepath); });
  }
  state_->held_locks.insert(def.filepath);
  return DirectoryLock(std::make_unique<FaultyLock>(state_, def.filepath));
}

Result<WatchSubscription> FaultyDirectory::watch(WatchCallback callback) const {
  return state_->watch_router.subscribe(std::move(callback));
}

}  // namespace sevrik
