// Write -> read round trips of the columnar file: every column type under every
// cardinality, with and without a row mapping, and the layout decisions of the writer
// (column order, the raised cardinality, dictionaries and ordinals, numerical images).
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "columnar/columnar_serializer.h"
#include "columnar_test_util.h"

namespace sevrik::columnar {
namespace {

using testing::open_file;
using testing::only_handle;
using testing::per_doc;
using testing::per_doc_text;
using testing::write_file;

// 2^63 has two uses: as a value it is too large for an i64, and in the u64 view it is the image of
// the i64 value 0.
constexpr uint64_t kH = uint64_t{1} << 63;

// The values of the documents as small integers, for each cardinality.
struct Layout {
  // The outer list has one entry per document, the inner one its values in recording order; an
  // empty inner list is a document without a value.
  const char* name;
  Cardinality cardinality;
  std::vector<std::vector<int>> docs;
};

const std::vector<Layout>& layouts() {
  // Each layout has six documents, to match the six-entry row mapping of the round trip. {6, 4, 5}
  // is out of order on purpose of the check: the values of a row must come back as they were
  // recorded, not sorted.
  static const std::vector<Layout> all = {
      {"full", Cardinality::Full, {{4}, {1}, {5}, {0}, {3}, {2}}},
      {"optional", Cardinality::Optional, {{4}, {}, {5}, {0}, {}, {}}},
      {"multivalued", Cardinality::Multivalued, {{1, 2}, {}, {3}, {6, 4, 5}, {}, {7}}},
  };
  return all;
}

// Each small integer k as a value of every type.
int64_t as_i64(int k) { return int64_t{k} * 1'000'000'007 - 3; }
uint64_t as_u64(int k) { return kH + static_cast<uint64_t>(k); }  // forces a U64 column
// Halves are exact in binary, so the doubles can be compared with EXPECT_EQ. Each layout has an
// odd k, and so a fraction that no integer column could hold: 5 gives 1.5.
double as_f64(int k) { return k * 0.5 - 1.0; }
bool as_bool(int k) { return k % 2 == 1; }
Ipv6Addr as_ip(int k) { return Ipv6Addr::from_u128(static_cast<unsigned __int128>(k) * 1000 + 1); }
// Each step is one day plus one nanosecond, so a loss of precision would show: k = 2 is two days
// and 2 ns.
DateTime as_date(int k) { return DateTime::from_timestamp_nanos(int64_t{k} * 86'400'000'000'001); }
// A larger k gives an earlier letter, 0 "ztxt" and 1 "ytxt", so the dictionary order runs against
// the order of k. With k up to 7 the letters stay between 's' and 'z'.
std::string as_text(int k) { return std::string(1, static_cast<char>('z' - k)) + "txt"; }

// The documents are visited in ascending order, and each value goes into eight columns, so all of
// them share one layout of rows.
void record_all(ColumnarWriter& w, const Layout& layout) {
  for (uint32_t doc = 0; doc < layout.docs.size(); ++doc) {
    for (int k : layout.docs[doc]) {
      ASSERT_TRUE(w.record_number(doc, "i64", NumericalValue::i64(as_i64(k))));
      ASSERT_TRUE(w.record_number(doc, "u64", NumericalValue::u64(as_u64(k))));
      ASSERT_TRUE(w.record_number(doc, "f64", NumericalValue::f64(as_f64(k))));
      ASSERT_TRUE(w.record_bool(doc, "bool", as_bool(k)));
      ASSERT_TRUE(w.record_ip_addr(doc, "ip", as_ip(k)));
      ASSERT_TRUE(w.record_datetime(doc, "date", as_date(k)));
      ASSERT_TRUE(w.record_str(doc, "str", as_text(k)));
      // The bytes column stores the same text as "str", so one expected table serves both.
      const std::string b = as_text(k);
      ASSERT_TRUE(w.record_bytes(doc, "bytes", std::vector<uint8_t>(b.begin(), b.end())));
    }
  }
}

template <typename F>
auto map_docs(const std::vector<std::vector<int>>& docs, F f) {
  // The element type is whatever f returns, which makes the result directly comparable with
  // per_doc. Documents without values keep an empty list, so the row positions stay aligned.
  std::vector<std::vector<decltype(f(0))>> out;
  for (const auto& d : docs) {
    out.emplace_back();
    for (int k : d) out.back().push_back(f(k));
  }
  return out;
}

// Besides the values, the kind of index is checked, because a Full column stored as Optional would
// still read back correctly.
void expect_kind(const ColumnIndex& index, Cardinality c, const std::string& what) {
  switch (c) {
    case Cardinality::Full: EXPECT_TRUE(index.is_full()) << what; break;
    case Cardinality::Optional: EXPECT_TRUE(index.as_optional()) << what; break;
    case Cardinality::Multivalued: EXPECT_TRUE(index.as_multivalued()) << what; break;
  }
}

TEST(ColumnarRoundTrip, EveryTypeAndCardinalityWithAndWithoutRowMapping) {
  const std::vector<uint32_t> mapping = {3, 5, 0, 1, 4, 2};  // entry r: new row of old row r
  for (const Layout& layout : layouts()) {
    for (bool mapped : {false, true}) {
      const std::string what = std::string(layout.name) + (mapped ? " mapped" : "");
      ColumnarWriter w;
      // The same old row numbers are recorded in both runs; the mapping is given only when the
      // file is written.
      record_all(w, layout);
      const auto n = static_cast<uint32_t>(layout.docs.size());
      std::vector<std::vector<int>> docs = layout.docs;
      if (mapped) {
        // The expected documents are moved the same way: for the full layout old row 0, {4}, goes
        // to row 3 and old row 2, {5}, to row 0. A permutation adds no gaps, so the cardinality
        // stays the same.
        for (uint32_t old = 0; old < n; ++old) docs[mapping[old]] = layout.docs[old];
      }
      const ColumnarReader reader =
          open_file(write_file(w, n, mapped ? std::optional(mapping) : std::nullopt));
      ASSERT_EQ(reader.row_count(), n);
      auto all = reader.list_all_columns();
      ASSERT_TRUE(all.has_value());
      std::vector<std::string> names;
      // The columns are recorded starting with "i64", yet the list must come back in the order of
      // the names.
      for (const auto& [name, handle] : *all) names.push_back(name + ":" + std::string(column_type_name(handle.column_type())));
      EXPECT_EQ(names, (std::vector<std::string>{"bool:Bool", "bytes:Bytes", "date:DateTime", "f64:F64", "i64:I64",
                                                 "ip:IpAddr", "str:Str", "u64:U64"}))
          << what;

      auto open = [&](std::string_view name) {
        auto column = only_handle(reader, name).open();
        EXPECT_TRUE(column.has_value()) << what << " " << name << ": " << (column ? "" : column.error().to_string());
        return std::move(*column);
      };
      const DynamicColumn i64 = open("i64"), u64 = open("u64"), f64 = open("f64"), b = open("bool"), ip = open("ip"),
                          date = open("date"), str = open("str"), bytes = open("bytes");
      // These accessors are dereferenced below, so a wrong column type has to stop the test here.
      ASSERT_TRUE(i64.as_i64() && u64.as_u64() && f64.as_f64() && b.as_bool() && ip.as_ip_addr() &&
                  date.as_date_time() && str.as_str() && bytes.as_bytes());
      EXPECT_EQ(per_doc(*i64.as_i64(), n), map_docs(docs, as_i64)) << what;
      EXPECT_EQ(per_doc(*u64.as_u64(), n), map_docs(docs, as_u64)) << what;
      EXPECT_EQ(per_doc(*f64.as_f64(), n), map_docs(docs, as_f64)) << what;
      EXPECT_EQ(per_doc(*b.as_bool(), n), map_docs(docs, as_bool)) << what;
      EXPECT_EQ(per_doc(*ip.as_ip_addr(), n), map_docs(docs, as_ip)) << what;
      EXPECT_EQ(per_doc(*date.as_date_time(), n), map_docs(docs, as_date)) << what;
      EXPECT_EQ(per_doc_text(*str.as_str(), n), map_docs(docs, as_text)) << what;
      EXPECT_EQ(per_doc_text(*bytes.as_bytes(), n), map_docs(docs, as_text)) << what;
      for (const DynamicColumn* c : {&i64, &u64, &f64, &b, &ip, &date}) {
        std::visit([&](const auto& col) {
          // The visitor touches only variants with an index member of their own; a Str column
          // keeps its index in term_ord_column and is checked separately after the loop.
          if constexpr (requires { col.index; }) expect_kind(col.index, layout.cardinality, what);
        }, c->variant());
      }
      expect_kind(str.as_str()->term_ord_column.index, layout.cardinality, what);
    }
  }
}

TEST(ColumnarRoundTrip, NoColumnIsTheZeroColumnFile) {
  ColumnarWriter w;
  VecWriter expected;
  // The expected bytes come from the serializer alone, finished with the same row count and no
  // column, so the writer may add nothing of its own.
  ColumnarSerializer s(expected);
  ASSERT_TRUE(s.finalize(7));
  EXPECT_EQ(write_file(w, 7), expected.bytes());
}

TEST(ColumnarRoundTrip, ExactBodyOfTheDocumentedExample) {
  ColumnarWriter w;
  // The declared type keeps the column at U64, whatever the writer would choose for a value as
  // small as 7.
  ASSERT_TRUE(w.record_column_type("a", ColumnType::U64, false));
  ASSERT_TRUE(w.record_number(0, "a", NumericalValue::u64(7)));
  const auto file = write_file(w, 1);
  // Comparing with literal bytes catches a change of format that a round trip would miss when
  // writer and reader change together.
  const std::vector<uint8_t> body = {0x00, 0x00, 0x87, 0x81, 0x80, 0x81, 0x01, 0x00, 0x00, 0x00};
  ASSERT_GE(file.size(), body.size());
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 10), body);
  const ColumnarReader reader = open_file(file);
  const auto handle = only_handle(reader, "a");
  // The first body starts at the first byte of the file, and its range covers exactly the ten
  // bytes compared above.
  EXPECT_EQ(handle.file_slice().start(), 0u);
  EXPECT_EQ(handle.file_slice().len(), 10u);
}

TEST(ColumnarRoundTrip, CardinalityRaisedWhenRowsAreMissing) {
  // Declared but never given a value: Optional without rows, or Full over zero rows.
  for (uint32_t rows : {0u, 3u}) {
    ColumnarWriter w;
    ASSERT_TRUE(w.record_column_type("empty", ColumnType::U64, false));
    const ColumnarReader reader = open_file(write_file(w, rows));
    auto column = only_handle(reader, "empty").open();
    ASSERT_TRUE(column.has_value());
    const auto& c = *column->as_u64();
    // No value is stored in either case; only the kind of index tells zero rows from three empty
    // ones.
    EXPECT_EQ(c.values->num_vals(), 0u);
    if (rows == 0) {
      EXPECT_TRUE(c.index.is_full());
    } else {
      ASSERT_TRUE(c.index.as_optional());
      EXPECT_EQ(c.index.as_optional()->num_non_null_rows(), 0u);
    }
  }
  // One value in each of rows 0 to 4: Full over 5 rows, Optional over 6.
  for (uint32_t rows : {5u, 6u}) {
    // The recording is the same for both row counts. The writer learns the number of rows only in
    // serialize, so the choice between Full and Optional has to be made there.
    ColumnarWriter w;
    for (uint32_t r = 0; r < 5; ++r) ASSERT_TRUE(w.record_bool(r, "b", true));
    const ColumnarReader reader = open_file(write_file(w, rows));
    auto column = only_handle(reader, "b").open();
    ASSERT_TRUE(column.has_value());
    const auto& index = column->as_bool()->index;
    if (rows == 5) {
      EXPECT_TRUE(index.is_full());
    } else {
      ASSERT_TRUE(index.as_optional());
      EXPECT_EQ(index.as_optional()->num_non_null_rows(), 5u);
      // Row 5, the one beyond the recorded values, is the only row without a value.
      EXPECT_FALSE(index.has_value(5));
    }
  }
}

TEST(ColumnarRoundTrip, DictionaryOrdinalsAndSortedRows) {
  ColumnarWriter w;
  // The ordinals follow the sorted terms, "a" 0 and "b" 1, so the rows hold 1, 0, 1 although "b"
  // came first.
  ASSERT_TRUE(w.record_str(0, "s", "b"));
  ASSERT_TRUE(w.record_str(1, "s", "a"));
  ASSERT_TRUE(w.record_str(2, "s", "b"));
  for (const char* name : {"m", "sorted"}) {
    ASSERT_TRUE(w.record_str(0, name, "z"));
    ASSERT_TRUE(w.record_str(0, name, "a"));
  }
  // Both columns got the same values, and the flag is set after they were recorded. It must still
  // apply: "sorted" gives {0, 1} while "m" keeps {1, 0}.
  ASSERT_TRUE(w.record_column_type("sorted", ColumnType::Str, true));
  const ColumnarReader reader = open_file(write_file(w, 3));
  auto ords = [&](std::string_view name, uint32_t docs) {
    // For a Str column the lenient view yields the ordinals themselves, without going through the
    // dictionary.
    auto c = only_handle(reader, name).open_u64_lenient();
    EXPECT_TRUE(c.has_value() && c->has_value());
    return per_doc(**c, docs);
  };
  using V = std::vector<std::vector<uint64_t>>;
  EXPECT_EQ(ords("s", 3), (V{{1}, {0}, {1}}));
  EXPECT_EQ(ords("m", 1), (V{{1, 0}}));
  EXPECT_EQ(ords("sorted", 1), (V{{0, 1}}));
  auto s = only_handle(reader, "s").open();
  ASSERT_TRUE(s.has_value());
  // The repeated "b" is stored once: three values, two terms.
  EXPECT_EQ(s->as_str()->num_terms(), 2u);
  EXPECT_EQ(per_doc_text(*s->as_str(), 3), (std::vector<std::vector<std::string>>{{"b"}, {"a"}, {"b"}}));
}

TEST(ColumnarRoundTrip, ColumnOrderAndKeys) {
  ColumnarWriter w;
  // The longer name is recorded first. In the keys "a" is followed by a 0 byte, which sorts below
  // '.', so both columns of "a" come before "a.b".
  ASSERT_TRUE(w.record_str(0, "a.b", "x"));
  ASSERT_TRUE(w.record_str(0, "a", "x"));
  // kH makes this a U64 column, whose code is lower than that of Str, so it is listed first under
  // "a".
  ASSERT_TRUE(w.record_number(0, "a", NumericalValue::u64(kH)));
  // The path is joined from pieces because in a single literal the hex escape would also take the
  // "c" of "color" as a digit.
  const std::string json_path = std::string("attrs") + '\x01' + "color";
  ASSERT_TRUE(w.record_str(0, json_path, "red"));
  const ColumnarReader reader = open_file(write_file(w, 1));
  auto all = reader.list_all_columns();
  ASSERT_TRUE(all.has_value());
  std::vector<std::pair<std::string, ColumnType>> got;
  for (const auto& [name, h] : *all) got.emplace_back(name, h.column_type());
  EXPECT_EQ(got, (std::vector<std::pair<std::string, ColumnType>>{
                     {"a", ColumnType::U64}, {"a", ColumnType::Str}, {"a.b", ColumnType::Str}, {json_path, ColumnType::Str}}));
  auto a = reader.read_columns("a");
  ASSERT_TRUE(a.has_value());
  ASSERT_EQ(a->size(), 2u);
  EXPECT_EQ((*a)[0].column_type(), ColumnType::U64);
  EXPECT_EQ((*a)[1].column_type(), ColumnType::Str);
  EXPECT_EQ(only_handle(reader, json_path).column_type(), ColumnType::Str);

  std::vector<uint8_t> key;
  // The 0 byte inside the name is replaced by the character '0' (0x30), which leaves the 0 before
  // the code as the only one in front of it.
  prepare_key(std::vector<uint8_t>{0x61, 0x00, 0x62}, ColumnType::Str, key);
  EXPECT_EQ(key, (std::vector<uint8_t>{0x61, 0x30, 0x62, 0x00, 0x04}));
  // Such a name never reaches the file: "a\0b" and "a0b" would share that key.
  EXPECT_FALSE(w.record_str(0, std::string("a\0b", 3), "x"));
}

TEST(ColumnarRoundTrip, NumericalImagesOfTheResolvedType) {
  for (bool with_float : {false, true}) {
    ColumnarWriter w;
    // Both integers fit an i64, so the column becomes I64 although one was given as u64. A single
    // 0.5 turns all three values into doubles.
    ASSERT_TRUE(w.record_number(0, "n", NumericalValue::i64(5)));
    ASSERT_TRUE(w.record_number(1, "n", NumericalValue::u64(7)));
    if (with_float) {
      ASSERT_TRUE(w.record_number(2, "n", NumericalValue::f64(0.5)));
    }
    const uint32_t rows = with_float ? 3 : 2;
    const ColumnarReader reader = open_file(write_file(w, rows));
    const auto handle = only_handle(reader, "n");
    auto images = handle.open_u64_lenient();
    ASSERT_TRUE(images.has_value() && images->has_value());
    auto column = handle.open();
    ASSERT_TRUE(column.has_value());
    if (!with_float) {
      EXPECT_EQ(handle.column_type(), ColumnType::I64);
      // The images belong to the resolved type, not to the type each value was recorded with: the
      // u64 7 is shifted by 2^63 just like the i64 5.
      EXPECT_EQ(per_doc(**images, rows), (std::vector<std::vector<uint64_t>>{{kH + 5}, {kH + 7}}));
    } else {
      EXPECT_EQ(handle.column_type(), ColumnType::F64);
      EXPECT_EQ(per_doc(*column->as_f64(), rows), (std::vector<std::vector<double>>{{5.0}, {7.0}, {0.5}}));
    }
  }
}

TEST(ColumnarRoundTrip, RowMappingKeepsFullAndOrdersOptionalRows) {
  ColumnarWriter w;
  for (uint32_t r = 0; r < 4; ++r) ASSERT_TRUE(w.record_number(r, "full", NumericalValue::i64(r * 10)));
  ASSERT_TRUE(w.record_number(0, "opt", NumericalValue::i64(100)));
  ASSERT_TRUE(w.record_number(3, "opt", NumericalValue::i64(103)));
  // Old rows 0, 1, 2, 3 become 2, 3, 1, 0, so the full values 0, 10, 20, 30 are read back as 30,
  // 20, 0, 10.
  const std::vector<uint32_t> mapping = {2, 3, 1, 0};
  const ColumnarReader reader = open_file(write_file(w, 4, mapping));
  auto full = only_handle(reader, "full").open();
  ASSERT_TRUE(full.has_value());
  EXPECT_TRUE(full->as_i64()->index.is_full());
  EXPECT_EQ(per_doc(*full->as_i64(), 4), (std::vector<std::vector<int64_t>>{{30}, {20}, {0}, {10}}));
  auto opt = only_handle(reader, "opt").open();
  ASSERT_TRUE(opt.has_value());
  // The two optional values swap places: 103 moves from row 3 to row 0 and 100 from row 0 to row
  // 2. The stored values must be reordered along with the rows, or each would land in the other's
  // row.
  EXPECT_EQ(per_doc(*opt->as_i64(), 4), (std::vector<std::vector<int64_t>>{{103}, {}, {100}, {}}));
}

TEST(ColumnarRoundTrip, RowBeyondTheFileIsRefused) {
  ColumnarWriter w;
  // Recording row 5 succeeds because the writer does not know the row count yet; the error appears
  // when serialize is told there are only 3 rows.
  ASSERT_TRUE(w.record_number(5, "n", NumericalValue::i64(1)));
  VecWriter out;
  // serialize is called directly, since write_file would count the expected error as a test
  // failure.
  auto r = w.serialize(3, std::nullopt, out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidInput);
}

}  // namespace
}  // namespace sevrik::columnar
