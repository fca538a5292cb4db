// The column read interface's default bodies, the order-preserving u64 images of every
// stored type, and mapped views of columns.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "columnar/column_values/column_values.h"
#include "columnar/column_values/monotonic_mapping.h"

namespace sevrik::columnar {
namespace {

// The top bit of a u64. It is the stored image of both int64 0 and +0.0, and H - 1 is the image of
// both -1 and -0.0, as the cases below check.
constexpr uint64_t H = uint64_t{1} << 63;

// A column that counts its get_val calls, to see the defaults use nothing else.
class SquaresColumn final : public ColumnValues<uint64_t> {
 public:
  explicit SquaresColumn(uint32_t n) : n_(n) {}
  // Widening before the multiply keeps the product in 64 bits; a 32-bit product would wrap from
  // row 65536 on.
  uint64_t get_val(uint32_t row) const override { return uint64_t{row} * row; }
  uint64_t min_value() const override { return 0; }
  // Squares rise with the row, so the last row holds the maximum: 50 rows give 49 * 49 = 2401.
  // Zero rows need their own branch because n_ - 1 would wrap around.
  uint64_t max_value() const override { return n_ == 0 ? 0 : uint64_t{n_ - 1} * (n_ - 1); }
  uint32_t num_vals() const override { return n_; }

 private:
  uint32_t n_;
};

TEST(ColumnValuesTest, BatchDefaultsMatchSingleReads) {
  const SquaresColumn column(50);
  for (const std::vector<uint32_t>& ids : std::vector<std::vector<uint32_t>>{
           {}, {3, 1, 2}, {9, 9, 0, 4}, {7, 3, 3, 1, 0}, {49, 1, 2, 3, 4, 5, 6, 0}}) {
    // 12345 is not a perfect square, so a slot that get_vals left unwritten cannot pass the
    // comparison below.
    std::vector<uint64_t> out(ids.size(), 12345);
    column.get_vals(ids, out);
    std::vector<std::optional<uint64_t>> opt(ids.size());
    column.get_vals_opt(ids, opt);
    for (size_t i = 0; i < ids.size(); ++i) {
      EXPECT_EQ(out[i], column.get_val(ids[i]));
      ASSERT_TRUE(opt[i].has_value());
      EXPECT_EQ(*opt[i], column.get_val(ids[i]));
    }
  }
  std::vector<uint64_t> range(5);
  // The length of the output sets how many rows are read: five slots from row 10 cover rows 10 to
  // 14.
  column.get_range(10, range);
  EXPECT_EQ(range, (std::vector<uint64_t>{100, 121, 144, 169, 196}));

  std::vector<uint64_t> values;
  // The loop below ends on an empty optional, not on a zero value, so row 0, whose square is 0,
  // does not stop it.
  auto it = column.iter();
  while (auto v = it->next()) values.push_back(*v);
  ASSERT_EQ(values.size(), 50u);
  EXPECT_EQ(values[7], 49u);
}

TEST(ColumnValuesTest, MismatchedBatchLengthsStop) {
  const SquaresColumn column(10);
  std::vector<uint32_t> ids = {1, 2};
  std::vector<uint64_t> out(3);
  // The expected text is a regular expression matched against the dying child's stderr, hence the
  // escaped parentheses. Rewording the assertion message breaks this test.
  EXPECT_DEATH(column.get_vals(ids, out), "assertion failed: indexes.len\\(\\) == output.len\\(\\)");
}

TEST(ColumnValuesTest, DefaultRangeSearchClampsAndAppends) {
  const SquaresColumn column(10);  // 0 1 4 9 16 25 36 49 64 81
  // The 77 stands for an earlier result that the search must leave in place, since it appends and
  // does not clear.
  std::vector<uint32_t> out = {77};
  column.get_row_ids_for_value_range(4, 49, 0, 1000, out);  // end clamped, bounds inclusive
  EXPECT_EQ(out, (std::vector<uint32_t>{77, 2, 3, 4, 5, 6, 7}));
  out.clear();
  // Row 10 would square to 100, which lies inside the bounds, so it would show up here if the end
  // were not clamped to the 10 rows.
  column.get_row_ids_for_value_range(0, 100, 10, 20, out);  // start at the clamped end
  EXPECT_TRUE(out.empty());
  column.get_row_ids_for_value_range(49, 4, 0, 10, out);  // low > high
  EXPECT_TRUE(out.empty());
}

TEST(ColumnValuesTest, VecColumn) {
  const VecColumn empty({});
  EXPECT_EQ(empty.num_vals(), 0u);
  // An empty column reports 0 for both extremes, so only num_vals tells it apart from a column of
  // zeros.
  EXPECT_EQ(empty.min_value(), 0u);
  EXPECT_EQ(empty.max_value(), 0u);
  EXPECT_FALSE(empty.iter()->next());

  const VecColumn column({5, 2, 9, 2});
  EXPECT_EQ(column.min_value(), 2u);
  EXPECT_EQ(column.max_value(), 9u);
  std::vector<uint64_t> out(2);
  column.get_range(1, out);
  EXPECT_EQ(out, (std::vector<uint64_t>{2, 9}));
  std::vector<uint32_t> rows;
  // Both rows holding the duplicate 2 are reported, in row order and not in value order.
  column.get_row_ids_for_value_range(2, 5, 0, 4, rows);
  EXPECT_EQ(rows, (std::vector<uint32_t>{0, 1, 3}));
  EXPECT_DEATH(column.get_val(4), "index out of bounds");
  std::vector<uint64_t> too_long(3);
  // Three slots from row 2 would need rows 2, 3 and 4, but the last row is 3. The read must stop,
  // not fill part of the output.
  EXPECT_DEATH(column.get_range(2, too_long), "range end index out of range");
}

TEST(MonotonicMappingTest, IntegerImages) {
  // Each image equals the value plus 2^63, so signed order becomes unsigned order: -1 lands on H -
  // 1, just below the image of 0.
  const struct {
    int64_t value;
    uint64_t image;
  } i64_cases[] = {
      {std::numeric_limits<int64_t>::min(), 0},
      {-1, H - 1},
      {0, H},
      {std::numeric_limits<int64_t>::max(), ~uint64_t{0}},
  };
  for (const auto& c : i64_cases) {
    EXPECT_EQ(to_u64(c.value), c.image);
    EXPECT_EQ(from_u64<int64_t>(c.image), c.value);
    EXPECT_EQ(to_u64(DateTime::from_timestamp_nanos(c.value)), c.image);
    EXPECT_EQ(from_u64<DateTime>(c.image).into_timestamp_nanos(), c.value);  // precision kept
  }
  EXPECT_EQ(to_u64(true), 1u);
  EXPECT_EQ(to_u64(false), 0u);
  // Reading back is not limited to the images to_u64 produces: a stored 7 still reads as true.
  EXPECT_TRUE(from_u64<bool>(7));
  EXPECT_FALSE(from_u64<bool>(0));
  EXPECT_EQ(to_u64(uint32_t{0xFFFF'FFFF}), 0xFFFF'FFFFu);
  // Only the low 32 bits survive the read, so the 5 in the upper half is dropped.
  EXPECT_EQ(from_u64<uint32_t>((uint64_t{5} << 32) | 9), 9u);
}

TEST(MonotonicMappingTest, FloatImagesKeepOrderAndBits) {
  const double inf = std::numeric_limits<double>::infinity();
  // Negation sets the sign bit of the NaN, which moves its image from the top of the order to the
  // bottom.
  const double neg_nan = -std::numeric_limits<double>::quiet_NaN();
  const double pos_nan = std::numeric_limits<double>::quiet_NaN();
  // Increasing order: negative NaN, -inf, negatives, -0.0, +0.0, positives, +inf, positive NaN.
  const double ordered[] = {neg_nan, -inf, -1e300, -1.0, -5e-324, -0.0, 0.0, 5e-324, 1.0, 1e300, inf, pos_nan};
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    // The comparison is strict, so even -0.0 and 0.0, which are equal as doubles, need distinct
    // images.
    EXPECT_LT(to_u64(ordered[i]), to_u64(ordered[i + 1])) << i;
  }
  EXPECT_EQ(to_u64(0.0), H);
  EXPECT_EQ(to_u64(-0.0), H - 1);
  for (const uint64_t bits : {std::bit_cast<uint64_t>(neg_nan), std::bit_cast<uint64_t>(pos_nan),
                              uint64_t{0x7FF0'0000'0000'0123}, uint64_t{0xFFF8'0000'0000'BEEF},
                              std::bit_cast<uint64_t>(-0.0), uint64_t{1}}) {
    // Bits are compared because == on doubles would fail for every NaN and could not tell -0.0
    // from 0.0. The listed patterns include NaNs with payloads, which must survive the round trip.
    EXPECT_EQ(std::bit_cast<uint64_t>(from_u64<double>(to_u64(std::bit_cast<double>(bits)))), bits);
  }
}

using I64Column = std::shared_ptr<const ColumnValues<int64_t>>;

// An i64 column over the stored images of `values`.
template <typename T>
std::shared_ptr<const ColumnValues<T>> typed_column(const std::vector<T>& values) {
  std::vector<uint64_t> stored;
  // Copying each element into a T matters for std::vector<bool>, whose iterators yield proxies and
  // not bools; to_u64 then sees a real bool.
  for (const T v : values) stored.push_back(to_u64(v));
  using M = StrictlyMonotonicMappingInverter<StrictlyMonotonicMappingToInternal<T>>;
  // The inverter turns the T-to-u64 mapping around: reads go from stored u64 to T, while search
  // bounds go from T to u64.
  return std::make_shared<MonotonicMappingColumn<VecColumn, M>>(VecColumn(std::move(stored)));
}

// B is deduced from both bounds, so callers must pass two values of the same type. Both bounds are
// inclusive and the whole column is searched.
template <typename Column, typename B>
std::vector<uint32_t> rows_in(const Column& column, B low, B high) {
  std::vector<uint32_t> out;
  column.get_row_ids_for_value_range(low, high, 0, column.num_vals(), out);
  return out;
}

TEST(MonotonicMappingTest, TypedViewsSearchTheirStoredImages) {
  const auto ints = typed_column<int64_t>({-7, -5, 0, 5, 6, std::numeric_limits<int64_t>::min()});
  EXPECT_EQ(ints->get_val(0), -7);
  EXPECT_EQ(rows_in(*ints, int64_t{-5}, int64_t{5}), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(ints->min_value(), std::numeric_limits<int64_t>::min());  // the image of the stored minimum
  const auto floats = typed_column<double>({0.0, -0.0, 1.5, -2.0});
  EXPECT_EQ(rows_in(*floats, -0.0, 0.0), (std::vector<uint32_t>{0, 1}));
  // The search compares images, not doubles: the bounds are H to H, and -0.0 in row 1 has image H
  // - 1, so it is left out although -0.0 == 0.0.
  EXPECT_EQ(rows_in(*floats, 0.0, 0.0), (std::vector<uint32_t>{0}));
  const auto bools = typed_column<bool>({true, false, true});
  EXPECT_EQ(rows_in(*bools, true, true), (std::vector<uint32_t>{0, 2}));

  std::vector<int64_t> iterated;
  auto it = ints->iter();
  while (auto v = it->next()) iterated.push_back(*v);
  EXPECT_EQ(iterated, (std::vector<int64_t>{-7, -5, 0, 5, 6, std::numeric_limits<int64_t>::min()}));
}

TEST(MonotonicMappingTest, FloatViewsOfIntegerColumnsRoundTheirBounds) {
  const auto ints = typed_column<int64_t>({-3, -2, -1, 0, 1, 2, 3, 4, std::numeric_limits<int64_t>::max(),
                                           std::numeric_limits<int64_t>::min()});
  // Two mappings are stacked here: double bounds first become int64 bounds, which the inner column
  // then turns into stored u64 images.
  const MonotonicMappingColumn<I64Column, MapI64ToF64> as_f64(ints);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double low, high;
    std::vector<uint32_t> rows;
  } cases[] = {
      {1.5, 3.7, {5, 6}},           // 2, 3: the lower bound rounds up, the upper down
      {-2.5, -0.5, {1, 2}},         // -2, -1
      {1.0, 1.0, {4}},              // whole bounds stay
      {0.2, 0.8, {}},               // no integer between
      {nan, 3.0, {}},               // NaN selects nothing
      {-1.0, nan, {}},
      {-inf, -2.5, {0, 9}},         // saturates at the i64 minimum
      {3.5, inf, {7, 8}},           // and at the maximum
      {1e30, inf, {}},              // above every value
      {-inf, -1e30, {}},            // below every value
      {9.223372036854775808e18, 1e19, {8}},  // 2^63: the image of the maximum
  };
  // Converting each bound on its own would not be enough. 1e30 saturates to the int64 maximum and
  // would wrongly select row 8, and NaN converts to 0, so NaN to 3.0 would select rows 3 to 6.
  // Such ranges have to come out empty.
  for (const auto& c : cases) {
    EXPECT_EQ(rows_in(as_f64, c.low, c.high), c.rows) << c.low << " .. " << c.high;
  }
  EXPECT_EQ(as_f64.get_val(0), -3.0);

  const auto unsigned_values = std::make_shared<VecColumn>(std::vector<uint64_t>{0, 1, 2, 3, ~uint64_t{0}});
  const MonotonicMappingColumn<std::shared_ptr<const ColumnValues<uint64_t>>, MapU64ToF64> u_as_f64(unsigned_values);
  EXPECT_EQ(rows_in(u_as_f64, -1.0, 2.0), (std::vector<uint32_t>{0, 1, 2}));
  // The range lies wholly below zero. Clamping both bounds to 0 would wrongly match row 0, whereas
  // in the case above only the lower bound is clamped and rows 0 to 2 are right.
  EXPECT_EQ(rows_in(u_as_f64, -5.0, -1.0), (std::vector<uint32_t>{}));
  EXPECT_EQ(rows_in(u_as_f64, 2.5, inf), (std::vector<uint32_t>{3, 4}));
  EXPECT_EQ(rows_in(u_as_f64, nan, inf), (std::vector<uint32_t>{}));

  // The value conversions themselves truncate and saturate.
  EXPECT_EQ(MapI64ToF64::to_input(-2.7), -2);
  EXPECT_EQ(MapI64ToF64::to_input(nan), 0);
  EXPECT_EQ(MapI64ToF64::to_input(1e300), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(MapU64ToF64::to_input(-3.0), 0u);
  EXPECT_EQ(MapU64ToF64::to_input(1e300), ~uint64_t{0});
}

TEST(MonotonicMappingTest, SameBitsViews) {
  const auto small = std::make_shared<VecColumn>(std::vector<uint64_t>{1, 5, 9});
  // The stored values are below 2^63, where the same bits mean the same number in both types, so
  // order is kept under the signed view.
  const MonotonicMappingColumn<std::shared_ptr<const ColumnValues<uint64_t>>, MapU64ToI64> as_i64(small);
  EXPECT_EQ(as_i64.max_value(), 9);
  EXPECT_EQ(rows_in(as_i64, int64_t{2}, int64_t{9}), (std::vector<uint32_t>{1, 2}));
  const auto positives = typed_column<int64_t>({0, 4, 8});
  // A read passes through both views: 4 is stored as H + 4, the inner column gives back int64 4,
  // and this one yields u64 4. The bounds 0 and 4 travel the other way, to H and H + 4.
  const MonotonicMappingColumn<I64Column, MapI64ToU64> as_u64(positives);
  EXPECT_EQ(rows_in(as_u64, uint64_t{0}, uint64_t{4}), (std::vector<uint32_t>{0, 1}));
}

}  // namespace
}  // namespace sevrik::columnar
