// Test fixture: collects the engine's log records while alive. The log sink is process-wide,
// so one capture at a time; the records are kept under a lock (any thread may log).
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/log.h"

namespace sevrik::testing {

class LogCapture {
 public:
  struct Record {
    log::Level level;
    std::string target;
    std::string message;
  };

  LogCapture() {
    log::set_sink({.enabled = [](log::Level, std::string_view) { return true; },
                   .write = [this](log::Level level, std::string_view target, std::string_view message) {
                     std::lock_guard lock(mutex_);
                     records_.push_back({level, std::string(target), std::string(message)});
                   }});
  }
  ~LogCapture() { log::set_sink({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Every record so far, in the order written.
  std::vector<Record> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }

  // The messages of the records at `level`, from `target` when one is given.
  std::vector<std::string> messages(log::Level level, std::string_view target = {}) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const Record& r : records_) {
      if (r.level == level && (target.empty() || r.target == target)) out.push_back(r.message);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Record> records_;
};

}  // namespace sevrik::testing
