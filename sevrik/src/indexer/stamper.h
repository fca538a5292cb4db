// Stamper: the opstamp counter an index writer shares with its segment updater.
//
// Every document addition, delete, commit and merge consideration takes one opstamp;
// operations are ordered by them (a delete affects only documents with a lower opstamp).
//
// Thread safety: copies share one atomic counter and may be used from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace sevrik {

class Stamper {
 public:
  explicit Stamper(uint64_t start) : counter_(std::make_shared<std::atomic<uint64_t>>(start)) {}

  // The next opstamp (the value before the increment).
  uint64_t stamp() const { return counter_->fetch_add(1, std::memory_order_seq_cst); }
  // Sets the counter back to `to` and returns it.
  uint64_t revert(uint64_t to) const {
    counter_->store(to, std::memory_order_seq_cst);
    return to;
  }

 private:
  std::shared_ptr<std::atomic<uint64_t>> counter_;
};

}  // namespace sevrik
