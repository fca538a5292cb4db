// Order-preserving conversions between stored u64 values and the typed values of columns,
// and MonotonicMappingColumn, the view of a column through such a conversion.
//
// MonotonicallyMappableToU64<T> (to_u64 / from_u64, strictly increasing, from_u64(to_u64(x))
// == x), H = 2^63:
//   u64       the value itself
//   i64       bits XOR H                          min -> 0, -1 -> H - 1, 0 -> H, max -> 2^64 - 1
//   DateTime  the i64 rule on its nanoseconds
//   f64       sign clear: bits XOR H; set: NOT bits   -0.0 -> H - 1, +0.0 -> H
//   bool      false -> 0, true -> 1; any non-zero stored value reads as true
//   u32       zero-extended; reads back the low 32 bits
//
// A mapping M is a stateless type with `Input`, `Output`, static to_output(Input) and
// to_input(Output), and static input_range(low, high): the stored range holding exactly the
// rows whose mapped value lies in the typed range [low, high] (none when no row can).
// Exact mappings turn each bound with to_input. The float views of integer columns
// (MapI64ToF64, MapU64ToF64) round the lower bound up and the upper bound down, saturating
// at the integer type's limits, and select nothing for a NaN bound: (1.5, 3.7) selects 2
// and 3.
//
// Thread safety: pure functions; a mapped column is as shareable as its inner column.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "columnar/column_values/column_values.h"
#include "common/date_time.h"
#include "common/monotonic_u64.h"

namespace sevrik::columnar {

template <typename T>
struct MonotonicallyMappableToU64;

template <>
struct MonotonicallyMappableToU64<uint64_t> {
  static constexpr uint64_t to_u64(uint64_t v) { return v; }
  static constexpr uint64_t from_u64(uint64_t v) { return v; }
};
template <>
struct MonotonicallyMappableToU64<int64_t> {
  static constexpr uint64_t to_u64(int64_t v) { return i64_to_u64(v); }
  static constexpr int64_t from_u64(uint64_t v) { return u64_to_i64(v); }
};
template <>
struct MonotonicallyMappableToU64<DateTime> {
  static constexpr uint64_t to_u64(DateTime v) { return i64_to_u64(v.into_timestamp_nanos()); }
  static constexpr DateTime from_u64(uint64_t v) { return DateTime::from_timestamp_nanos(u64_to_i64(v)); }
};
template <>
struct MonotonicallyMappableToU64<double> {
  static constexpr uint64_t to_u64(double v) { return f64_to_u64(v); }
  static constexpr double from_u64(uint64_t v) { return u64_to_f64(v); }
};
template <>
struct MonotonicallyMappableToU64<bool> {
  static constexpr uint64_t to_u64(bool v) { return v ? 1 : 0; }
  static constexpr bool from_u64(uint64_t v) { return v != 0; }
};
template <>
struct MonotonicallyMappableToU64<uint32_t> {
  static constexpr uint64_t to_u64(uint32_t v) { return v; }
  static constexpr uint32_t from_u64(uint64_t v) { return static_cast<uint32_t>(v); }
};

template <typename T>
constexpr uint64_t to_u64(T v) { return MonotonicallyMappableToU64<T>::to_u64(v); }
template <typename T>
constexpr T from_u64(uint64_t v) { return MonotonicallyMappableToU64<T>::from_u64(v); }

// The range of inputs of an exact mapping: each bound turned back separately.
template <typename M>
struct ExactBounds {
  // (A template, so that it is instantiated once M is complete.)
  template <typename Output>
  static auto input_range(Output low, Output high) {
    return std::optional{std::pair{M::to_input(low), M::to_input(high)}};
  }
};

// T -> its stored u64 image.
template <typename T>
struct StrictlyMonotonicMappingToInternal : ExactBounds<StrictlyMonotonicMappingToInternal<T>> {
  using Input = T;
  using Output = uint64_t;
  static constexpr uint64_t to_output(T v) { return to_u64(v); }
  static constexpr T to_input(uint64_t v) { return from_u64<T>(v); }
};

// The reverse of M.
template <typename M>
struct StrictlyMonotonicMappingInverter : ExactBounds<StrictlyMonotonicMappingInverter<M>> {
  using Input = typename M::Output;
  using Output = typename M::Input;
  static constexpr Output to_output(Input v) { return M::to_input(v); }
  static constexpr Input to_input(Output v) { return M::to_output(v); }
};

namespace detail {

// The integers n of type I with low <= n <= high, for float bounds: low rounded up, high
// rounded down, both clamped to I's limits; none when a bound is NaN or no integer of I has
// its float image in the range.
template <typename I>
std::optional<std::pair<I, I>> integer_range_of_float_bounds(double low, double high) {
  if (std::isnan(low) || std::isnan(high)) return std::nullopt;
  constexpr double kMin = static_cast<double>(std::numeric_limits<I>::min());
  constexpr double kMax = static_cast<double>(std::numeric_limits<I>::max());  // rounded up to 2^63 / 2^64
  if (low > kMax || high < kMin || low > high) return std::nullopt;
  const double lo = std::ceil(low);
  const double hi = std::floor(high);
  const I lo_i = lo <= kMin ? std::numeric_limits<I>::min()
                 : lo >= kMax ? std::numeric_limits<I>::max()
                              : static_cast<I>(lo);
  const I hi_i = hi <= kMin ? std::numeric_limits<I>::min()
                 : hi >= kMax ? std::numeric_limits<I>::max()
                              : static_cast<I>(hi);
  if (lo_i > hi_i) return std::nullopt;
  return std::pair{lo_i, hi_i};
}

// Truncation toward zero, saturating at I's limits; NaN (and, for unsigned I, negatives)
// give 0.
template <typename I>
I truncate_saturating(double v) {
  constexpr double kMin = static_cast<double>(std::numeric_limits<I>::min());
  constexpr double kMax = static_cast<double>(std::numeric_limits<I>::max());
  if (std::isnan(v)) return 0;
  if (v <= kMin) return std::numeric_limits<I>::min();
  if (v >= kMax) return std::numeric_limits<I>::max();
  return static_cast<I>(v);
}

}  // namespace detail

// i64 -> f64 (nearest, ties to even); back by truncation, saturating, NaN -> 0.
struct MapI64ToF64 {
  using Input = int64_t;
  using Output = double;
  static double to_output(int64_t v) { return static_cast<double>(v); }
  static int64_t to_input(double v) { return detail::truncate_saturating<int64_t>(v); }
  static std::optional<std::pair<int64_t, int64_t>> input_range(double low, double high) {
    return detail::integer_range_of_float_bounds<int64_t>(low, high);
  }
};

// u64 -> f64 (nearest, ties to even); back by truncation, saturating, negatives and NaN -> 0.
struct MapU64ToF64 {
  using Input = uint64_t;
  using Output = double;
  static double to_output(uint64_t v) { return static_cast<double>(v); }
  static uint64_t to_input(double v) { return detail::truncate_saturating<uint64_t>(v); }
  static std::optional<std::pair<uint64_t, uint64_t>> input_range(double low, double high) {
    return detail::integer_range_of_float_bounds<uint64_t>(low, high);
  }
};

// The same 64 bits read as signed: increasing only while every value is at most 2^63 - 1.
struct MapU64ToI64 : ExactBounds<MapU64ToI64> {
  using Input = uint64_t;
  using Output = int64_t;
  static constexpr int64_t to_output(uint64_t v) { return static_cast<int64_t>(v); }
  static constexpr uint64_t to_input(int64_t v) { return static_cast<uint64_t>(v); }
};

// The same 64 bits read as unsigned: increasing only while every value is at least 0.
struct MapI64ToU64 : ExactBounds<MapI64ToU64> {
  using Input = int64_t;
  using Output = uint64_t;
  static constexpr uint64_t to_output(int64_t v) { return static_cast<uint64_t>(v); }
  static constexpr int64_t to_input(uint64_t v) { return static_cast<int64_t>(v); }
};

// A column of M::Input values shown as a column of M::Output values. `Inner` is either a
// concrete reader held by value (its final get_val is compiled into this view) or a
// std::shared_ptr<const ColumnValues<M::Input>>.
template <typename Inner, typename M>
class MonotonicMappingColumn final : public ColumnValues<typename M::Output> {
 public:
  using Input = typename M::Input;
  using Output = typename M::Output;

  explicit MonotonicMappingColumn(Inner inner) : inner_(std::move(inner)) {}

  Output get_val(uint32_t row) const override { return M::to_output(inner().get_val(row)); }

  // The typed range becomes the stored range (input_range) and the inner column selects
  // the rows; a range no row can satisfy appends nothing.
  void get_row_ids_for_value_range(Output low, Output high, uint32_t start, uint32_t end,
                                   std::vector<uint32_t>& out) const override {
    const auto range = M::input_range(low, high);
    if (!range) return;
    inner().get_row_ids_for_value_range(range->first, range->second, start, end, out);
  }

  Output min_value() const override { return M::to_output(inner().min_value()); }
  Output max_value() const override { return M::to_output(inner().max_value()); }
  uint32_t num_vals() const override { return inner().num_vals(); }

  BoxedValueIter<Output> iter() const override { return std::make_unique<MappedIter>(inner().iter()); }

  const auto& inner() const {
    if constexpr (requires { *inner_; }) {
      return *inner_;
    } else {
      return inner_;
    }
  }

 private:
  class MappedIter final : public ValueIter<Output> {
   public:
    explicit MappedIter(BoxedValueIter<Input> inner) : inner_(std::move(inner)) {}
    std::optional<Output> next() override {
      auto v = inner_->next();
      if (!v) return std::nullopt;
      return M::to_output(*v);
    }

   private:
    BoxedValueIter<Input> inner_;
  };

  Inner inner_;
};

}  // namespace sevrik::columnar
