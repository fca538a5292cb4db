// The columnar writer's recording side: the operation encoding, cardinality tracking, the
// numerical type resolution, the refusals, dictionary term ids, memory use, sort order and
// reading the operations back with a row mapping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "columnar/writer/column_operation.h"
#include "columnar/writer/columnar_writer.h"

namespace sevrik::columnar {
namespace {

using Bytes = std::vector<uint8_t>;

// The buffer is sized for the longest operation, and encode returns how many bytes it used. Only
// those n bytes are copied out, so the comparisons below also fix the length of an encoding.
template <typename V>
Bytes encoded(const ColumnOperation<V>& op) {
  uint8_t buf[kMaxEncodedOperationLen];
  const size_t n = encode(op, buf);
  return Bytes(buf, buf + n);
}

TEST(ColumnOperationEncoding, ExactBytesAndRoundTrip) {
  // The first byte holds the payload length in its low bits, and 0x40 marks a value rather than a
  // new row. Row 0 has no payload at all; row 300 is 0x012C, so 0x02 announces two bytes, low byte
  // first.
  EXPECT_EQ(encoded(ColumnOperation<bool>::new_row(0)), (Bytes{0x00}));
  EXPECT_EQ(encoded(ColumnOperation<bool>::new_row(300)), (Bytes{0x02, 0x2C, 0x01}));
  // A numerical value spends its first payload byte on the type: 0 for i64, 1 for u64, 2 for f64.
  // The i64 is zigzag coded, so -1 becomes 1, and the two payload bytes give 0x40 + 2 = 0x42. The
  // u64 zero below needs no byte after its type.
  EXPECT_EQ(encoded(ColumnOperation<NumericalValue>::of(NumericalValue::i64(-1))), (Bytes{0x42, 0x00, 0x01}));
  EXPECT_EQ(encoded(ColumnOperation<NumericalValue>::of(NumericalValue::u64(0))), (Bytes{0x41, 0x01}));
  // A double keeps its eight bytes, zeros included: 0x49 is 0x40 plus 9, the type byte and the
  // bits of 1.0 with the low byte first.
  EXPECT_EQ(encoded(ColumnOperation<NumericalValue>::of(NumericalValue::f64(1.0))),
            (Bytes{0x49, 0x02, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  EXPECT_EQ(encoded(ColumnOperation<bool>::of(true)), (Bytes{0x41, 0x01}));
  EXPECT_EQ(encoded(ColumnOperation<uint32_t>::of(0u)), (Bytes{0x40}));
  Ipv6Addr one;
  one.octets[15] = 1;
  // An address is written in full, in octet order: 0x50 is 0x40 + 16. The resize to 16 counts the
  // first byte, so it adds 15 zeros, and the 1 pushed last is octet 15.
  Bytes ip = {0x50};
  ip.resize(16, 0);
  ip.push_back(1);
  EXPECT_EQ(encoded(ColumnOperation<Ipv6Addr>::of(one)), ip);

  // Extremes decode to what was encoded.
  const std::vector<NumericalValue> numbers = {
      NumericalValue::i64(std::numeric_limits<int64_t>::min()), NumericalValue::i64(std::numeric_limits<int64_t>::max()),
      NumericalValue::i64(0),  NumericalValue::u64(std::numeric_limits<uint64_t>::max()),
      NumericalValue::f64(-0.0), NumericalValue::f64(-1.5e300)};
  // The encodings are joined with nothing between them. The iterator can split them again because
  // the first byte of each operation gives its length.
  Bytes list;
  for (const auto& v : numbers) {
    const Bytes b = encoded(ColumnOperation<NumericalValue>::of(v));
    list.insert(list.end(), b.begin(), b.end());
  }
  ColumnOperationIter<NumericalValue> it{std::span<const uint8_t>(list)};
  for (const auto& v : numbers) {
    auto op = it.next();
    ASSERT_TRUE(op && op->as_value());
    // Both sides are compared as bytes, not as numbers: -0.0 equals 0.0 as a double, so a lost
    // sign bit would pass a numerical comparison.
    EXPECT_EQ(encoded(*op), encoded(ColumnOperation<NumericalValue>::of(v))) << v.debug();
  }
  EXPECT_FALSE(it.next());
}

// The operations of a column as text: "r0 I64(5) r2 ...".
std::string ops_text(const ColumnarWriter& w, std::string_view name, std::optional<std::span<const uint32_t>> mapping) {
  const auto rec = w.numerical_columns().get<NumericalColumnWriter>(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(name.data()), name.size()));
  EXPECT_TRUE(rec.has_value());
  // The iterator is given this buffer to work with, so the buffer is declared first and outlives
  // it.
  std::vector<uint8_t> buffer;
  auto it = rec->column_writer.operation_iterator<NumericalValue>(w.shared_arena(), mapping, buffer);
  std::string out;
  while (auto op = it.next()) {
    if (!out.empty()) out += ' ';
    // An operation is either a new row or a value, so when as_new_row gives nothing, as_value can
    // be dereferenced without a check.
    if (const auto* r = op->as_new_row()) {
      out += "r" + std::to_string(r->row);
    } else {
      out += op->as_value()->value.debug();
    }
  }
  return out;
}

// The record comes back by value and describes the column at the time of the call. Look it up
// again after a write instead of keeping an old one. An unknown name gives an empty optional.
std::optional<NumericalColumnWriter> numerical(const ColumnarWriter& w, std::string_view name) {
  return w.numerical_columns().get<NumericalColumnWriter>(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(name.data()), name.size()));
}

TEST(ColumnarWriterRecording, CardinalityFollowsTheRows) {
  struct Case {
    std::vector<uint32_t> rows;
    Cardinality expected;
  };
  // A skipped row makes a column Optional, also when it lies before the first value, as with {3}.
  // A second value in a row makes it Multivalued, and that wins over a gap: {0, 2, 2} has both.
  // Rows missing after the last value cannot show here, since no row count is given.
  const std::vector<Case> cases = {
      {{0, 1, 2}, Cardinality::Full},         {{0, 0}, Cardinality::Multivalued},
      {{0, 2}, Cardinality::Optional},        {{3}, Cardinality::Optional},
      {{0, 2, 2}, Cardinality::Multivalued},  {{}, Cardinality::Full},
  };
  for (const auto& c : cases) {
    ColumnarWriter w;
    // Declaring the type creates the column, so the case without rows also has a record to look
    // up.
    ASSERT_TRUE(w.record_column_type("n", ColumnType::I64, false));
    for (uint32_t row : c.rows) ASSERT_TRUE(w.record_number(row, "n", NumericalValue::i64(1)));
    EXPECT_EQ(numerical(w, "n")->column_writer.seen_cardinality, c.expected) << c.rows.size();
  }
  // The second value of a row adds no NewRow.
  ColumnarWriter w;
  ASSERT_TRUE(w.record_number(300, "n", NumericalValue::i64(5)));
  ASSERT_TRUE(w.record_number(300, "n", NumericalValue::i64(6)));
  EXPECT_EQ(ops_text(w, "n", std::nullopt), "r300 I64(5) I64(6)");
}

TEST(ColumnarWriterRecording, NumericalTypeResolution) {
  constexpr uint64_t kI64Max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  struct Case {
    std::vector<NumericalValue> values;
    NumericalType expected;
  };
  // I64 is preferred as long as all values fit. The limit for u64 values is strict: kI64Max itself
  // already asks for U64, and kI64Max - 1 is the largest that stays I64. With -1 next to kI64Max
  // neither integer type holds both, which leaves F64. One f64 value is enough for F64 as well.
  const std::vector<Case> cases = {
      {{}, NumericalType::I64},
      {{NumericalValue::u64(7), NumericalValue::i64(5)}, NumericalType::I64},
      {{NumericalValue::u64(kI64Max)}, NumericalType::U64},
      {{NumericalValue::u64(kI64Max - 1)}, NumericalType::I64},
      {{NumericalValue::u64(kI64Max), NumericalValue::i64(-1)}, NumericalType::F64},
      {{NumericalValue::i64(-1)}, NumericalType::I64},
      {{NumericalValue::i64(1), NumericalValue::f64(0.5)}, NumericalType::F64},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    ColumnarWriter fresh;
    uint32_t row = 0;
    for (const auto& v : cases[i].values) ASSERT_TRUE(fresh.record_number(row++, "n", v));
    // With no value to record, a declaration has to create the column. That also forces its type,
    // which is why the check of the forced flag below leaves this case out.
    if (cases[i].values.empty()) ASSERT_TRUE(fresh.record_column_type("n", ColumnType::I64, false));
    const auto rec = numerical(fresh, "n");
    ASSERT_TRUE(rec) << i;
    if (!cases[i].values.empty()) EXPECT_FALSE(rec->compatible_numerical_types.forced);
    EXPECT_EQ(rec->compatible_numerical_types.to_numerical_type(), cases[i].expected) << i;
  }
}

TEST(ColumnarWriterRecording, RefusalsLeaveTheWriterUnchanged) {
  ColumnarWriter w;
  ASSERT_TRUE(w.record_number(0, "a", NumericalValue::i64(-5)));
  const std::string before = ops_text(w, "a", std::nullopt);

  // The column already holds -5, which U64 cannot represent, so the declaration is refused and the
  // column must stay unforced.
  auto forced = w.record_column_type("a", ColumnType::U64, false);
  ASSERT_FALSE(forced);
  EXPECT_EQ(forced.error().kind(), IoErrorKind::InvalidInput);
  EXPECT_EQ(forced.error().message(),
            "assertion failed: self.compatible_numerical_types.is_type_accepted(numerical_type)");
  EXPECT_FALSE(numerical(w, "a")->compatible_numerical_types.forced);

  ASSERT_TRUE(w.record_column_type("b", ColumnType::U64, false));
  // A forced column goes by the type of the value and not by its size: 1 would fit in a u64, yet
  // it is refused because it arrives as an i64.
  auto wrong = w.record_number(1, "b", NumericalValue::i64(1));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(), "Input type forbidden. This column has been forced to type U64, received I64(1)");
  auto wrong_f = w.record_number(1, "b", NumericalValue::f64(1.5));
  ASSERT_FALSE(wrong_f);
  EXPECT_EQ(wrong_f.error().message(), "Input type forbidden. This column has been forced to type U64, received F64(1.5)");
  // Not even the NewRow of row 1 may remain from the two refused calls. Otherwise the accepted
  // value on the next line would be attached to a row begun by a failed one.
  EXPECT_EQ(ops_text(w, "b", std::nullopt), "");
  EXPECT_TRUE(w.record_number(1, "b", NumericalValue::u64(1)));
  // Taken after the last accepted write, for the comparison at the end. Memory is counted in whole
  // pages and table slots, so a few stray bytes would not show in it; the checks for empty maps
  // and for the text of column a cover those.
  const uint64_t mem = w.mem_usage();

  auto sort_flag = w.record_column_type("c", ColumnType::Bool, true);
  ASSERT_FALSE(sort_flag);
  EXPECT_EQ(sort_flag.error().message(), "sort_values_within_row is only allowed for Bytes and Str columns");
  EXPECT_TRUE(w.bool_columns().is_empty());

  // A 0 byte in a name is refused by every operation, record_str included.
  const std::string zero_name("x\0y", 3);
  const std::vector<IoResult<void>> refusals = {
      w.record_number(0, zero_name, NumericalValue::u64(1)),
      w.record_bool(0, zero_name, true),
      w.record_ip_addr(0, zero_name, Ipv6Addr{}),
      w.record_datetime(0, zero_name, DateTime::from_timestamp_nanos(1)),
      w.record_str(0, zero_name, "v"),
      w.record_bytes(0, zero_name, std::vector<uint8_t>{1}),
      w.record_column_type(zero_name, ColumnType::Str, false),
      w.record_column_type(zero_name, ColumnType::I64, false),
  };
  for (const auto& r : refusals) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidInput);
    EXPECT_EQ(r.error().message(), "key may not contain the 0 byte");
  }
  // A text column needs two things, an entry in the map and a dictionary. The name has to be
  // checked before either is made, or a refused record_str would leave one of them behind.
  EXPECT_TRUE(w.text_columns().is_empty());
  EXPECT_TRUE(w.dictionaries().empty());
  EXPECT_EQ(before, ops_text(w, "a", std::nullopt));
  EXPECT_EQ(mem, w.mem_usage());
}

TEST(ColumnarWriterRecording, SortFlagLastDeclarationWins) {
  ColumnarWriter w;
  ASSERT_TRUE(w.record_column_type("s", ColumnType::Str, true));
  auto name = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("s"), 1);
  EXPECT_TRUE(w.text_columns().get<StrOrBytesColumnWriter>(name)->sort_values_within_row);
  ASSERT_TRUE(w.record_column_type("s", ColumnType::Str, false));
  EXPECT_FALSE(w.text_columns().get<StrOrBytesColumnWriter>(name)->sort_values_within_row);
  // The second declaration changes the flag of the existing column. A second dictionary here would
  // mean that the column had been created anew.
  EXPECT_EQ(w.dictionaries().size(), 1u);
}

TEST(ColumnarWriterRecording, TermIdsByFirstAppearancePerColumn) {
  ColumnarWriter w;
  for (uint32_t row = 0; row < 3; ++row) ASSERT_TRUE(w.record_str(row, "s", "same"));
  ASSERT_TRUE(w.record_str(3, "s", "other"));
  ASSERT_TRUE(w.record_str(0, "t", "other"));
  ASSERT_EQ(w.dictionaries().size(), 2u);
  // Dictionaries are numbered in the order their columns were created: 0 belongs to s with "same"
  // and "other", 1 to t.
  EXPECT_EQ(w.dictionaries()[0].num_terms(), 2u);
  EXPECT_EQ(w.dictionaries()[1].num_terms(), 1u);
  auto name = [](const char* n) { return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(n), 1); };
  const auto s = w.text_columns().get<StrOrBytesColumnWriter>(name("s"));
  const auto t = w.text_columns().get<StrOrBytesColumnWriter>(name("t"));
  std::vector<uint8_t> buffer;
  // Collects the term ids and drops the NewRow operations. The buffer is shared by the calls,
  // which works because one iterator is used up before the next is made.
  auto ids = [&](const StrOrBytesColumnWriter& c) {
    std::vector<uint32_t> out;
    auto it = c.column_writer.operation_iterator<uint32_t>(w.shared_arena(), std::nullopt, buffer);
    while (auto op = it.next()) {
      if (op->as_value()) out.push_back(op->as_value()->value);
    }
    return out;
  };
  // "same" is met first and gets 0 each time, "other" gets 1. In t the same word is the first
  // term, so its id there is 0: an id has meaning only together with its column's dictionary.
  EXPECT_EQ(ids(*s), (std::vector<uint32_t>{0, 0, 0, 1}));
  EXPECT_EQ(ids(*t), (std::vector<uint32_t>{0}));
  // The same name as bytes is a column of its own with its own dictionary.
  ASSERT_TRUE(w.record_bytes(0, "s", std::vector<uint8_t>{9}));
  EXPECT_EQ(w.dictionaries().size(), 3u);
}

TEST(ColumnarWriterRecording, MemUsageCountsPagesAndSlots) {
  ColumnarWriter w;
  // An empty writer already holds seven pages of 1 MiB and 192 bytes of slots. At 8 bytes a slot
  // that is 24 slots, or six tables of 4. Adding a page or changing the initial table size moves
  // this number.
  EXPECT_EQ(w.mem_usage(), 7u * 1048576u + 192u);
  ASSERT_TRUE(w.record_str(0, "s", "v"));
  // The new dictionary adds its table of 4 slots; the text map keeps its 4 slots (it
  // doubles only once half of them are filled).
  EXPECT_EQ(w.mem_usage(), 7u * 1048576u + 192u + 32u);
}

TEST(ColumnarWriterRecording, SortOrder) {
  ColumnarWriter w;
  EXPECT_TRUE(w.sort_order("missing", 5, false).empty());
  ASSERT_TRUE(w.record_number(1, "f", NumericalValue::f64(3.0)));
  ASSERT_TRUE(w.record_number(3, "f", NumericalValue::f64(-1.0)));
  // Rows without a value sort as 0, so 0, 2 and 4 stand between -1.0 in row 3 and 3.0 in row 1.
  EXPECT_EQ(w.sort_order("f", 5, false), (std::vector<uint32_t>{3, 0, 2, 4, 1}));
  // Descending order swaps the values but not the ties: 0, 2, 4 stay in ascending row order, so
  // reversing the ascending result would be wrong.
  EXPECT_EQ(w.sort_order("f", 5, true), (std::vector<uint32_t>{1, 0, 2, 4, 3}));

  // Values an f32 cannot tell apart keep their order: 2^24 + 1 > 2^24, and nanosecond
  // date-times one apart.
  ASSERT_TRUE(w.record_number(0, "i", NumericalValue::i64((1 << 24) + 1)));
  ASSERT_TRUE(w.record_number(1, "i", NumericalValue::i64(1 << 24)));
  ASSERT_TRUE(w.record_number(1, "i", NumericalValue::i64(-7)));  // only a row's first value counts
  // Rounded to f32 both first values would be 2^24, and the tie would leave the rows as {0, 1}.
  EXPECT_EQ(w.sort_order("i", 2, false), (std::vector<uint32_t>{1, 0}));
  const int64_t t = 1'700'000'000'000'000'001;
  ASSERT_TRUE(w.record_datetime(0, "d", DateTime::from_timestamp_nanos(t)));
  ASSERT_TRUE(w.record_datetime(1, "d", DateTime::from_timestamp_nanos(t - 1)));
  // Row 2 has no date and counts as 0, which puts it before both stored times.
  EXPECT_EQ(w.sort_order("d", 3, false), (std::vector<uint32_t>{2, 1, 0}));
  // u64 values above 2^63 stay above the small ones.
  ASSERT_TRUE(w.record_number(0, "u", NumericalValue::u64(std::numeric_limits<uint64_t>::max())));
  ASSERT_TRUE(w.record_number(1, "u", NumericalValue::u64(std::numeric_limits<uint64_t>::max() - 1)));
  // As doubles both values would round to 2^64 and tie, giving {0, 1}. This order needs a
  // comparison of the integers themselves.
  EXPECT_EQ(w.sort_order("u", 2, false), (std::vector<uint32_t>{1, 0}));
  // The name of a text column has no numerical order.
  ASSERT_TRUE(w.record_str(0, "s", "x"));
  EXPECT_TRUE(w.sort_order("s", 1, false).empty());
}

TEST(ColumnarWriterRecording, OperationIteratorWithRowMapping) {
  ColumnarWriter w;
  ASSERT_TRUE(w.record_number(0, "n", NumericalValue::i64(10)));
  ASSERT_TRUE(w.record_number(0, "n", NumericalValue::i64(11)));
  ASSERT_TRUE(w.record_number(1, "n", NumericalValue::i64(20)));
  ASSERT_TRUE(w.record_number(2, "n", NumericalValue::i64(30)));
  ASSERT_TRUE(w.record_number(2, "n", NumericalValue::i64(31)));
  // The mapping is indexed by the old row and gives the new one: 0 goes to 2, 1 to 0 and 2 to 1.
  // New row 0 therefore shows the 20 of old row 1. Values of one row keep their recorded order, 30
  // before 31.
  const std::vector<uint32_t> mapping = {2, 0, 1};
  EXPECT_EQ(ops_text(w, "n", std::span<const uint32_t>(mapping)),
            "r0 I64(20) r1 I64(30) I64(31) r2 I64(10) I64(11)");
  // Reading with a mapping leaves the recorded operations alone: a later read without one still
  // gives the old row numbers.
  EXPECT_EQ(ops_text(w, "n", std::nullopt), "r0 I64(10) I64(11) r1 I64(20) r2 I64(30) I64(31)");
}

}  // namespace
}  // namespace sevrik::columnar
