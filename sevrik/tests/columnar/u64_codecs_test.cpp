// The u64 value codecs: the exact bytes of small columns, the choice by estimate, round
// trips of every stored type, range searches against a plain filter, and damaged bytes
// through every reader.
#include <gtest/gtest.h>

#include <random>

#include "columnar/column_values/u64_based/u64_based.h"

namespace sevrik::columnar {
namespace {

// The order in these lists counts: on equal estimates the earlier codec is written. The tests also
// index per_codec by position, so entry 1 is BlockwiseLinear for the first list and Linear for the
// second.
constexpr CodecType kWriterCodecs[] = {CodecType::Bitpacked, CodecType::BlockwiseLinear};
constexpr CodecType kOffsetCodecs[] = {CodecType::Bitpacked, CodecType::Linear};

// An Iterable over a vector (std::vector<bool> included).
template <typename T>
class VectorIterable final : public Iterable<T> {
 public:
  explicit VectorIterable(const std::vector<T>& values) : values_(values) {}
  BoxedValueIter<T> boxed_iter() const override { return std::make_unique<Iter>(values_); }

 private:
  struct Iter final : ValueIter<T> {
    explicit Iter(const std::vector<T>& v) : values(v) {}
    std::optional<T> next() override {
      // The position stays where it is at the end, so further calls keep answering nullopt.
      if (pos >= values.size()) return std::nullopt;
      return static_cast<T>(values[pos++]);
    }
    const std::vector<T>& values;
    size_t pos = 0;
  };
  const std::vector<T>& values_;
};

template <typename T = uint64_t>
std::vector<uint8_t> write_column(const std::vector<T>& values, std::span<const CodecType> codecs) {
  // Returns the complete column: the codec byte, the statistics and the codec's body. The choice
  // among the codecs is made inside the call, and tests read the first byte to see which one won.
  VecWriter out;
  const VectorIterable<T> source(values);
  auto r = serialize_u64_based_column_values<T>(source, codecs, out);
  EXPECT_TRUE(r) << r.error().to_string();
  return out.take();
}

std::vector<uint64_t> iota(uint64_t n, uint64_t step = 1) {
  std::vector<uint64_t> v(n);
  for (uint64_t i = 0; i < n; ++i) v[i] = i * step;
  return v;
}

// The estimates stand in the order of the codec list. An empty one means that the codec cannot be
// used for these values.
struct Estimates {
  ColumnStats stats;
  std::vector<std::optional<uint64_t>> per_codec;
};

// Repeats the writer's choice step by step so that the numbers can be checked. All values go to
// the statistics and to the estimators first. Each estimator is then finalized before it is asked,
// and it is asked with the finished statistics, since the size depends on the gcd and the row
// count.
Estimates estimate_all(const std::vector<uint64_t>& values, std::span<const CodecType> codecs) {
  StatsCollector collector;
  std::vector<std::unique_ptr<ColumnCodecEstimator>> estimators;
  for (auto c : codecs) estimators.push_back(make_estimator(c));
  for (uint64_t v : values) {
    collector.collect(v);
    for (auto& e : estimators) e->collect(v);
  }
  Estimates out{collector.stats(), {}};
  for (auto& e : estimators) {
    e->finalize();
    out.per_codec.push_back(e->estimate(out.stats));
  }
  return out;
}

using Bytes = std::vector<uint8_t>;

TEST(U64CodecsTest, SmallColumnsHaveTheirExactBytes) {
  // The statistics are the minimum, the gcd, the span divided by the gcd, and the row count, as
  // VInts. For 10, 20, 30 the body holds (v - 10) / 10, so 0, 1, 2 in 2 bits each from the low
  // end: 4 + 32 = 0x24. For 1000 times 7 the width is 0 and there is no body.
  const struct {
    const char* name;
    std::vector<uint64_t> values;
    std::vector<uint64_t> estimates;  // Bitpacked, BlockwiseLinear
    Bytes bytes;
  } cases[] = {
      {"10 20 30", {10, 20, 30}, {5, 15}, {0x00, 0x8A, 0x8A, 0x82, 0x83, 0x24}},
      {"empty", {}, {4, 8}, {0x00, 0x80, 0x81, 0x80, 0x80}},
      {"1000 x 7", std::vector<uint64_t>(1000, 7), {5, 15}, {0x00, 0x87, 0x81, 0x80, 0x68, 0x87}},
      {"0..999",
       iota(1000),
       {1256, 25},
       {0x02, 0x80, 0x81, 0x67, 0x87, 0x68, 0x87,                                    // statistics
        0x00, 0x00, 0x00, 0x00, 0x90, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x90, 0x00, 0x84, 0x00,  // table
        0x0F, 0x00, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    const auto est = estimate_all(c.values, kWriterCodecs);
    // An estimate leaves out the codec byte. For 0..999, bitpacking takes 6 bytes of statistics
    // and 1000 values of 10 bits, 1250 bytes, so 1256. Blockwise takes 25 and wins.
    EXPECT_EQ(est.per_codec[0], c.estimates[0]) << c.name;
    EXPECT_EQ(est.per_codec[1], c.estimates[1]) << c.name;
    const Bytes bytes = write_column(c.values, kWriterCodecs);
    EXPECT_EQ(bytes, c.bytes) << c.name;
    auto column = load_u64_based_column_values<uint64_t>(SharedBytes(bytes));
    ASSERT_TRUE(column) << c.name << ": " << column.error().to_string();
    ASSERT_EQ((*column)->num_vals(), c.values.size());
    for (uint32_t i = 0; i < c.values.size(); ++i) ASSERT_EQ((*column)->get_val(i), c.values[i]) << c.name;
  }
  // One codec byte, 6 of statistics, 15 of block table and 4 for the table's length. The lines fit
  // exactly, so both blocks have width 0 and no data. Their slopes are 2^32, which is 1 with 32
  // fractional bits, and the second block begins at 512.
  EXPECT_EQ(write_column(iota(1000), kWriterCodecs).size(), 26u);
}

TEST(U64CodecsTest, StatisticsAndTheirBytes) {
  const auto stats = estimate_all({10, 20, 30}, kWriterCodecs).stats;
  EXPECT_EQ(stats, (ColumnStats{10, 10, 30, 3}));
  VecWriter w;
  ASSERT_TRUE(serialize(stats, w));
  // The third byte is not the maximum but (30 - 10) / 10 = 2. A reader gets the maximum back as 10
  // + 2 * 10.
  EXPECT_EQ(w.bytes(), (Bytes{0x8A, 0x8A, 0x82, 0x83}));
  EXPECT_EQ(stats.num_bytes(), 4u);
  const uint64_t b = 1'000'000'000;
  // The gcd is taken over the distances between values, not over the values: they all end in 5,
  // but lie 3b, 7b and 2b above the first.
  EXPECT_EQ(estimate_all({5, 3 * b + 5, 7 * b + 5, 2 * b + 5}, kWriterCodecs).stats.gcd, b);
  // Equal values have no distance but 0. The gcd is then given as 1, because values are divided by
  // it and a stored 0 is refused on loading.
  EXPECT_EQ(estimate_all({8, 8, 8}, kWriterCodecs).stats.gcd, 1u);
  EXPECT_EQ(estimate_all({100, 40, 70}, kWriterCodecs).stats, (ColumnStats{30, 40, 100, 3}));
}

TEST(U64CodecsTest, ChoiceByEstimate) {
  // 600 values 0, 3, 6, ...: a line fits exactly.
  const auto values = iota(600, 3);
  const auto linear = estimate_all(values, kOffsetCodecs);
  // 600 values divided by the gcd 3 run up to 599, so 10 bits each: 750 bytes and 6 of statistics.
  // The line needs 7 bytes instead, 13 in all.
  EXPECT_EQ(linear.per_codec[0], 756u);
  EXPECT_EQ(linear.per_codec[1], 13u);
  EXPECT_EQ(write_column(values, kOffsetCodecs)[0], 1);
  const auto blockwise = estimate_all(values, kWriterCodecs);
  // The saving is larger than the rest of the estimate, and the result stops at 0 instead of
  // wrapping to a huge number that would lose the choice.
  EXPECT_EQ(blockwise.per_codec[1], 0u);  // the gcd saving of 75 bytes
  EXPECT_EQ(write_column(values, kWriterCodecs)[0], 2);
  // Fewer than 512 values never get a line.
  const auto short_column = iota(511, 3);
  // The estimate is missing rather than large, so the choice has to skip this codec. Bitpacked is
  // what remains.
  EXPECT_FALSE(estimate_all(short_column, kOffsetCodecs).per_codec[1]);
  EXPECT_EQ(write_column(short_column, kOffsetCodecs)[0], 0);
  // Equal estimates: the codec listed first wins, in either order.
  constexpr CodecType blockwise_first[] = {CodecType::BlockwiseLinear, CodecType::Bitpacked};
  const std::vector<uint64_t> tied = {1, 18, 32, 49, 65, 81, 98, 113, 130, 144, 160, 177, 194, 210, 226, 242};
  const auto tied_estimates = estimate_all(tied, kWriterCodecs);
  ASSERT_EQ(tied_estimates.per_codec[0], std::optional<uint64_t>(21));
  ASSERT_EQ(tied_estimates.per_codec[1], std::optional<uint64_t>(21));
  // A later codec replaces the current best only with a strictly smaller estimate. Both have 21
  // here, so swapping the list swaps the codec. Changing this would change the bytes written for
  // tied columns.
  EXPECT_EQ(write_column(tied, kWriterCodecs)[0], 0);
  EXPECT_EQ(write_column(tied, blockwise_first)[0], 2);
  const std::vector<uint64_t> constant(1000, 7);  // 15 against 5: bitpacked, though listed second
  EXPECT_EQ(write_column(constant, blockwise_first)[0], 0);
  // No codec answers.
  constexpr CodecType only_linear[] = {CodecType::Linear};
  VecWriter out;
  const SpanIterable<uint64_t> src(short_column);
  // The 511 values are one too few for a line, and no other codec is offered. The writer has to
  // report that instead of falling back to a codec outside the list.
  auto r = serialize_u64_based_column_values<uint64_t>(src, only_linear, out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "No available applicable codec.");
  EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidData);
}

TEST(U64CodecsTest, LineFitting) {
  const Line falling = Line::train(VecColumn({30, 20, 10}));
  // This is -10 * 2^32 - 1 in two's complement, a slope just under -10. Rounding down then gives
  // 19 and 9 where the values are 20 and 10, so the line stays below them and the differences to
  // store are 0, 1 and 1.
  EXPECT_EQ(falling.slope, ~(uint64_t{10} << 32));
  EXPECT_EQ(falling.intercept, 30u);
  EXPECT_EQ(falling.eval(0), 30u);
  EXPECT_EQ(falling.eval(1), 19u);
  EXPECT_EQ(falling.eval(2), 9u);
  VecWriter w;
  ASSERT_TRUE(serialize(falling, w));
  // A negative slope has its top bits set, so as a VInt it fills all ten groups of 7 bits. The
  // intercept 30 takes the last byte.
  EXPECT_EQ(w.size(), 11u);  // a 10-byte slope
  // One value gives no direction, so the line is zero and all of 42 is left as the difference.
  EXPECT_EQ(Line::train(VecColumn({42})), (Line{0, 0}));
  // No value lies below the line.
  std::mt19937_64 rng(5);
  std::vector<uint64_t> noisy(300);
  for (size_t i = 0; i < noisy.size(); ++i) noisy[i] = 1'000'000 + 7 * i + rng() % 50;
  const Line line = Line::train(VecColumn(noisy));
  uint64_t largest = 0;
  // The subtraction is unsigned. If a value lay below the line, the difference would wrap to
  // nearly 2^64 and break the limit of 200, so this one check covers both the sign and the size.
  for (uint32_t i = 0; i < noisy.size(); ++i) largest = std::max(largest, noisy[i] - line.eval(i));
  EXPECT_LT(largest, 200u);
}

TEST(U64CodecsTest, BlockwiseWithAOneValueLastBlock) {
  // The first 512 values fill a block and the last one stands alone in the second, where there is
  // no other point to take a slope from. It is also far off the first block's line, so it cannot
  // be read back with the wrong block.
  std::vector<uint64_t> values = iota(512, 2);
  values.push_back(77'777);
  constexpr CodecType only_blockwise[] = {CodecType::BlockwiseLinear};
  const Bytes bytes = write_column(values, only_blockwise);
  auto column = load_u64_based_column_values<uint64_t>(SharedBytes(bytes));
  ASSERT_TRUE(column);
  for (uint32_t i = 0; i < values.size(); ++i) ASSERT_EQ((*column)->get_val(i), values[i]);
}

// Random columns of several shapes.
std::vector<uint64_t> random_column(std::mt19937_64& rng, int shape, size_t n) {
  // The generator is shared with the caller, so the shapes depend on the order of the calls;
  // adding a draw changes all later columns. The falling shape cannot drop below 0 at the sizes
  // used, since 3 * 1500 is small against 2^40.
  std::vector<uint64_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    switch (shape) {
      case 0: v[i] = rng() % 20; break;                               // narrow
      case 1: v[i] = 1'000'000 + 17 * i + rng() % 5; break;            // near a line
      case 2: v[i] = (rng() % 1000) * 1'000'003; break;                // a gcd
      case 3: v[i] = rng(); break;                                     // full width
      default: v[i] = (uint64_t{1} << 40) - i * 3 + rng() % 2; break;  // falling
    }
  }
  return v;
}

TEST(U64CodecsTest, RangeSearchMatchesAPlainFilterForEveryCodec) {
  std::mt19937_64 rng(11);
  for (const CodecType codec : {CodecType::Bitpacked, CodecType::Linear, CodecType::BlockwiseLinear}) {
    for (int shape = 0; shape < 5; ++shape) {
      // The smallest size is 512 because the Linear codec gives no estimate for fewer values, and
      // a list holding just that codec would then fail to write.
      for (const size_t n : {size_t{512}, size_t{700}, size_t{1500}}) {
        const auto values = random_column(rng, shape, n);
        // A list of one codec forces it, also for shapes where another would be smaller. The check
        // of the first byte confirms it.
        const CodecType list[] = {codec};
        const Bytes bytes = write_column(values, list);
        ASSERT_EQ(bytes[0], static_cast<uint8_t>(codec));
        auto column = load_u64_based_column_values<uint64_t>(SharedBytes(bytes));
        ASSERT_TRUE(column) << column.error().to_string();
        const auto& col = **column;
        for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(col.get_val(i), values[i]);
        EXPECT_EQ(col.min_value(), *std::min_element(values.begin(), values.end()));
        EXPECT_EQ(col.max_value(), *std::max_element(values.begin(), values.end()));
        for (int trial = 0; trial < 25; ++trial) {
          uint32_t start = static_cast<uint32_t>(rng() % (n + 1));
          uint32_t end = static_cast<uint32_t>(rng() % (n + 1));
          if (start > end) std::swap(start, end);
          // In the gcd shape the values are multiples of 1,000,003, so low + 1 lies between two of
          // them. The search works on divided values and has to round such a low bound up;
          // rounding down would let in the row that held low.
          uint64_t low = values[rng() % n] + (trial % 3 == 0 ? 1 : 0);  // off the gcd grid too
          uint64_t high = values[rng() % n];
          // Each fourth trial keeps its bounds as drawn, so some ranges are reversed and must give
          // no rows.
          if (trial % 4 != 0 && low > high) std::swap(low, high);
          // Bounds far outside the stored values must be cut to them before they are scaled, and
          // the result is the whole window.
          if (trial == 1) low = 0, high = ~uint64_t{0};
          std::vector<uint32_t> expected;
          for (uint32_t r = start; r < end; ++r) {
            if (low <= values[r] && values[r] <= high) expected.push_back(r);
          }
          std::vector<uint32_t> out;
          col.get_row_ids_for_value_range(low, high, start, end, out);
          ASSERT_EQ(out, expected) << "codec " << int(codec) << " shape " << shape << " window " << start << ".."
                                   << end << " range " << low << ".." << high;
        }
      }
    }
  }
}

TEST(U64CodecsTest, EveryStoredTypeRoundTrips) {
  const std::vector<int64_t> ints = {-5, 3, std::numeric_limits<int64_t>::min(), 0, 99};
  auto i64 = load_u64_based_column_values<int64_t>(SharedBytes(write_column(ints, kWriterCodecs)));
  ASSERT_TRUE(i64);
  for (uint32_t i = 0; i < ints.size(); ++i) EXPECT_EQ((*i64)->get_val(i), ints[i]);
  std::vector<uint32_t> rows;
  (*i64)->get_row_ids_for_value_range(-5, 5, 0, 5, rows);
  // Negative numbers must sort below positive ones after the mapping to u64. Rows 0, 1 and 3 hold
  // -5, 3 and 0; the minimum in row 2 and the 99 in row 4 fall outside.
  EXPECT_EQ(rows, (std::vector<uint32_t>{0, 1, 3}));
  EXPECT_EQ((*i64)->min_value(), std::numeric_limits<int64_t>::min());

  const std::vector<double> floats = {-0.0, 0.0, -1.5, 1e300, -std::numeric_limits<double>::infinity()};
  auto f64 = load_u64_based_column_values<double>(SharedBytes(write_column(floats, kWriterCodecs)));
  ASSERT_TRUE(f64);
  for (uint32_t i = 0; i < floats.size(); ++i) {
    // Compares bits because -0.0 == 0.0 is true for doubles, and a lost sign would go unnoticed.
    EXPECT_EQ(std::bit_cast<uint64_t>((*f64)->get_val(i)), std::bit_cast<uint64_t>(floats[i]));
  }
  rows.clear();
  (*f64)->get_row_ids_for_value_range(0.0, 0.0, 0, 5, rows);
  // Only row 1 matches. The two zeros are stored as different integers with -0.0 the lower one, so
  // a range from 0.0 leaves out row 0, unlike a comparison of doubles.
  EXPECT_EQ(rows, (std::vector<uint32_t>{1}));

  const std::vector<bool> flags = {true, false, true};
  auto b = load_u64_based_column_values<bool>(SharedBytes(write_column(flags, kWriterCodecs)));
  ASSERT_TRUE(b);
  EXPECT_TRUE((*b)->get_val(0));
  EXPECT_FALSE((*b)->get_val(1));

  const std::vector<DateTime> times = {DateTime::from_timestamp_nanos(-1), DateTime::from_timestamp_nanos(1'700'000'000'123'456'789)};
  auto dt = load_u64_based_column_values<DateTime>(SharedBytes(write_column(times, kWriterCodecs)));
  ASSERT_TRUE(dt);
  EXPECT_EQ((*dt)->get_val(1), times[1]);

  const auto offsets32 = [] {
    std::vector<uint32_t> v(1000);
    for (uint32_t i = 0; i < v.size(); ++i) v[i] = i * 4;
    return v;
  }();
  const Bytes offset_bytes = write_column(offsets32, kOffsetCodecs);
  // A steady step of 4 over 1000 rows is long enough for a line and fits one exactly, so Linear
  // beats bitpacking here.
  EXPECT_EQ(offset_bytes[0], 1);  // linear
  auto u32 = load_u64_based_column_values<uint32_t>(SharedBytes(offset_bytes));
  ASSERT_TRUE(u32);
  for (uint32_t i = 0; i < offsets32.size(); ++i) ASSERT_EQ((*u32)->get_val(i), offsets32[i]);
  // A stored value above 2^32 - 1 reads back as its low 32 bits.
  auto wide = load_u64_based_column_values<uint32_t>(
      SharedBytes(write_column(std::vector<uint64_t>{(uint64_t{3} << 32) | 8}, kWriterCodecs)));
  ASSERT_TRUE(wide);
  EXPECT_EQ((*wide)->get_val(0), 8u);
}

TEST(U64CodecsTest, LoadErrors) {
  // Bytes are read in order: codec, four statistics VInts, then the body, so the first thing wrong
  // decides the error. In {0x00, 0x8A, 0x8A, 0x02} the last byte lacks the high bit and the VInt
  // runs off the end. In the blockwise rows, 0x80, 0x80, 60 is one table entry with slope 0,
  // intercept 0 and width 60, and 0x03 is the table's length.
  const struct {
    Bytes bytes;
    IoErrorKind kind;
    std::string text;
  } cases[] = {
      {{}, IoErrorKind::InvalidData, "Failed to read codec type"},
      {{0x03, 0x80, 0x81, 0x80, 0x80}, IoErrorKind::InvalidData, "Failed to read codec type"},
      {{0x00, 0x80, 0x80, 0x80, 0x80}, IoErrorKind::InvalidData, "GCD of 0 is forbidden"},
      {{0x00, 0x8A, 0x8A, 0x02}, IoErrorKind::InvalidData, "Reach end of buffer while reading VInt"},
      {{0x01, 0x80, 0x81, 0x80, 0x80, 0x80, 0x80}, IoErrorKind::UnexpectedEof, "failed to fill whole buffer"},
      {{0x01, 0x80, 0x81, 0x80, 0x80, 0x80}, IoErrorKind::InvalidData, "Reach end of buffer while reading VInt"},
      // Damage the format rules out: widths 57..63 and above 64, bodies shorter than their
      // rows, a missing or oversized block table.
      {{0x01, 0x80, 0x81, 0x80, 0x80, 0x80, 0x80, 57}, IoErrorKind::InvalidData, "Invalid bit width in column values"},
      {{0x01, 0x80, 0x81, 0x80, 0x80, 0x80, 0x80, 63}, IoErrorKind::InvalidData, "Invalid bit width in column values"},
      {{0x01, 0x80, 0x81, 0x80, 0x80, 0x80, 0x80, 65}, IoErrorKind::InvalidData, "Invalid bit width in column values"},
      {{0x01, 0x80, 0x81, 0x80, 0x82, 0x80, 0x80, 8, 0x01}, IoErrorKind::InvalidData, "Column values end before their rows"},
      {{0x00, 0x8A, 0x8A, 0x82, 0x83}, IoErrorKind::InvalidData, "Column values end before their rows"},
      {{0x00, 0x80, 0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0x8F}, IoErrorKind::InvalidData, "Column values end before their rows"},
      {{0x02, 0x80, 0x81, 0x80, 0x80, 0x00, 0x00}, IoErrorKind::InvalidData, "Invalid block table in column values"},
      {{0x02, 0x80, 0x81, 0x80, 0x80, 0x05, 0x00, 0x00, 0x00}, IoErrorKind::InvalidData, "Invalid block table in column values"},
      {{0x02, 0x80, 0x81, 0x80, 0x81, 0x00, 0x00, 0x00, 0x00}, IoErrorKind::InvalidData, "Column values end before their rows"},
      {{0x02, 0x80, 0x81, 0x80, 0x81, 0x80, 0x80, 60, 0x03, 0x00, 0x00, 0x00}, IoErrorKind::InvalidData, "Invalid bit width in column values"},
      {{0x02, 0x80, 0x81, 0x80, 0x81, 0x80, 0x80, 8, 0x03, 0x00, 0x00, 0x00}, IoErrorKind::InvalidData, "Column values end before their rows"},
  };
  for (const auto& c : cases) {
    auto r = load_u64_based_column_values<uint64_t>(SharedBytes(c.bytes));
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind(), c.kind) << c.text;
    EXPECT_EQ(r.error().message(), c.text);
  }
}

// Reads every row, the range search and the iterator of a column that loaded.
uint64_t touch_everything(const ColumnValues<uint64_t>& column) {
  uint64_t sum = 0;
  // The row count is taken from the bytes and may be damaged. With a width of 0 bits a huge count
  // needs no data behind it, so the loops are capped.
  const uint32_t n = std::min<uint32_t>(column.num_vals(), 4096);
  for (uint32_t i = 0; i < n; ++i) sum += column.get_val(i);
  std::vector<uint32_t> out;
  column.get_row_ids_for_value_range(column.min_value(), column.max_value(), 0, n, out);
  auto it = column.iter();
  // The iterator is a separate way of reading, so it is run as well as get_val. An early end
  // counts as 0, and the sum may wrap.
  for (uint32_t i = 0; i < n; ++i) sum += it->next().value_or(0);
  return sum + out.size();
}

TEST(U64CodecsTest, DamagedBytesGiveErrorsOrSafeReads) {
  std::mt19937_64 rng(2024);
  const CodecType codecs[] = {CodecType::Bitpacked, CodecType::Linear, CodecType::BlockwiseLinear};
  for (const CodecType codec : codecs) {
    for (int shape = 0; shape < 5; ++shape) {
      // 600 rows are enough for the Linear codec and give the blockwise codec a full block and a
      // partial one.
      const auto values = random_column(rng, shape, 600);
      const CodecType list[] = {codec};
      const Bytes good = write_column(values, list);
      // Every truncation.
      for (size_t len = 0; len < good.size(); ++len) {
        auto r = load_u64_based_column_values<uint64_t>(SharedBytes(Bytes(good.begin(), good.begin() + len)));
        if (r) touch_everything(**r);
      }
      // Random flips and overwrites, a few bytes at a time, mostly in the header and footer.
      for (int trial = 0; trial < 300; ++trial) {
        Bytes bad = good;
        const int edits = 1 + static_cast<int>(rng() % 3);
        for (int e = 0; e < edits; ++e) {
          // Even trials hit the first 12 bytes, with the codec byte and the statistics. Odd ones
          // hit the last 24, where a blockwise column keeps its table and the table's length. A
          // changed codec byte hands the body to another reader, which must cope with it too.
          const size_t at = trial % 2 == 0 ? rng() % std::min<size_t>(bad.size(), 12)
                                           : bad.size() - 1 - rng() % std::min<size_t>(bad.size(), 24);
          bad[at] = trial % 3 == 0 ? static_cast<uint8_t>(rng()) : bad[at] ^ static_cast<uint8_t>(1u << (rng() % 8));
        }
        auto r = load_u64_based_column_values<uint64_t>(SharedBytes(bad));
        // No result is checked, because some damage still describes a valid column with other
        // values. What counts is that loading gives an error or a column whose rows can all be
        // read.
        if (r) touch_everything(**r);
      }
    }
  }
}

}  // namespace
}  // namespace sevrik::columnar
