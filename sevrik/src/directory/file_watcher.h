// FileWatcher: polls one file (an index's `meta.json`) and broadcasts to its subscribers
// when the file's content changes.
//
// The first `watch` of a FileWatcher puts it on the process's polling thread, named
// "thread-sevrik-meta-file-watcher", starting that thread when it is not running. Every
// 500 ms the thread makes a pass over each watched file in turn: it computes the file's
// checksum (below); when it differs from the last one seen for that watcher (the first
// successful pass always counts as a change) it logs "Meta file <path> was modified",
// broadcasts to that watcher's callback list and waits for the callbacks to finish. A
// missing or unreadable file is skipped for that pass. Dropping the FileWatcher takes it
// off the thread at its next pass; the thread ends after a pass that finds no watcher left.
// So one thread serves every watcher of the process, and an index opened again and again
// (a reader per search) starts it once, not once per opening.
//
// Checksum: the CRC-32 (IEEE 802.3) of the file's lines without their terminators ("\n",
// and a "\r" before it); every line must be UTF-8. So two contents that differ only in
// line breaks have the same checksum.
//
// Thread safety: `watch` may be called from any thread. Broadcasts of one watcher never
// overlap; a slow callback delays the passes of every watcher.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "common/io_error.h"
#include "directory/watch_callback.h"

namespace sevrik {

class FileWatcher {
 public:
  // Watches `path`; no thread is started until the first `watch`.
  explicit FileWatcher(std::filesystem::path path);
  // Stops watching (the polling thread lets go of this watcher at its next pass).
  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  // Subscribes `callback`; the first call puts this watcher on the polling thread.
  WatchSubscription watch(WatchCallback callback);

  // How many passes the thread has finished over this watcher's file (a pass that saw a
  // change ends once its callbacks have run). Lets a caller know the file was looked at
  // since it last changed it.
  uint64_t passes() const;

  // The checksum above, or the I/O error of opening or reading the file (an open failure
  // is also logged at warn level).
  static IoResult<uint32_t> compute_checksum(const std::filesystem::path& path);

  // How long the thread sleeps between passes.
  static constexpr std::chrono::milliseconds kPollInterval{500};

 private:
  // What the polling thread shares with the FileWatcher.
  struct Shared {
    std::filesystem::path path;
    WatchCallbackList callbacks;
    std::atomic<int> state{0};  // 0 not watched yet, 1 watching, 2 stopped
    std::atomic<uint64_t> passes{0};
    std::optional<uint32_t> last;  // the last checksum seen; only the polling thread uses it
  };
  struct Polling;
  // Puts `shared` on the polling thread, starting the thread when it is not running.
  static void poll(std::shared_ptr<Shared> shared);
  // The polling thread's body, and one pass over one watcher's file.
  static void run();
  static void pass(Shared& shared);

  std::shared_ptr<Shared> shared_;
};

}  // namespace sevrik
