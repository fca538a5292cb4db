// RangeDocSet<T>: the documents having at least one value in an inclusive value range in
// a fast-field column, found lazily by scanning the column in windows of documents.
//
// T is the column's value kind: uint64_t (numbers, bools and dates through their
// order-preserving map) or Ipv6Addr. A fill scans the documents [next_doc_to_scan,
// next_doc_to_scan + scan_window) — document range → row range → the rows whose value is
// in range → their documents — and repeats until it finds a document or reaches the
// column's end. The window starts at 128 documents, doubles on every fill up to 100,000
// while documents are consumed in order, and falls back to 128 after a seek that jumps
// 128 documents or more (a large scan would be wasted by the next jump). Documents the
// seek jumps over are never scanned.
//
// A document holding several values in range is returned once: every fill drops documents
// not above the last one already buffered, and repeats within its own window.
//
// size_hint is 0 (the size is not known before the scan).
//
// Thread safety: belongs to one thread; the column is shared read-only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "columnar/column.h"
#include "postings/doc_set.h"

namespace sevrik {

inline constexpr uint32_t kRangeScanWindowStart = 128;
inline constexpr uint32_t kRangeScanWindowMax = 100'000;
// A seek this far (or farther) past the previous seek target resets the window.
inline constexpr uint32_t kRangeSeekResetDistance = 128;

template <class T>
class RangeDocSet final : public DocSet {
 public:
  // The documents with a value in [low, high]; stands on the first of them.
  RangeDocSet(T low, T high, columnar::Column<T> column)
      : low_(low), high_(high), column_(std::move(column)), num_docs_(column_.num_docs()) {
    buffer_.reserve(32);
    fill();
  }

  DocId advance() override {
    if (cursor_ < buffer_.size()) ++cursor_;
    if (cursor_ < buffer_.size()) return buffer_[cursor_];
    if (next_doc_to_scan_ >= num_docs_) return TERMINATED;
    fill();
    return doc();
  }

  DocId seek(DocId target) override {
    if (!last_seek_target_ || target - *last_seek_target_ >= kRangeSeekResetDistance) {
      scan_window_ = kRangeScanWindowStart;
    }
    if (next_doc_to_scan_ < target) next_doc_to_scan_ = target;
    DocId d = doc();
    while (d < target) d = advance();
    last_seek_target_ = target;
    return d;
  }

  size_t fill_buffer(DocBuffer buffer) override { return default_fill_buffer(*this, buffer); }
  DocId doc() const override { return cursor_ < buffer_.size() ? buffer_[cursor_] : TERMINATED; }
  uint32_t size_hint() const override { return 0; }
  uint32_t count(const AliveBitSet& alive) override { return default_count(*this, alive); }
  uint32_t count_including_deleted() override { return default_count_including_deleted(*this); }

  uint32_t scan_window() const { return scan_window_; }
  uint32_t next_doc_to_scan() const { return next_doc_to_scan_; }

 private:
  // Scans windows from next_doc_to_scan until one yields a document or the column ends.
  void fill() {
    while (true) {
      const uint64_t window_end = uint64_t{next_doc_to_scan_} + scan_window_;
      const bool finished = window_end >= num_docs_;
      const uint32_t end = finished ? num_docs_ : static_cast<uint32_t>(window_end);
      buffer_.clear();
      cursor_ = 0;
      if (next_doc_to_scan_ < end) {
        const columnar::RowRange rows = column_.index.docid_range_to_rowids({next_doc_to_scan_, end});
        column_.values->get_row_ids_for_value_range(low_, high_, rows.start, rows.end, buffer_);
        column_.index.select_batch_in_place(next_doc_to_scan_, buffer_);
        drop_repeated_docs();
      }
      next_doc_to_scan_ = std::max(next_doc_to_scan_, end);
      if (finished) return;
      scan_window_ = std::min(scan_window_ * 2, kRangeScanWindowMax);
      if (!buffer_.empty()) return;
    }
  }

  // Keeps the buffer strictly increasing and above every document buffered before.
  void drop_repeated_docs() {
    if (last_buffered_) {
      buffer_.erase(buffer_.begin(), std::upper_bound(buffer_.begin(), buffer_.end(), *last_buffered_));
    }
    buffer_.erase(std::unique(buffer_.begin(), buffer_.end()), buffer_.end());
    if (!buffer_.empty()) last_buffered_ = buffer_.back();
  }

  T low_;
  T high_;
  columnar::Column<T> column_;
  uint32_t num_docs_;
  uint32_t next_doc_to_scan_ = 0;
  uint32_t scan_window_ = kRangeScanWindowStart;
  std::vector<uint32_t> buffer_;  // matches of the last fill, increasing
  size_t cursor_ = 0;
  std::optional<DocId> last_buffered_;
  std::optional<DocId> last_seek_target_;
};

}  // namespace sevrik
