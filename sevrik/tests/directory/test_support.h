// Helpers shared by the directory tests: a temporary folder, byte helpers, and a
// Directory decorator that counts calls and can fail chosen operations.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "directory/directory.h"

namespace sevrik::testing {

// A fresh folder under the system's temporary folder, removed on destruction.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sevrik-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::span<const uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
inline std::string to_string(std::span<const uint8_t> b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

inline void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes `content` to `path` through `dir`'s write handle and terminates it.
inline void write_through(const Directory& dir, const std::filesystem::path& path, std::string_view content) {
  auto w = dir.open_write(path);
  ASSERT_TRUE(w.has_value()) << w.error().debug();
  ASSERT_TRUE(w->write_all(content).has_value());
  ASSERT_TRUE(w->terminate_ref().has_value());
}

// Forwards to an inner directory, counting syncs and atomic writes and failing deletes of
// chosen paths with an I/O error.
class RecordingDirectory final : public Directory {
 public:
  struct Stats {
    std::atomic<int> syncs{0};
    std::atomic<int> atomic_writes{0};
    std::mutex mutex;
    std::set<std::filesystem::path> failing_deletes;  // guarded by mutex
  };

  explicit RecordingDirectory(std::unique_ptr<Directory> inner)
      : inner_(std::move(inner)), stats_(std::make_shared<Stats>()) {}
  RecordingDirectory(const RecordingDirectory& o) : inner_(o.inner_->box_clone()), stats_(o.stats_) {}

  Stats& stats() const { return *stats_; }
  std::shared_ptr<Stats> shared_stats() const { return stats_; }

  std::unique_ptr<Directory> box_clone() const override { return std::make_unique<RecordingDirectory>(*this); }
  std::string debug() const override { return "RecordingDirectory(" + inner_->debug() + ")"; }
  std::expected<std::shared_ptr<const FileHandle>, OpenReadError> get_file_handle(
      const std::filesystem::path& p) const override {
    return inner_->get_file_handle(p);
  }
  std::expected<void, DeleteError> delete_file(const std::filesystem::path& p) const override {
    {
      std::lock_guard lock(stats_->mutex);
      if (stats_->failing_deletes.contains(p)) {
        return std::unexpected(DeleteError::io_error(IoError::from_errno(EACCES), p));
      }
    }
    return inner_->delete_file(p);
  }
  std::expected<bool, OpenReadError> exists(const std::filesystem::path& p) const override { return inner_->exists(p); }
  std::expected<WritePtr, OpenWriteError> open_write(const std::filesystem::path& p) const override {
    return inner_->open_write(p);
  }
  std::expected<std::vector<uint8_t>, OpenReadError> atomic_read(const std::filesystem::path& p) const override {
    return inner_->atomic_read(p);
  }
  IoResult<void> atomic_write(const std::filesystem::path& p, std::span<const uint8_t> d) const override {
    stats_->atomic_writes++;
    return inner_->atomic_write(p, d);
  }
  IoResult<void> sync_directory() const override {
    stats_->syncs++;
    return inner_->sync_directory();
  }
  std::expected<DirectoryLock, LockError> acquire_lock(const LockDefinition& l) const override {
    return inner_->acquire_lock(l);
  }
  Result<WatchSubscription> watch(WatchCallback cb) const override { return inner_->watch(std::move(cb)); }

 private:
  std::unique_ptr<Directory> inner_;
  std::shared_ptr<Stats> stats_;
};

}  // namespace sevrik::testing
