// FileWatcher: polls one file (an index's `meta.json`) and broadcasts to its subscribers
// when the file's content changes.
//
// The first `watch` starts a detached thread named "thread-sevrik-meta-file-watcher". Every
// 500 ms it computes the checksum of the file (below); when the checksum differs from the
// last one seen (the first successful pass always counts as a change) it logs "Meta file
// <path> was modified", broadcasts to the callback list and waits for the callbacks to
// finish. A missing or unreadable file is skipped for that pass. Dropping the FileWatcher
// stops the thread at its next pass.
//
// Checksum: the CRC-32 (IEEE 802.3) of the file's lines without their terminators ("\n",
// and a "\r" before it); every line must be UTF-8. So two contents that differ only in
// line breaks have the same checksum.
//
// Thread safety: `watch` may be called from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "common/io_error.h"
#include "directory/watch_callback.h"

namespace sevrik {

class FileWatcher {
 public:
  // Watches `path`; no thread is started until the first `watch`.
  explicit FileWatcher(std::filesystem::path path);
  // Stops the watcher thread (it notices at its next pass).
  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  // Subscribes `callback`; the first call starts the watcher thread.
  WatchSubscription watch(WatchCallback callback);

  // How many passes the thread has finished (a pass that saw a change ends once its
  // callbacks have run). Lets a caller know the file was looked at since it last changed it.
  uint64_t passes() const;

  // The checksum above, or the I/O error of opening or reading the file (an open failure
  // is also logged at warn level).
  static IoResult<uint32_t> compute_checksum(const std::filesystem::path& path);

  // How long the thread sleeps between passes.
  static constexpr std::chrono::milliseconds kPollInterval{500};

 private:
  // What the watcher thread shares with the FileWatcher.
  struct Shared {
    std::filesystem::path path;
    WatchCallbackList callbacks;
    std::atomic<int> state{0};  // 0 no thread yet, 1 watching, 2 stopped
    std::atomic<uint64_t> passes{0};
    std::mutex sleep_mutex;
    std::condition_variable wake;  // signalled on stop so the thread need not sleep it out
  };
  static void run(std::shared_ptr<Shared> shared);

  std::shared_ptr<Shared> shared_;
};

}  // namespace sevrik
