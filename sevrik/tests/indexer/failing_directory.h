// Test fixture: a Directory over another one (a real folder) whose Nth fallible operation
// fails, so that failures can be provoked on real files and their descriptors watched.
//
// The operations counted, in one sequence over all kinds: opening a file for writing or
// reading, each write, flush and termination of a written file, atomic writes, deletes and
// folder syncs. The operation numbered `fail_at` (from 1; 0: none) fails with an injected
// I/O error and leaves the folder unchanged; every other one goes to the inner directory.
// Locks and `watch` are passed through.
//
// Descriptors: `open_descriptors_under(folder)` lists this process's descriptors open on a
// file inside `folder`. Other descriptors (pipes, sockets, other folders) are left out,
// so threads outside the test do not disturb it.
//
// Thread safety: as the inner directory; the counter is shared by all clones and atomic.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "directory/directory.h"

namespace sevrik::testing {

inline std::multiset<std::string> open_descriptors_under(const std::filesystem::path& folder) {
  const std::string prefix = std::filesystem::canonical(folder).string() + "/";
  std::multiset<std::string> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    char target[4096];
    const ssize_t n = ::readlink(entry.path().c_str(), target, sizeof target - 1);
    if (n <= 0) continue;  // closed meanwhile (the iterator's own descriptor included)
    const std::string path(target, static_cast<size_t>(n));
    if (path.starts_with(prefix)) found.insert(path);
  }
  return found;
}

class FailingDirectory final : public Directory {
 public:
  struct State {
    std::atomic<uint64_t> count{0};
    std::atomic<uint64_t> fail_at{0};
    // Counts one operation; whether it is the one to fail.
    bool fails() { return count.fetch_add(1) + 1 == fail_at.load(); }
  };

  explicit FailingDirectory(const Directory& inner)
      : inner_(inner.box_clone()), state_(std::make_shared<State>()) {}
  FailingDirectory(std::unique_ptr<Directory> inner, std::shared_ptr<State> state)
      : inner_(std::move(inner)), state_(std::move(state)) {}

  // Makes the `nth` operation counted from now on fail (0: none).
  void fail_nth(uint64_t nth) { state_->fail_at = nth == 0 ? 0 : state_->count.load() + nth; }
  uint64_t count() const { return state_->count.load(); }

  std::unique_ptr<Directory> box_clone() const override {
    return std::make_unique<FailingDirectory>(inner_->box_clone(), state_);
  }
  std::string debug() const override { return "FailingDirectory(" + inner_->debug() + ")"; }

  std::expected<std::shared_ptr<const FileHandle>, OpenReadError> get_file_handle(
      const std::filesystem::path& path) const override {
    if (state_->fails()) return std::unexpected(OpenReadError::io_error(injected(), path));
    return inner_->get_file_handle(path);
  }
  std::expected<void, DeleteError> delete_file(const std::filesystem::path& path) const override {
    if (state_->fails()) return std::unexpected(DeleteError::io_error(injected(), path));
    return inner_->delete_file(path);
  }
  std::expected<bool, OpenReadError> exists(const std::filesystem::path& path) const override {
    return inner_->exists(path);
  }
  std::expected<WritePtr, OpenWriteError> open_write(const std::filesystem::path& path) const override {
    if (state_->fails()) return std::unexpected(OpenWriteError::io_error(injected(), path));
    auto opened = inner_->open_write(path);
    if (!opened) return opened;
    auto file = std::move(*opened).into_inner();  // nothing is buffered yet
    if (!file) return std::unexpected(OpenWriteError::io_error(file.error(), path));
    return WritePtr(std::make_unique<FailingWrite>(std::move(*file), state_));
  }
  std::expected<std::vector<uint8_t>, OpenReadError> atomic_read(const std::filesystem::path& path) const override {
    return inner_->atomic_read(path);
  }
  IoResult<void> atomic_write(const std::filesystem::path& path, std::span<const uint8_t> data) const override {
    if (state_->fails()) return std::unexpected(injected());
    return inner_->atomic_write(path, data);
  }
  IoResult<void> sync_directory() const override {
    if (state_->fails()) return std::unexpected(injected());
    return inner_->sync_directory();
  }
  std::expected<DirectoryLock, LockError> acquire_lock(const LockDefinition& lock) const override {
    return inner_->acquire_lock(lock);
  }
  Result<WatchSubscription> watch(WatchCallback callback) const override { return inner_->watch(std::move(callback)); }
  void remove_stale_temp_files() const override { inner_->remove_stale_temp_files(); }

 private:
  static IoError injected() { return IoError(IoErrorKind::Other, "injected fault"); }

  class FailingWrite final : public TerminatingWrite {
   public:
    FailingWrite(std::unique_ptr<TerminatingWrite> inner, std::shared_ptr<State> state)
        : inner_(std::move(inner)), state_(std::move(state)) {}
    IoResult<size_t> write(std::span<const uint8_t> buf) override {
      if (state_->fails()) return std::unexpected(injected());
      return inner_->write(buf);
    }
    IoResult<void> flush() override {
      if (state_->fails()) return std::unexpected(injected());
      return inner_->flush();
    }
    IoResult<void> terminate_ref() override {
      if (state_->fails()) return std::unexpected(injected());
      return inner_->terminate_ref();
    }

   private:
    std::unique_ptr<TerminatingWrite> inner_;
    std::shared_ptr<State> state_;
  };

  std::unique_ptr<Directory> inner_;
  std::shared_ptr<State> state_;
};

}  // namespace sevrik::testing
