/*
 * Polls a file from a background thread and tells subscribers when its checksum changes. The
 * thread and the FileWatcher own the Shared block jointly, so the thread can outlive the object
 * that started it. Its state moves from no thread to watching on the first subscription, and to
 * stopped on destruction, which also cuts the thread's sleep short.
 */
#include "directory/file_watcher.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "common/concurrency/thread_name.h"
#include "common/debug_format.h"
#include "common/log.h"
#include "common/utf8.h"

namespace sevrik {

namespace {
constexpr std::string_view kTarget = "sevrik::directory::file_watcher";
constexpr int kNoThread = 0;
constexpr int kWatching = 1;
constexpr int kStopped = 2;
}  // namespace

FileWatcher::FileWatcher(std::filesystem::path path) : shared_(std::make_shared<Shared>()) {
  shared_->path = std::move(path);
}

FileWatcher::~FileWatcher() {
  {
    // Without the mutex, the store and the wake-up could fall between the thread's check of state
    // and its sleep, and the thread would sleep through the full interval.
    std::lock_guard lock(shared_->sleep_mutex);
    shared_->state.store(kStopped, std::memory_order_release);
  }
  shared_->wake.notify_all();
}

uint64_t FileWatcher::passes() const { return shared_->passes.load(std::memory_order_acquire); }

WatchSubscription FileWatcher::watch(WatchCallback callback) {
  // Subscribing before the thread starts lets the first caller receive the broadcast of the first
  // pass.
  WatchSubscription subscription = shared_->callbacks.subscribe(std::move(callback));
  int expected = kNoThread;
  // The exchange succeeds for one caller only, so concurrent first calls start a single thread.
  if (shared_->state.compare_exchange_strong(expected, kWatching, std::memory_order_acq_rel)) {
    try {
      std::thread(run, shared_).detach();
    } catch (const std::system_error&) {
      if (log::enabled(log::Level::Error, kTarget)) {
        log::write(log::Level::Error, kTarget, "Failed to spawn meta file watcher thread");
      }
    }
  }
  return subscription;
}

IoResult<uint32_t> FileWatcher::compute_checksum(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    IoError error = IoError::last_os_error();
    if (log::enabled(log::Level::Warn, kTarget)) {
      log::write(log::Level::Warn, kTarget, "Failed to open meta file " + debug_path(path) + ": " + error.debug());
    }
    return std::unexpected(error);
  }
  uLong crc = crc32(0L, Z_NULL, 0);
  // Carries a line across reads, so a multi-byte character split between two buffers is checked
  // whole.
  std::vector<uint8_t> line;
  std::vector<uint8_t> buf(8192);
  auto end_line = [&](bool had_newline) -> bool {
    if (had_newline && !line.empty() && line.back() == '\r') line.pop_back();
    if (!is_valid_utf8(std::string_view(reinterpret_cast<const char*>(line.data()), line.size()))) return false;
    // Terminators never enter the sum, so "a\r\nb" and "a\nb\n" both give the CRC of "ab". Empty
    // lines are skipped because zlib returns its initial value for a null buffer, which an empty
    // vector may supply.
    if (!line.empty()) crc = crc32(crc, line.data(), static_cast<uInt>(line.size()));
    line.clear();
    return true;
  };
  std::optional<IoError> failure;
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = IoError::last_os_error();
      break;
    }
    if (n == 0) {
      if (!line.empty() && !end_line(false)) failure = IoError(IoErrorKind::InvalidData, "stream did not contain valid UTF-8");
      break;
    }
    for (ssize_t i = 0; i < n && !failure; ++i) {
      if (buf[i] == '\n') {
        if (!end_line(true)) failure = IoError(IoErrorKind::InvalidData, "stream did not contain valid UTF-8");
      } else {
        line.push_back(buf[i]);
      }
    }
    if (failure) break;
  }
  ::close(fd);
  if (failure) return std::unexpected(*failure);
  return static_cast<uint32_t>(crc);
}

void FileWatcher::run(std::shared_ptr<Shared> shared) {
  set_current_thread_name("thread-sevrik-meta-file-watcher");
  std::optional<uint32_t> last;
  for (;;) {
    if (shared->state.load(std::memory_order_acquire) != kWatching) break;
    // last starts empty, so the first checksum obtained counts as a change. A failed pass leaves
    // it alone: a file that disappears and returns with the same content triggers nothing.
    if (auto checksum = compute_checksum(shared->path); checksum && last != *checksum) {
      if (log::enabled(log::Level::Info, kTarget)) {
        log::write(log::Level::Info, kTarget, "Meta file " + debug_path(shared->path) + " was modified");
      }
      last = *checksum;
      // A failed broadcast is ignored: the checksum stays remembered.
      (void)shared->callbacks.broadcast().wait();
    }
    // Counted after the callbacks finish; the release pairs with the acquire in passes().
    shared->passes.fetch_add(1, std::memory_order_release);
    std::unique_lock lock(shared->sleep_mutex);
    shared->wake.wait_for(lock, kPollInterval,
                          [&] { return shared->state.load(std::memory_order_acquire) != kWatching; });
  }
}

}  // namespace sevrik
