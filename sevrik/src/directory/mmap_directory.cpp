/*
 * Stores index files in a folder, reading them through shared read-only memory maps and writing
 * them with plain system calls. State lives in Inner: the root, the cache of maps, the counters
 * and the watcher. The cache holds weak references, so a map lasts as long as some reader keeps
 * its bytes and is reused by others meanwhile. Streamed files are created exclusively and synced
 * on termination; atomic writes go through a temporary file and a rename. Locks use flock on a
 * file in the folder. Making new names durable needs a separate call to sync_directory.
 */
#include "directory/mmap_directory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <random>
#include <shared_mutex>

#include "common/canonical_path.h"
#include "common/debug_format.h"
#include "common/log.h"
#include "directory/file_watcher.h"

namespace sevrik {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "sevrik::directory::mmap_directory";

void log_debug(std::string_view what, const fs::path& path) {
  // The level is tested first so that no message is built when debug logging is off.
  if (log::enabled(log::Level::Debug, kTarget)) {
    log::write(log::Level::Debug, kTarget, std::string(what) + debug_path(path));
  }
}

// One read-only map of a whole file; unmapped with its last owner.
struct MmapArc {
  void* addr = nullptr;
  size_t len = 0;
  MmapArc(void* a, size_t l) : addr(a), len(l) {}
  // Copying is disabled because two owners would unmap the same range twice.
  MmapArc(const MmapArc&) = delete;
  MmapArc& operator=(const MmapArc&) = delete;
  ~MmapArc() { ::munmap(addr, len); }
};

// Closes a file descriptor when it goes out of scope unless released.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Leaves -1 behind, which the destructor skips, so the new owner alone closes the descriptor.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The file writer behind `open_write`: `flush` does nothing, `terminate_ref` syncs.
class SafeFileWriter final : public TerminatingWrite {
 public:
  explicit SafeFileWriter(int fd) : fd_(fd) {}
  ~SafeFileWriter() override { ::close(fd_); }

  IoResult<size_t> write(std::span<const uint8_t> buf) override {
    for (;;) {
      ssize_t n = ::write(fd_, buf.data(), buf.size());
      if (n >= 0) return static_cast<size_t>(n);
      // A write interrupted by a signal before it moved any data is simply repeated. A short count
      // goes back to the caller, who must send the rest.
      if (errno != EINTR) return std::unexpected(IoError::last_os_error());
    }
  }
  IoResult<void> flush() override { return {}; }
  // The descriptor stays open after the sync and is closed by the destructor.
  IoResult<void> terminate_ref() override { return full_sync(fd_); }

 private:
  int fd_;
};

// The guard inside a DirectoryLock: closing the file ends the flock.
class ReleaseLockFile final : public DirectoryLock::Guard {
 public:
  ReleaseLockFile(fs::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~ReleaseLockFile() override {
    log_debug("Releasing lock ", path_);
    ::close(fd_);
  }

 private:
  // Kept only for the log message; the lock itself belongs to the descriptor.
  fs::path path_;
  int fd_;
};

// The temporary file of an atomic write: kTempPrefix and kTempSuffixLen letters or digits.
constexpr std::string_view kTempPrefix = ".tmp";
constexpr size_t kTempSuffixLen = 6;

std::string random_temp_name() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // One generator per thread needs no locking and is seeded once, not on each call.
  thread_local std::mt19937_64 rng(std::random_device{}());
  // sizeof counts the closing NUL, so it is 63 for the 62 characters. Subtracting 2 gives 61, the
  // last valid index, since the range includes both ends.
  std::uniform_int_distribution<size_t> pick(0, sizeof(kChars) - 2);
  std::string out(kTempPrefix);
  for (size_t i = 0; i < kTempSuffixLen; ++i) out.push_back(kChars[pick(rng)]);
  return out;
}

// Must accept exactly what random_temp_name produces, because remove_stale_temp_files deletes by
// this test. ".tmpAb3xZ9" has 4 + 6 characters and passes; ".tmpfile" has only 8 and is left
// alone.
bool is_temp_name(std::string_view name) {
  if (name.size() != kTempPrefix.size() + kTempSuffixLen || !name.starts_with(kTempPrefix)) return false;
  for (char c : name.substr(kTempPrefix.size())) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

IoResult<void> write_fd_all(int fd, std::span<const uint8_t> data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::last_os_error());
    }
    // No progress on a non-empty buffer is made an error, as retrying could loop forever.
    if (n == 0) return std::unexpected(IoError(IoErrorKind::WriteZero, "failed to write whole buffer"));
    data = data.subspan(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

IoResult<void> full_sync(int fd) {
  // Repeats fsync when a signal interrupts it; other failures go to the caller. Used for files and
  // for the folder itself.
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return std::unexpected(IoError::last_os_error());
  }
  return {};
}

// The state behind a MmapDirectory, held through a shared pointer. When the last holder goes, the
// destructor removes the temporary folder, if there is one.
struct MmapDirectory::Inner {
  fs::path root_folder;
  // Guards the cache and the counters. Cache keys are full paths, root included, and the weak
  // pointers do not keep a map alive.
  mutable std::shared_mutex cache_mutex;
  // Guarded by cache_mutex.
  std::map<fs::path, std::weak_ptr<MmapArc>> cache;
  CacheCounters counters;  // guarded by cache_mutex
  // Set only by create_from_tempdir; a folder opened by path is never removed.
  std::optional<fs::path> temp_dir;
  std::optional<int> advice;
  // Must stay declared after root_folder, because its path is built from that member and members
  // are initialised in declaration order.
  FileWatcher watcher;

  Inner(fs::path root, std::optional<fs::path> temp, std::optional<int> adv)
      : root_folder(std::move(root)), temp_dir(std::move(temp)), advice(adv), watcher(root_folder / META_FILEPATH) {}
  ~Inner() {
    if (temp_dir) {
      // Errors are dropped, since a destructor has no way to report them and must not throw.
      std::error_code ec;
      fs::remove_all(*temp_dir, ec);
    }
  }
};

MmapDirectory MmapDirectory::create(fs::path root, std::optional<fs::path> temp_dir, std::optional<int> advice) {
  return MmapDirectory(std::make_shared<Inner>(std::move(root), std::move(temp_dir), advice));
}

static std::expected<fs::path, OpenDirectoryError> check_folder(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(OpenDirectoryError::does_not_exist(path));
  auto canonical = canonical_path(path);
  if (!canonical) {
    return std::unexpected(OpenDirectoryError::io_error(IoError::from_errno(canonical.error().value()), path));
  }
  // stat followed the links to the file the canonical path names.
  if (!S_ISDIR(st.st_mode)) return std::unexpected(OpenDirectoryError::not_a_directory(path));
  return std::move(*canonical);
}

std::expected<MmapDirectory, OpenDirectoryError> MmapDirectory::open(const fs::path& path) {
  auto root = check_folder(path);
  if (!root) return std::unexpected(root.error());
  return create(std::move(*root), std::nullopt, std::nullopt);
}

std::expected<MmapDirectory, OpenDirectoryError> MmapDirectory::open_with_madvice(const fs::path& path, int advice) {
  auto root = check_folder(path);
  if (!root) return std::unexpected(root.error());
  return create(std::move(*root), std::nullopt, advice);
}

std::expected<MmapDirectory, OpenDirectoryError> MmapDirectory::create_from_tempdir() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) return std::unexpected(OpenDirectoryError::failed_to_create_temp_dir(IoError::from_errno(ec.value())));
  std::string pattern = (base / "sevrik-XXXXXX").string();
  // mkdtemp creates the folder and replaces the six X characters in place, so it needs a writable
  // string, which holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return std::unexpected(OpenDirectoryError::failed_to_create_temp_dir(IoError::last_os_error()));
  }
  fs::path dir = fs::canonical(pattern, ec);
  // If the links cannot be resolved, the name from mkdtemp is still usable.
  if (ec) dir = pattern;
  // The same folder is both the root and the one to delete at the end.
  return create(dir, dir, std::nullopt);
}

const fs::path& MmapDirectory::root() const { return inner_->root_folder; }

CacheInfo MmapDirectory::get_cache_info() const {
  std::shared_lock lock(inner_->cache_mutex);
  CacheInfo info;
  info.counters = inner_->counters;
  for (const auto& [path, weak] : inner_->cache) {
    // Entries whose map is gone are skipped but stay in the cache until get_file_handle next asks
    // for that path.
    if (!weak.expired()) info.mmapped.push_back(path);
  }
  return info;
}

std::unique_ptr<Directory> MmapDirectory::box_clone() const { return std::make_unique<MmapDirectory>(*this); }

std::string MmapDirectory::debug() const { return "MmapDirectory(" + debug_path(inner_->root_folder) + ")"; }

std::expected<std::shared_ptr<const FileHandle>, OpenReadError> MmapDirectory::get_file_handle(
    const fs::path& path) const {
  log_debug("Open Read ", path);
  fs::path full = inner_->root_folder / path;
  // Exclusive even for a hit, because hits change the counters. It is held until the map is
  // stored, so two threads opening the same file cannot both map it.
  std::unique_lock lock(inner_->cache_mutex);
  if (auto it = inner_->cache.find(full); it != inner_->cache.end()) {
    // lock() either takes a share in the map or returns null, so the map cannot vanish between the
    // check and its use.
    if (auto arc = it->second.lock()) {
      inner_->counters.hit++;
      const auto* data = static_cast<const uint8_t*>(arc->addr);
      // The address and length are read before arc is moved into the call, after which it is null.
      size_t len = arc->len;
      return std::make_shared<const SharedBytes>(std::shared_ptr<const void>(std::move(arc)), data, len);
    }
    inner_->cache.erase(it);
  }
  // Counted before the file is opened, so a failed open also counts as a miss.
  inner_->counters.miss++;
  FdGuard fd(::open(full.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::unexpected(OpenReadError::file_does_not_exist(full));
    return std::unexpected(OpenReadError::io_error(IoError::last_os_error(), full));
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(OpenReadError::io_error(IoError::last_os_error(), full));
  // mmap refuses a length of zero, so an empty file gets an empty handle. It is not cached, and
  // opening it again is another miss.
  if (st.st_size == 0) return std::make_shared<const SharedBytes>();
  size_t len = static_cast<size_t>(st.st_size);
  // The map stays valid after the guard closes the descriptor on return.
  void* addr = ::mmap(nullptr, len, PROT_READ, MAP_SHARED, fd.get(), 0);
  if (addr == MAP_FAILED) return std::unexpected(OpenReadError::io_error(IoError::last_os_error(), full));
  // The advice is only a hint to the kernel, so a failure is ignored and the map is used anyway.
  if (inner_->advice) (void)::madvise(addr, len, *inner_->advice);
  auto arc = std::make_shared<MmapArc>(addr, len);
  // Stores a weak reference; the returned handle is the owner, and the file is unmapped when its
  // last user lets go.
  inner_->cache[full] = arc;
  return std::make_shared<const SharedBytes>(std::shared_ptr<const void>(std::move(arc)),
                                             static_cast<const uint8_t*>(addr), len);
}

std::expected<void, DeleteError> MmapDirectory::delete_file(const fs::path& path) const {
  fs::path full = inner_->root_folder / path;
  // Maps already handed out stay readable, as the system keeps the data until they are unmapped.
  if (::unlink(full.c_str()) != 0) {
    if (errno == ENOENT) return std::unexpected(DeleteError::file_does_not_exist(path));
    return std::unexpected(DeleteError::io_error(IoError::last_os_error(), path));
  }
  return {};
}

std::expected<bool, OpenReadError> MmapDirectory::exists(const fs::path& path) const {
  fs::path full = inner_->root_folder / path;
  struct stat st;
  if (::stat(full.c_str(), &st) == 0) return true;
  // ENOTDIR means that a leading part of the path is not a folder, so no such file can exist.
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return std::unexpected(OpenReadError::io_error(IoError::last_os_error(), path));
}

std::expected<WritePtr, OpenWriteError> MmapDirectory::open_write(const fs::path& path) const {
  log_debug("Open Write ", path);
  fs::path full = inner_->root_folder / path;
  // O_EXCL makes the open fail when the name is taken, so an existing file is never overwritten.
  int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return std::unexpected(OpenWriteError::file_already_exists(path));
    return std::unexpected(OpenWriteError::io_error(IoError::last_os_error(), path));
  }
  return WritePtr(std::make_unique<SafeFileWriter>(fd));
}

std::expected<std::vector<uint8_t>, OpenReadError> MmapDirectory::atomic_read(const fs::path& path) const {
  fs::path full = inner_->root_folder / path;
  // The open descriptor stays on the same file, so a rename over the path during the loop cannot
  // mix old and new content.
  FdGuard fd(::open(full.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::unexpected(OpenReadError::file_does_not_exist(path));
    return std::unexpected(OpenReadError::io_error(IoError::last_os_error(), path));
  }
  std::vector<uint8_t> out;
  uint8_t buf[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(OpenReadError::io_error(IoError::last_os_error(), path));
    }
    // Zero marks the end of the file. The size is not asked for beforehand, so an empty file gives
    // an empty vector.
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

IoResult<void> MmapDirectory::atomic_write(const fs::path& path, std::span<const uint8_t> data) const {
  log_debug("Atomic Write ", path);
  fs::path full = inner_->root_folder / path;
  // The temporary file goes in the target's own folder because rename cannot move a file between
  // file systems.
  fs::path parent = full.parent_path();
  if (parent.empty()) {
    return std::unexpected(
        IoError(IoErrorKind::InvalidInput, "Path " + debug_path(full) + " does not have parent directory."));
  }
  // Create the temporary file exclusively; a name taken by someone else is retried.
  fs::path temp;
  int fd = -1;
  // Only a name collision leads to another attempt. After 64 of them the write gives up with
  // EEXIST.
  for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
    temp = parent / random_temp_name();
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return std::unexpected(IoError::last_os_error());
  }
  if (fd < 0) return std::unexpected(IoError::from_errno(EEXIST));
  // Cleans up after a failure in the steps below: closes the descriptor if it is still open and
  // removes the temporary file, leaving the target as it was.
  auto fail = [&](IoError error) -> IoResult<void> {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(std::move(error));
  };
  if (auto r = write_fd_all(fd, data); !r) return fail(r.error());
  // The data is synced before the rename, so after a crash the target name does not point to
  // content that never reached the disk.
  if (auto r = full_sync(fd); !r) return fail(r.error());
  // fd is set to -1 before closing so that fail does not close it again; the number could by then
  // belong to another file.
  int closing = std::exchange(fd, -1);
  if (::close(closing) != 0) return fail(IoError::last_os_error());
  // Replaces an existing target in one step, so a reader sees either the old file or the new one.
  if (::rename(temp.c_str(), full.c_str()) != 0) return fail(IoError::last_os_error());
  return {};
}

void MmapDirectory::remove_stale_temp_files() const {
  const auto now = fs::file_time_type::clock::now();
  std::error_code ec;
  // Looks only at the root folder, not below it. Errors go into ec, which ends the loop and is
  // reported after it.
  for (fs::directory_iterator it(inner_->root_folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path name = it->path().filename();
    std::error_code entry_ec;
    if (!is_temp_name(name.native()) || !it->is_regular_file(entry_ec)) continue;
    const auto modified = it->last_write_time(entry_ec);
    // A young temporary file may belong to an atomic write still in progress, so it is kept. One
    // whose time cannot be read is kept too.
    if (entry_ec || now - modified < kStaleTempAge) continue;
    // errno is saved at once, before later calls can change it. ENOENT stays silent below, since
    // the file is gone either way.
    const int err = ::unlink(it->path().c_str()) == 0 ? 0 : errno;
    if (err == 0) {
      if (log::enabled(log::Level::Info, kTarget)) {
        log::write(log::Level::Info, kTarget, "Deleted stale temporary file " + debug_path(name));
      }
    } else if (err != ENOENT && log::enabled(log::Level::Warn, kTarget)) {
      log::write(log::Level::Warn, kTarget,
                 "Failed to delete stale temporary file " + debug_path(name) + ": " + IoError::from_errno(err).to_string());
    }
  }
  if (ec && log::enabled(log::Level::Warn, kTarget)) {
    log::write(log::Level::Warn, kTarget, "Failed to list " + debug_path(inner_->root_folder) + ": " + ec.message());
  }
}

IoResult<void> MmapDirectory::sync_directory() const {
  // A folder can only be opened for reading, but fsync still works on it and makes created,
  // renamed and deleted names durable.
  FdGuard fd(::open(inner_->root_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(IoError::last_os_error());
  return full_sync(fd.get());
}

std::expected<DirectoryLock, LockError> MmapDirectory::acquire_lock(const LockDefinition& lock) const {
  fs::path full = inner_->root_folder / lock.filepath;
  // Opened without O_EXCL because the file's existence means nothing; the flock is the lock. The
  // file stays in the folder after release.
  FdGuard fd(::open(full.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (fd.get() < 0) return std::unexpected(LockError::io_error(IoError::last_os_error()));
  if (lock.is_blocking) {
    // Waits until the holder lets go, starting again if a signal interrupts the wait.
    while (::flock(fd.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return std::unexpected(LockError::io_error(IoError::last_os_error()));
    }
  } else if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    return std::unexpected(LockError::lock_busy());
  }
  // The descriptor passes from FdGuard to the lock's guard, so the flock lasts as long as the
  // returned DirectoryLock.
  return DirectoryLock(std::make_unique<ReleaseLockFile>(lock.filepath, fd.release()));
}

Result<WatchSubscription> MmapDirectory::watch(WatchCallback callback) const {
  // The watcher belongs to Inner and was set up for META_FILEPATH under the root.
  return inner_->watcher.watch(std::move(callback));
}

}  // namespace sevrik
