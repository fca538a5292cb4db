// ColumnValues<T>: the one read interface to the values of a column, a dense array
// addressed by row id (u32, 0 up to num_vals), whatever codec stores it; VecColumn: the
// in-memory implementation the codec estimators train their lines on.
//
// Implementations give get_val, min_value, max_value and num_vals; the batch, range and
// iteration operations have default bodies built on get_val. Row ids at or above num_vals
// are outside the contract of get_val, get_vals, get_vals_opt and get_range. The run-time
// type of an implementation is found through C++ RTTI (dynamic_cast / typeid).
//
// Thread safety: every implementation is immutable after construction and may be read
// from any number of threads at once; columns are shared through std::shared_ptr.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/panic.h"

namespace sevrik::columnar {

// An owned iterator over values; next() gives none once the values are exhausted.
template <typename T>
class ValueIter {
 public:
  virtual ~ValueIter() = default;
  virtual std::optional<T> next() = 0;
};

template <typename T>
using BoxedValueIter = std::unique_ptr<ValueIter<T>>;

template <typename T = uint64_t>
class ColumnValues {
 public:
  using Value = T;
  virtual ~ColumnValues() = default;

  // The value at `row`.
  virtual T get_val(uint32_t row) const = 0;

  // output[i] = get_val(indexes[i]); the row ids need not be sorted or distinct. Slices of
  // different lengths stop the process.
  virtual void get_vals(std::span<const uint32_t> indexes, std::span<T> output) const {
    gather(indexes, output);
  }

  // As get_vals, every element present (whether a document has a value is the column
  // index's business, not the values').
  virtual void get_vals_opt(std::span<const uint32_t> indexes, std::span<std::optional<T>> output) const {
    gather(indexes, output);
  }

  // output[i] = get_val(start + i); the caller keeps start + output.size() <= num_vals.
  virtual void get_range(uint64_t start, std::span<T> output) const {
    for (size_t i = 0; i < output.size(); ++i) output[i] = get_val(static_cast<uint32_t>(start + i));
  }

  // Appends to `out`, in increasing order, the rows of [start, min(end, num_vals)) whose
  // value lies in [low, high]. The default appends; the bit-packed reader's own search
  // replaces the contents instead, so callers pass an empty array and a window inside the
  // column.
  virtual void get_row_ids_for_value_range(T low, T high, uint32_t start, uint32_t end,
                                           std::vector<uint32_t>& out) const {
    const uint32_t stop = std::min(end, num_vals());
    for (uint32_t row = start; row < stop; ++row) {
      const T v = get_val(row);
      if (low <= v && v <= high) out.push_back(row);
    }
  }

  // The smallest and the largest value the implementation keeps.
  virtual T min_value() const = 0;
  virtual T max_value() const = 0;
  // The number of rows.
  virtual uint32_t num_vals() const = 0;

  // The values of rows 0 .. num_vals - 1 in order (the count is read once). The iterator
  // refers to the column, which must outlive it.
  virtual BoxedValueIter<T> iter() const { return std::make_unique<RowIter>(*this); }

 private:
  // The body of get_vals and get_vals_opt: output[i] = get_val(indexes[i]), four at a time.
  template <typename Out>
  void gather(std::span<const uint32_t> indexes, std::span<Out> output) const {
    if (indexes.size() != output.size()) panic("assertion failed: indexes.len() == output.len()");
    const size_t n = indexes.size();
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      output[i] = get_val(indexes[i]);
      output[i + 1] = get_val(indexes[i + 1]);
      output[i + 2] = get_val(indexes[i + 2]);
      output[i + 3] = get_val(indexes[i + 3]);
    }
    for (; i < n; ++i) output[i] = get_val(indexes[i]);
  }

  class RowIter final : public ValueIter<T> {
   public:
    explicit RowIter(const ColumnValues& column) : column_(column), end_(column.num_vals()) {}
    std::optional<T> next() override {
      if (row_ >= end_) return std::nullopt;
      return column_.get_val(row_++);
    }

   private:
    const ColumnValues& column_;
    uint32_t row_ = 0;
    uint32_t end_;
  };
};

// An iterator over a vector the iterator holds a view of.
template <typename T>
class SpanValueIter final : public ValueIter<T> {
 public:
  explicit SpanValueIter(std::span<const T> values) : values_(values) {}
  std::optional<T> next() override {
    if (pos_ >= values_.size()) return std::nullopt;
    return values_[pos_++];
  }

 private:
  std::span<const T> values_;
  size_t pos_ = 0;
};

// An in-memory column of u64 values; min and max are computed once (both 0 when empty).
class VecColumn final : public ColumnValues<uint64_t> {
 public:
  explicit VecColumn(std::vector<uint64_t> values) : values_(std::move(values)) {
    if (!values_.empty()) {
      const auto [lo, hi] = std::minmax_element(values_.begin(), values_.end());
      min_ = *lo;
      max_ = *hi;
    }
  }

  // Row ids past the end stop the process.
  uint64_t get_val(uint32_t row) const override {
    if (row >= values_.size()) panic("index out of bounds: row past the end of the column");
    return values_[row];
  }
  // One block copy; the block must lie inside the array.
  void get_range(uint64_t start, std::span<uint64_t> output) const override {
    if (start > values_.size() || output.size() > values_.size() - start) {
      panic("range end index out of range for the column");
    }
    std::copy_n(values_.begin() + static_cast<ptrdiff_t>(start), output.size(), output.begin());
  }
  uint64_t min_value() const override { return min_; }
  uint64_t max_value() const override { return max_; }
  uint32_t num_vals() const override { return static_cast<uint32_t>(values_.size()); }
  BoxedValueIter<uint64_t> iter() const override {
    return std::make_unique<SpanValueIter<uint64_t>>(std::span<const uint64_t>(values_));
  }

 private:
  std::vector<uint64_t> values_;
  uint64_t min_ = 0;
  uint64_t max_ = 0;
};

// A re-iterable source of values: every boxed_iter call hands out a fresh iterator over
// the same sequence.
template <typename T>
class Iterable {
 public:
  virtual ~Iterable() = default;
  virtual BoxedValueIter<T> boxed_iter() const = 0;
};

// An Iterable over a vector the caller keeps alive.
template <typename T>
class SpanIterable final : public Iterable<T> {
 public:
  explicit SpanIterable(std::span<const T> values) : values_(values) {}
  BoxedValueIter<T> boxed_iter() const override { return std::make_unique<SpanValueIter<T>>(values_); }

 private:
  std::span<const T> values_;
};

}  // namespace sevrik::columnar
