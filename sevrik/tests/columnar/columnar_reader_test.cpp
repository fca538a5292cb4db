// The columnar reader over whole files: lookups by name, the column codes, numerical
// coercion, the lenient u64 view, and damaged directories, ranges and bodies, which must
// be errors and never reads outside the bytes (run under the sanitizers' build too).
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "columnar/format_version.h"
#include "columnar_test_util.h"
#include "common/bytes.h"
#include "sstable/writer.h"

namespace sevrik::columnar {
namespace {

using testing::open_file;
using testing::only_handle;
using testing::per_doc;
using testing::write_file;

// The largest u64 that an i64 can hold, 2^63 - 1; adding 1 gives the first value that fits only a
// u64.
constexpr uint64_t kI64Max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

// A file of hand-made bodies and directory entries (keys given as they are stored).
std::vector<uint8_t> assemble(const std::vector<uint8_t>& bodies,
                              const std::vector<std::pair<std::vector<uint8_t>, sstable::Range>>& entries,
                              uint32_t rows) {
  // The file is laid out as bodies, directory table, 8-byte directory length, 4-byte row count,
  // footer. The ranges are not compared with the bodies here, so a test can point an entry past
  // their end. Failures use EXPECT because the ASSERT macros need a function that returns void.
  VecWriter dir;
  sstable::Writer<sstable::RangeSSTable> w(dir);
  for (const auto& [key, range] : entries) EXPECT_TRUE(w.insert(std::span<const uint8_t>(key), range));
  EXPECT_TRUE(w.finish());
  std::vector<uint8_t> file = bodies;
  const auto& d = dir.bytes();
  file.insert(file.end(), d.begin(), d.end());
  // The length counts the table bytes alone, without the row count or the footer that follow.
  put_le(file, d.size(), 8);
  put_le(file, rows, 4);
  const auto footer = format_version::footer();
  file.insert(file.end(), footer.begin(), footer.end());
  return file;
}

// A stored key is the name, a 0 byte and the column code: key_of("d", 7) gives 64 00 07.
std::vector<uint8_t> key_of(std::string_view name, uint8_t code) {
  std::vector<uint8_t> key(name.begin(), name.end());
  key.push_back(0);
  key.push_back(code);
  return key;
}

// The body bytes of the single column of a one-column file.
std::vector<uint8_t> body_of(const std::vector<uint8_t>& file) {
  // The range comes from the directory the real writer made, so the bytes can be put under another
  // key or row count with assemble.
  const ColumnarReader reader = open_file(file);
  auto all = reader.list_all_columns();
  EXPECT_TRUE(all.has_value() && all->size() == 1);
  auto bytes = all->front().second.file_slice().read_bytes();
  return bytes->to_vector();
}

TEST(ColumnarReaderLookup, NamesCodesAndOrder) {
  ColumnarWriter w;
  // No type is declared here, and the column is still expected as U64 although kI64Max itself
  // would fit an i64.
  ASSERT_TRUE(w.record_number(0, "n", NumericalValue::u64(kI64Max)));
  // "nx" starts with "n", so a lookup by bare prefix would return two handles for "n" and
  // only_handle would fail.
  ASSERT_TRUE(w.record_str(0, "nx", "v"));
  // The Str column of "m" is recorded before the number, yet the handles below come back I64
  // first: they follow the codes in the keys, not the order of recording.
  ASSERT_TRUE(w.record_str(0, "m", "v"));
  ASSERT_TRUE(w.record_number(0, "m", NumericalValue::i64(-1)));
  const ColumnarReader reader = open_file(write_file(w, 1));
  EXPECT_EQ(only_handle(reader, "n").column_type(), ColumnType::U64);
  EXPECT_EQ(only_handle(reader, "nx").column_type(), ColumnType::Str);
  auto m = reader.read_columns("m");
  ASSERT_TRUE(m.has_value());
  ASSERT_EQ(m->size(), 2u);
  EXPECT_EQ((*m)[0].column_type(), ColumnType::I64);
  EXPECT_EQ((*m)[1].column_type(), ColumnType::Str);
  // No stored name holds a 0 byte, so such a name finds nothing, not even the I64 column
  // of "m" whose key ("m" 00 00) the name's key range would otherwise take in.
  for (const std::string& name : {std::string("n\0", 2), std::string("m\0", 2)}) {
    // The explicit length 2 in the names above keeps the trailing 0 byte, which a plain C string
    // would lose. The answer must be an empty list, not an error.
    auto zero = reader.read_columns(name);
    ASSERT_TRUE(zero.has_value());
    EXPECT_TRUE(zero->empty());
  }
}

TEST(ColumnarReaderLookup, CodeSevenIsDateTimeAndEightIsRefused) {
  ColumnarWriter w;
  ASSERT_TRUE(w.record_datetime(0, "d", DateTime::from_timestamp_nanos(5)));
  // A genuine DateTime body serves both files, so the code in the key is the only thing that
  // differs between success and refusal.
  const auto body = body_of(write_file(w, 1));
  const sstable::Range all{0, body.size()};
  const ColumnarReader ok = open_file(assemble(body, {{key_of("d", 7), all}}, 1));
  auto column = only_handle(ok, "d").open();
  ASSERT_TRUE(column.has_value());
  EXPECT_EQ(per_doc(*column->as_date_time(), 1), (std::vector<std::vector<DateTime>>{{DateTime::from_timestamp_nanos(5)}}));

  const ColumnarReader bad = open_file(assemble(body, {{key_of("d", 8), all}}, 1));
  // The lookup by name and the full listing must refuse the code with the same error. The lambda
  // brings the listing to the type of the lookup; a listing that succeeded would become an empty
  // result and fail the first assertion.
  for (auto r : {bad.read_columns("d"), [&] {
                   auto l = bad.list_all_columns();
                   return l ? IoResult<std::vector<DynamicColumnHandle>>() : std::unexpected(l.error());
                 }()}) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidData);
    EXPECT_EQ(r.error().message(), "Unknown column code `8`");
  }
}

TEST(ColumnarReaderLookup, DamagedDirectoryEntriesAreErrors) {
  // With ten bytes of bodies, a range may end at 10 at most, so {0, 11} is wrong by a single byte.
  // The zeros are never parsed as columns, because the listing has to fail first.
  const std::vector<uint8_t> bodies(10, 0);
  struct Case {
    const char* what;
    std::vector<std::pair<std::vector<uint8_t>, sstable::Range>> entries;
    const char* message;  // empty: any InvalidData
  };
  const std::vector<Case> cases = {
      {"empty key", {{{}, {0, 4}}}, "Empty column name."},
      {"one-byte key", {{{0x01}, {0, 4}}}, ""},
      {"range past the bodies", {{key_of("a", 1), {0, 11}}}, ""},
      {"range far past the bodies", {{key_of("a", 1), {5, 1u << 30}}}, ""},
  };
  for (const auto& c : cases) {
    // Opening the file must still succeed; the bad entry is reported only when the directory is
    // listed.
    const ColumnarReader reader = open_file(assemble(bodies, c.entries, 1));
    auto all = reader.list_all_columns();
    ASSERT_FALSE(all.has_value()) << c.what;
    EXPECT_EQ(all.error().kind(), IoErrorKind::InvalidData) << c.what;
    if (*c.message) {
      EXPECT_EQ(all.error().message(), c.message);
    }
  }
  // Reversed or wild ranges cannot be written by the table writer: damage the directory
  // in place, byte by byte; every handle that still comes out lies inside the bodies.
  const auto file = assemble(bodies, {{key_of("a", 1), {2, 4}}, {key_of("b", 1), {4, 9}}}, 1);
  // The loop starts behind the bodies and leaves the last 20 bytes of the file unchanged.
  for (size_t pos = bodies.size(); pos + 20 < file.size(); ++pos) {
    auto copy = file;
    // This flips the low seven bits and keeps the top one: a byte 4 becomes 123, far beyond the
    // ten bytes of bodies.
    copy[pos] ^= 0x7F;
    auto reader = ColumnarReader::open_inner(FileSlice::from_bytes(copy));
    // A refusal while opening or listing is a good outcome too; only handles that are really given
    // out have a range to check.
    if (!reader) continue;
    auto all = reader->list_all_columns();
    if (!all) continue;
    for (const auto& [name, handle] : *all) {
      EXPECT_LE(handle.file_slice().end(), bodies.size());
      (void)handle.open();  // must fail or succeed without reading outside the bytes
    }
  }
}

TEST(ColumnarReaderCoercion, NumericalTable) {
  ColumnarWriter w;
  // Declaring U64 fixes the type the conversion starts from, so it does not depend on what the
  // writer would choose from the values.
  ASSERT_TRUE(w.record_column_type("u_big", ColumnType::U64, false));
  // 2^63 is one too large for I64, while u_max below is the last value that converts; together
  // they pin the limit from both sides.
  ASSERT_TRUE(w.record_number(0, "u_big", NumericalValue::u64(kI64Max + 1)));
  ASSERT_TRUE(w.record_column_type("u_max", ColumnType::U64, false));
  ASSERT_TRUE(w.record_number(0, "u_max", NumericalValue::u64(kI64Max)));
  // The lower limit of U64 is pinned the same way: -3 is refused and 0 is accepted.
  ASSERT_TRUE(w.record_number(0, "i_neg", NumericalValue::i64(-3)));
  ASSERT_TRUE(w.record_number(0, "i_zero", NumericalValue::i64(0)));
  ASSERT_TRUE(w.record_number(0, "f", NumericalValue::f64(1.5)));
  ASSERT_TRUE(w.record_bool(0, "b", true));
  const ColumnarReader reader = open_file(write_file(w, 1));
  // Each call opens the column anew, so no case works on a column that an earlier case has
  // converted.
  auto open = [&](std::string_view name) { return *only_handle(reader, name).open(); };
  struct Case {
    const char* name;
    NumericalType target;
    // An empty result means that the conversion must be refused.
    std::optional<ColumnType> result;
  };
  const std::vector<Case> cases = {
      {"u_big", NumericalType::I64, std::nullopt},   {"u_max", NumericalType::I64, ColumnType::I64},
      {"u_big", NumericalType::U64, ColumnType::U64}, {"u_big", NumericalType::F64, ColumnType::F64},
      {"i_neg", NumericalType::U64, std::nullopt},   {"i_zero", NumericalType::U64, ColumnType::U64},
      {"i_neg", NumericalType::I64, ColumnType::I64}, {"i_neg", NumericalType::F64, ColumnType::F64},
      {"f", NumericalType::I64, std::nullopt},       {"f", NumericalType::U64, std::nullopt},
      {"f", NumericalType::F64, ColumnType::F64},    {"b", NumericalType::U64, std::nullopt},
      {"b", NumericalType::F64, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto coerced = open(c.name).coerce_numerical(c.target);
    // Once both sides agree on having a value, a successful conversion guarantees that c.result
    // can be dereferenced below.
    ASSERT_EQ(coerced.has_value(), c.result.has_value()) << c.name << " " << static_cast<int>(c.target);
    if (coerced) {
      EXPECT_EQ(coerced->column_type(), *c.result) << c.name;
    }
  }
  // The table compares types only; these three checks show that the values survive the conversion,
  // at the limit, below zero and at zero.
  EXPECT_EQ(per_doc(*open("u_max").coerce_numerical(NumericalType::I64)->as_i64(), 1),
            (std::vector<std::vector<int64_t>>{{static_cast<int64_t>(kI64Max)}}));
  EXPECT_EQ(per_doc(*open("i_neg").coerce_numerical(NumericalType::F64)->as_f64(), 1),
            (std::vector<std::vector<double>>{{-3.0}}));
  EXPECT_EQ(per_doc(*open("i_zero").coerce_numerical(NumericalType::U64)->as_u64(), 1),
            (std::vector<std::vector<uint64_t>>{{0}}));
  EXPECT_TRUE(open("b").into_ip_addr_column() == std::nullopt);
}

TEST(ColumnarReaderCoercion, LenientU64KeepsTheOrder) {
  ColumnarWriter w;
  ASSERT_TRUE(w.record_bool(0, "b", false));
  ASSERT_TRUE(w.record_bool(1, "b", true));
  // The image of an i64 is its value plus 2^63, which keeps the order: -1 becomes kI64Max and 0
  // becomes kI64Max + 1.
  ASSERT_TRUE(w.record_number(0, "i", NumericalValue::i64(-1)));
  ASSERT_TRUE(w.record_number(1, "i", NumericalValue::i64(0)));
  // Strings are seen as dictionary ordinals. "p" sorts before "q", so row 0 gets 1 and row 1 gets
  // 0, the reverse of the recording order.
  ASSERT_TRUE(w.record_str(0, "s", "q"));
  ASSERT_TRUE(w.record_str(1, "s", "p"));
  ASSERT_TRUE(w.record_ip_addr(0, "ip", *Ipv6Addr::parse("::ffff:10.0.0.2")));
  ASSERT_TRUE(w.record_ip_addr(1, "ip", *Ipv6Addr::parse("::1")));
  // Dates are shifted like i64 values: -2 gives 2^63 - 2, that is kI64Max - 1, and 2 gives 2^63 +
  // 2, that is kI64Max + 3.
  ASSERT_TRUE(w.record_datetime(0, "d", DateTime::from_timestamp_nanos(-2)));
  ASSERT_TRUE(w.record_datetime(1, "d", DateTime::from_timestamp_nanos(2)));
  const ColumnarReader reader = open_file(write_file(w, 2));
  auto lenient = [&](std::string_view name) {
    auto c = only_handle(reader, name).open_u64_lenient();
    // There are two layers to check: the outer one holds a read error, the inner one is empty when
    // there is no u64 view.
    EXPECT_TRUE(c.has_value() && c->has_value()) << name;
    return per_doc(**c, 2);
  };
  using V = std::vector<std::vector<uint64_t>>;
  EXPECT_EQ(lenient("b"), (V{{0}, {1}}));
  EXPECT_EQ(lenient("i"), (V{{kI64Max}, {kI64Max + 1}}));
  EXPECT_EQ(lenient("s"), (V{{1}, {0}}));
  EXPECT_EQ(lenient("d"), (V{{kI64Max - 1}, {kI64Max + 3}}));
  const V ip = lenient("ip");
  // Only the order of the two addresses is asserted, not their images, since 128-bit values cannot
  // appear in 64 bits as they are.
  EXPECT_GT(ip[0][0], ip[1][0]);
  // Through to_u64_monotonic, the same images as the lenient view.
  EXPECT_EQ(per_doc(only_handle(reader, "i").open()->as_i64()->to_u64_monotonic(), 2), lenient("i"));
}

TEST(ColumnarReaderDamage, ValuesMustMatchTheirIndex) {
  // A 3-row Full column put in a file claiming 4 rows: a lookup of row 3 would read past
  // the values.
  ColumnarWriter full;
  // Rows 0, 1 and 2 each get one value, so the index is Full and the body holds exactly three
  // values.
  for (uint32_t r = 0; r < 3; ++r) ASSERT_TRUE(full.record_number(r, "n", NumericalValue::u64(r)));
  const auto full_body = body_of(write_file(full, 3));
  const sstable::Range all{0, full_body.size()};
  {
    // The range and the code are right and only the row count is raised from 3 to 4, so the handle
    // is found and the error must come from opening the column.
    const ColumnarReader reader = open_file(assemble(full_body, {{key_of("n", 1), all}}, 4));
    auto column = only_handle(reader, "n").open();
    ASSERT_FALSE(column.has_value());
    EXPECT_EQ(column.error().kind(), IoErrorKind::InvalidData);
    // The lenient view is a second way into the same body and has to refuse the mismatch as well.
    EXPECT_FALSE(only_handle(reader, "n").open_u64_lenient().has_value());
  }
  // An optional and a multivalued index over 4 rows with the values of another column.
  ColumnarWriter sparse;
  // Values in rows 1 and 2 of 4 give an optional index. Like the multivalued source below, it
  // accounts for two values, which cannot match the three spliced in from the full body.
  ASSERT_TRUE(sparse.record_number(1, "n", NumericalValue::u64(7)));
  ASSERT_TRUE(sparse.record_number(2, "n", NumericalValue::u64(8)));
  ColumnarWriter multi;
  ASSERT_TRUE(multi.record_number(0, "n", NumericalValue::u64(7)));
  ASSERT_TRUE(multi.record_number(0, "n", NumericalValue::u64(8)));
  for (ColumnarWriter* source : {&sparse, &multi}) {
    const auto body = body_of(write_file(*source, 4));
    // Index part of this body + the 3 values of the full body.
    const uint32_t index_len = static_cast<uint32_t>(get_le(body.data() + body.size() - 4, 4));
    const uint32_t full_index_len = static_cast<uint32_t>(get_le(full_body.data() + full_body.size() - 4, 4));
    std::vector<uint8_t> spliced(body.begin(), body.begin() + index_len);
    // Skipping the index of the full body and its last 4 bytes leaves just its values.
    spliced.insert(spliced.end(), full_body.begin() + full_index_len, full_body.end() - 4);
    // The length word is that of the source's own index, so the spliced body can be split
    // correctly and only the number of values disagrees.
    put_le(spliced, index_len, 4);
    const ColumnarReader reader = open_file(assemble(spliced, {{key_of("n", 1), {0, spliced.size()}}}, 4));
    auto column = only_handle(reader, "n").open();
    ASSERT_FALSE(column.has_value());
    EXPECT_EQ(column.error().kind(), IoErrorKind::InvalidData);
    // The untouched body opens.
    const ColumnarReader good = open_file(write_file(*source, 4));
    EXPECT_TRUE(only_handle(good, "n").open().has_value());
  }
  // Bodies shorter than their length word, or whose length exceeds them.
  for (const std::vector<uint8_t>& body : {std::vector<uint8_t>{1, 0}, std::vector<uint8_t>{9, 0, 0, 0},
                                           std::vector<uint8_t>{0, 0, 0, 0}}) {
    // {1, 0} is too short for the 4-byte word, {9, 0, 0, 0} claims nine index bytes with none
    // before it, and {0, 0, 0, 0} has a length that fits but leaves no index or values. Several
    // codes are tried because the code decides how a body is opened.
    for (uint8_t code : {1, 4, 6}) {
      const ColumnarReader reader = open_file(assemble(body, {{key_of("n", code), {0, body.size()}}}, 1));
      // The ranges fit the file, so the lookup still succeeds and only opening may fail.
      auto handle = only_handle(reader, "n");
      EXPECT_FALSE(handle.open().has_value()) << int(code);
      EXPECT_FALSE(handle.open_u64_lenient().has_value()) << int(code);
    }
  }
}

// Every column type in one file, every byte of it changed in turn and every length cut:
// opening and reading each column either fails or stays within the bytes.
TEST(ColumnarReaderDamage, EveryByteFlippedOrCut) {
  ColumnarWriter w;
  for (uint32_t r = 0; r < 6; ++r) {
    // The gap at row 2 keeps the single-valued columns from being Full, and the two strings per
    // row make "s" multivalued, so the damage reaches both kinds of index.
    if (r == 2) continue;
    ASSERT_TRUE(w.record_number(r, "i", NumericalValue::i64(int64_t{r} * 1000 - 1)));
    ASSERT_TRUE(w.record_bool(r, "b", r % 2 == 0));
    ASSERT_TRUE(w.record_ip_addr(r, "ip", Ipv6Addr::from_u128(r * 77)));
    // The runs of "a" share prefixes and differ in length; with "z" they give a dictionary of six
    // terms.
    ASSERT_TRUE(w.record_str(r, "s", std::string(r + 1, 'a')));
    ASSERT_TRUE(w.record_str(r, "s", "z"));
    ASSERT_TRUE(w.record_datetime(r, "d", DateTime::from_timestamp_nanos(r)));
  }
  const auto good = write_file(w, 6);
  // Nothing is asserted inside: any error is accepted, and the test fails only by a crash or a
  // sanitizer report.
  auto exercise = [](std::vector<uint8_t> bytes) {
    auto reader = ColumnarReader::open_inner(FileSlice::from_bytes(std::move(bytes)));
    if (!reader) return;
    auto all = reader->list_all_columns();
    if (!all) return;
    for (const auto& [name, handle] : *all) {
      auto lenient = handle.open_u64_lenient();
      // The row count comes from the damaged file itself, so the index is asked about every row
      // the file claims to have.
      if (lenient && *lenient) (void)per_doc(**lenient, reader->row_count());
      auto column = handle.open();
      if (!column || !column->as_str()) continue;
      std::vector<uint8_t> key;
      // Ordinals read from damaged values go to the dictionary unchecked, so ord_to_bytes has to
      // cope with those that have no term.
      for (const auto& ords : per_doc(column->as_str()->term_ord_column, reader->row_count())) {
        for (uint64_t ord : ords) (void)column->as_str()->ord_to_bytes(ord, key);
      }
    }
  };
  for (size_t pos = 0; pos < good.size(); ++pos) {
    // The masks change the lowest bit, the highest bit and the whole byte: a small step, a large
    // jump and a complete inversion.
    for (uint8_t mask : {0x01, 0x80, 0xFF}) {
      auto bad = good;
      bad[pos] ^= mask;
      exercise(std::move(bad));
    }
  }
  // The lengths run from the empty file to one byte short of the whole, so the end of the file is
  // missing each time.
  for (size_t len = 0; len < good.size(); ++len) exercise(std::vector<uint8_t>(good.begin(), good.begin() + len));
}

}  // namespace
}  // namespace sevrik::columnar
