// Merges of columnar files: the merged column index (stacked and shuffled), the dictionary
// merge, the merged type and its coercions and errors, and random merges with deletions
// checked value by value against the source files.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <random>
#include <string>
#include <vector>

#include "columnar/column_index/merge.h"
#include "columnar/columnar_serializer.h"
#include "columnar/merge_columnar.h"
#include "columnar_test_util.h"
#include "common/bit_set.h"
#include "tests/test_seed.h"

namespace sevrik::columnar {
namespace {

using testing::open_file;
using testing::per_doc;
using testing::per_doc_text;
using testing::write_file;

using Docs = std::vector<std::vector<int>>;
using Required = std::vector<std::pair<std::string, ColumnType>>;

std::vector<uint32_t> collect(const Iterable<uint32_t>* it) {
  std::vector<uint32_t> out;
  auto iter = it->boxed_iter();
  while (auto v = iter->next()) out.push_back(*v);
  return out;
}

// A column index read back from a file holding one u64 column of `docs` values (the
// values are irrelevant, only the shape), or Empty when `docs` is nullopt.
struct IndexFixture {
  // Runs parallel to `indexes`: entry i of both describes source i. The stacked row ranges come
  // from the readers while the shapes come from the indexes, so `add` has to append to both.
  std::vector<ColumnarReader> readers;
  std::vector<ColumnIndex> indexes;

  void add(const Docs& docs) {
    ColumnarWriter w;
    for (uint32_t d = 0; d < docs.size(); ++d) {
      for (int v : docs[d]) EXPECT_TRUE(w.record_number(d, "c", NumericalValue::u64(static_cast<uint64_t>(v))));
    }
    // The row count is passed separately because documents without values record nothing. Without
    // it, trailing empty documents would be lost.
    readers.push_back(open_file(write_file(w, static_cast<uint32_t>(docs.size()))));
    auto handles = readers.back().read_columns("c");
    // A column without values is not in the file at all, so there is no index to read. The Empty
    // index is built by hand with the document count, which lets the merge still account for those
    // rows.
    if (handles->empty()) {
      indexes.push_back(ColumnIndex::empty(static_cast<uint32_t>(docs.size())));
      return;
    }
    auto column = handles->front().open();
    // The values were recorded as u64 but are read as i64, because small values are stored in an
    // I64 column whatever type they were recorded with. A value too large for I64 in a fixture
    // would leave as_i64() without a column.
    indexes.push_back(column->as_i64()->index);
  }
  void add_empty(uint32_t num_docs) {
    add(Docs(num_docs));  // no value: no column
  }
  StackMergeOrder stack() const {
    std::vector<const ColumnarReader*> r;
    // The pointers are collected at call time, since a later `add` can reallocate the vector and
    // move the readers. Call this after the last `add`.
    for (const auto& reader : readers) r.push_back(&reader);
    return StackMergeOrder::stack(r);
  }
};

TEST(MergeColumnIndexTest, StackedShapesFollowTheSources) {
  {  // Full over 3 + Empty over 2 -> Optional(5) with docs 0 1 2
    IndexFixture f;
    f.add({{1}, {2}, {3}});
    f.add_empty(2);
    const MergeRowOrder order(f.stack());
    const auto merged = merge_column_index(f.indexes, order);
    ASSERT_EQ(merged.cardinality(), Cardinality::Optional);
    const SerializableColumnIndex serializable = merged.serializable();
    const auto& opt = std::get<SerializableColumnIndex::Optional>(serializable.index);
    EXPECT_EQ(opt.num_rows, 5u);
    // For an Optional index the view lists the rows that have a value. Rows 3 and 4 come from the
    // empty source and show up in num_rows alone.
    EXPECT_EQ(collect(merged.view()), (std::vector<uint32_t>{0, 1, 2}));
  }
  {  // Full + Empty over 0 docs -> Full; no source at all -> Full with 0 docs
    IndexFixture f;
    f.add({{1}});
    // An empty source over zero documents adds no row that lacks a value, so the result can stay
    // Full.
    f.add_empty(0);
    EXPECT_EQ(merge_column_index(f.indexes, MergeRowOrder(f.stack())).cardinality(), Cardinality::Full);
    IndexFixture none;
    const MergeRowOrder empty_order(none.stack());
    EXPECT_EQ(merge_column_index(none.indexes, empty_order).cardinality(), Cardinality::Full);
    EXPECT_EQ(empty_order.num_rows(), 0u);
  }
  {  // Multivalued 0 2 2 5 + Full over 2 -> 0 2 2 5 6 7
    IndexFixture f;
    f.add({{1, 2}, {}, {3, 4, 5}});
    f.add({{1}, {2}});
    const MergeRowOrder order(f.stack());
    const auto merged = merge_column_index(f.indexes, order);
    ASSERT_EQ(merged.cardinality(), Cardinality::Multivalued);
    // Here the view holds start offsets, one more than there are documents: document d owns the
    // values from entry d up to entry d + 1. The first source ends at 5, and each Full document
    // adds one, giving 6 and 7.
    EXPECT_EQ(collect(merged.view()), (std::vector<uint32_t>{0, 2, 2, 5, 6, 7}));
  }
  {  // Optional over 4 {1, 3} + Multivalued 0 3 -> 0 0 1 1 2 5
    IndexFixture f;
    f.add({{}, {1}, {}, {2}});
    f.add({{1, 2, 3}});
    const MergeRowOrder order(f.stack());
    // The documents hold 0, 1, 0, 1 and 3 values. Their running sum from 0 is 0 0 1 1 2 5, so an
    // Optional source turns into offsets once another source is Multivalued.
    EXPECT_EQ(collect(merge_column_index(f.indexes, order).view()), (std::vector<uint32_t>{0, 0, 1, 1, 2, 5}));
  }
}

ReadOnlyBitSet alive_set(uint32_t num_docs, const std::vector<uint32_t>& alive) {
  // The set spans document ids 0 to num_docs - 1, including those not alive. Its size matters as
  // much as its bits, since a merge refuses a set that does not match its segment's row count.
  // Serializing and reopening gives the read-only form the merge order takes.
  BitSet bits = BitSet::with_max_value(num_docs);
  for (uint32_t d : alive) bits.insert(d);
  VecWriter out;
  EXPECT_TRUE(bits.serialize(out));
  return *ReadOnlyBitSet::open(SharedBytes(out.take()));
}

// A shuffled order over one segment listing `alive` in order.
MergeRowOrder shuffled_one(uint32_t num_docs, const std::vector<uint32_t>& alive) {
  ShuffledMergeOrder order;
  // The listed rows and the alive set come from the same vector, so they agree by construction.
  // The single segment has ordinal 0.
  for (uint32_t d : alive) order.new_row_id_to_old_row_id.push_back({0, d});
  order.alive_bitsets.push_back(alive_set(num_docs, alive));
  return MergeRowOrder(std::move(order));
}

TEST(MergeColumnIndexTest, DeletionsLowerTheShuffledCardinality) {
  struct Case {
    const char* what;
    Docs docs;
    std::vector<uint32_t> alive;
    Cardinality expected;
  };
  // The expected cardinality depends on the documents that survive. In the second case document 1
  // is the one with two values, and without it the counts 1, 0, 1 need no more than Optional. With
  // no document alive there is no row lacking a value, which gives Full.
  const Case cases[] = {
      {"optional whose docs without value are deleted", {{1}, {}, {2}, {}}, {0, 2}, Cardinality::Full},
      {"multivalued left with 1, 0, 1 values", {{1}, {2, 3}, {}, {4}}, {0, 2, 3}, Cardinality::Optional},
      {"multivalued left with 1, 1, 1 values", {{1}, {2, 3}, {5}, {4}}, {0, 2, 3}, Cardinality::Full},
      {"multivalued kept", {{1}, {2, 3}, {5}, {4}}, {1}, Cardinality::Multivalued},
      {"no alive document", {{1}, {}, {2, 3}}, {}, Cardinality::Full},
  };
  for (const Case& c : cases) {
    IndexFixture f;
    f.add(c.docs);
    const MergeRowOrder order = shuffled_one(static_cast<uint32_t>(c.docs.size()), c.alive);
    const auto merged = merge_column_index(f.indexes, order);
    EXPECT_EQ(merged.cardinality(), c.expected) << c.what;
    if (c.expected == Cardinality::Optional) {
      // The Optional form counts the listed documents, not the source's.
      EXPECT_EQ(std::get<SerializableColumnIndex::Optional>(merged.serializable().index).num_rows, c.alive.size());
    }
  }
}

TEST(MergeColumnIndexTest, ShuffledMultivaluedOffsetsRunOverFullAndMultivaluedSources) {
  IndexFixture f;
  f.add({{1}, {2}});
  f.add({{1, 2}, {}, {3, 4, 5}});
  ShuffledMergeOrder s;
  // Looked up in the sources, these rows hold 3, 1, 0, 2 and 1 values. Summed in this order they
  // give the offsets 0 3 4 4 6 7, so the value counts must follow the new row order and not the
  // segment order.
  s.new_row_id_to_old_row_id = {{1, 2}, {0, 1}, {1, 1}, {1, 0}, {0, 0}};
  // One entry per segment is needed even without deletions, and nullopt stands for a segment where
  // nothing is deleted.
  s.alive_bitsets = {std::nullopt, std::nullopt};
  const MergeRowOrder order(std::move(s));
  const auto merged = merge_column_index(f.indexes, order);
  ASSERT_EQ(merged.cardinality(), Cardinality::Multivalued);
  EXPECT_EQ(collect(merged.view()), (std::vector<uint32_t>{0, 3, 4, 4, 6, 7}));
}

// ---- merge_columnar --------------------------------------------------------------------

struct Merged {
  // The outcome and the output are kept side by side so that a test can also check what a failed
  // merge left in the writer.
  IoResult<void> result;
  std::vector<uint8_t> bytes;
};

Merged run_merge(const std::vector<const ColumnarReader*>& readers, const Required& required, MergeRowOrder order) {
  VecWriter out;
  Merged m;
  // The order is moved into the merge and is spent afterwards. A test that merges several times
  // builds a new one for each call.
  m.result = merge_columnar(readers, required, std::move(order), out);
  m.bytes = out.take();
  return m;
}

ColumnarReader merge_ok(const std::vector<const ColumnarReader*>& readers, const Required& required,
                        MergeRowOrder order) {
  Merged m = run_merge(readers, required, std::move(order));
  // The streamed text is evaluated only when the expectation fails, so error() is not called on a
  // successful result.
  EXPECT_TRUE(m.result) << m.result.error().to_string();
  return open_file(std::move(m.bytes));
}

std::vector<const ColumnarReader*> ptrs(const std::vector<ColumnarReader>& readers) {
  std::vector<const ColumnarReader*> out;
  // The pointers borrow from `readers`, so that vector has to outlive them and must not grow while
  // they are in use.
  for (const auto& r : readers) out.push_back(&r);
  return out;
}

std::vector<std::pair<std::string, ColumnType>> listing(const ColumnarReader& reader) {
  std::vector<std::pair<std::string, ColumnType>> out;
  const auto columns = reader.list_all_columns();
  EXPECT_TRUE(columns);
  // Keeps the order in which the reader lists the columns. A name appears once per column, so one
  // with both a numerical and a string column gives two entries.
  for (const auto& [name, handle] : *columns) out.emplace_back(name, handle.column_type());
  return out;
}

TEST(MergeColumnarTest, NoSourceAndNoColumnsGiveZeroColumns) {
  EXPECT_EQ(merge_ok({}, {}, MergeRowOrder(StackMergeOrder{})).row_count(), 0u);
  std::vector<ColumnarReader> readers;
  for (uint32_t n : {3u, 4u}) {
    ColumnarWriter w;
    // Nothing is recorded, so each file has rows but no columns, and the merged row count can come
    // only from the row order.
    readers.push_back(open_file(write_file(w, n)));
  }
  const auto merged = merge_ok(ptrs(readers), {}, StackMergeOrder::stack(ptrs(readers)));
  EXPECT_EQ(merged.row_count(), 7u);
  EXPECT_TRUE(listing(merged).empty());
  ShuffledMergeOrder s;
  s.new_row_id_to_old_row_id = {{1, 3}, {0, 0}};
  // Each alive set spans its own segment, 3 and 4 documents, and holds exactly the one document
  // listed from it. The merged file has 2 rows although the sources have 7.
  s.alive_bitsets = {alive_set(3, {0}), alive_set(4, {3})};
  EXPECT_EQ(merge_ok(ptrs(readers), {}, MergeRowOrder(std::move(s))).row_count(), 2u);
}

// A file with numerical columns: name -> values of each doc, recorded with `make`.
template <typename V>
ColumnarReader numbers_file(const std::string& name, const std::vector<V>& values, uint32_t extra_docs = 0) {
  ColumnarWriter w;
  for (uint32_t d = 0; d < values.size(); ++d) {
    // The element type picks how the values are recorded, not the type of the stored column: u64
    // values such as 3 and 7 still end up in an I64 column. Types other than the two integers are
    // recorded as f64.
    if constexpr (std::is_same_v<V, int64_t>) {
      EXPECT_TRUE(w.record_number(d, name, NumericalValue::i64(values[d])));
    } else if constexpr (std::is_same_v<V, uint64_t>) {
      EXPECT_TRUE(w.record_number(d, name, NumericalValue::u64(values[d])));
    } else {
      EXPECT_TRUE(w.record_number(d, name, NumericalValue::f64(values[d])));
    }
  }
  // `extra_docs` appends documents without a value after the recorded ones, which makes the column
  // Optional instead of Full.
  return open_file(write_file(w, static_cast<uint32_t>(values.size()) + extra_docs));
}

TEST(MergeColumnarTest, MergedNumericalTypeFollowsTheValues) {
  constexpr uint64_t kI64Max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  struct Case {
    const char* what;
    std::vector<int64_t> i64s;
    std::vector<uint64_t> u64s;  // forced U64 by one value >= 2^63 - 1 unless said
    ColumnType expected;
  };
  // No integer type holds both -5 and 2^63, so that pair falls back to F64. Small u64 values join
  // an I64 column. In the last case 2^63 - 1 would still fit an i64, yet the result is U64, so the
  // limit for I64 lies strictly below that value.
  const Case cases[] = {
      {"negative with 2^63", {-5, 10}, {0, uint64_t{1} << 63}, ColumnType::F64},
      {"all small", {0, 10}, {3, 7}, ColumnType::I64},
      {"non-negative with 2^64 - 1", {1, 5}, {0, std::numeric_limits<uint64_t>::max()}, ColumnType::U64},
      {"u64 maximum exactly 2^63 - 1", {0, 4}, {1, kI64Max}, ColumnType::U64},
  };
  for (const Case& c : cases) {
    std::vector<ColumnarReader> readers;
    readers.push_back(numbers_file("a", c.i64s));
    readers.push_back(numbers_file("a", c.u64s));
    const auto merged = merge_ok(ptrs(readers), {}, StackMergeOrder::stack(ptrs(readers)));
    ASSERT_EQ(listing(merged).size(), 1u) << c.what;
    EXPECT_EQ(listing(merged)[0].second, c.expected) << c.what;
    // The values come back as numbers of the merged type.
    auto column = merged.read_columns("a")->front().open();
    ASSERT_TRUE(column);
    // Reading each merged type as F64 lets one comparison cover I64, U64 and F64. The expected
    // values are cast to double too, so 2^64 - 1 is rounded on that side as well.
    auto as_f64 = column->coerce_numerical(NumericalType::F64);
    ASSERT_TRUE(as_f64);
    std::vector<double> got;
    // Each source document has exactly one value, and at(0) throws if the merge lost it.
    for (const auto& d : per_doc(*as_f64->as_f64(), merged.row_count())) got.push_back(d.at(0));
    std::vector<double> want;
    for (int64_t v : c.i64s) want.push_back(static_cast<double>(v));
    for (uint64_t v : c.u64s) want.push_back(static_cast<double>(v));
    EXPECT_EQ(got, want) << c.what;
  }
}

TEST(MergeColumnarTest, RequiredColumnsDecideTheTypeOrConflict) {
  std::vector<ColumnarReader> readers;
  readers.push_back(numbers_file<int64_t>("a", {-1, 3}));
  // Builds a new order for each merge, because run_merge consumes the one it is given.
  const auto order = [&] { return MergeRowOrder(StackMergeOrder::stack(ptrs(readers))); };

  // I64 and U64 both belong to the numerical category, which can have just one merged type per
  // name. The contradiction is found before any byte goes out, so the output stays empty.
  Merged conflict = run_merge(ptrs(readers), {{"a", ColumnType::I64}, {"a", ColumnType::U64}}, order());
  ASSERT_FALSE(conflict.result);
  EXPECT_EQ(conflict.result.error().kind(), IoErrorKind::InvalidInput);
  EXPECT_EQ(conflict.result.error().message(),
            "Required column conflicts with another required column of the same type category.");
  EXPECT_TRUE(conflict.bytes.empty());

  // The same requirement twice is harmless; the merged type is the required one.
  const auto as_f64 = merge_ok(ptrs(readers), {{"a", ColumnType::F64}, {"a", ColumnType::F64}}, order());
  // The source column is I64 with -1 and 3. F64 can hold both, so the requirement overrides the
  // type the values alone would give.
  EXPECT_EQ(listing(as_f64), (std::vector<std::pair<std::string, ColumnType>>{{"a", ColumnType::F64}}));

  // A required U64 cannot hold -1: refused with a message naming both types.
  Merged refused = run_merge(ptrs(readers), {{"a", ColumnType::U64}}, order());
  ASSERT_FALSE(refused.result);
  EXPECT_EQ(refused.result.error().kind(), IoErrorKind::InvalidInput);
  EXPECT_EQ(refused.result.error().message(), "Cannot coerce column of type `I64` to `U64`");

  // A required column no source holds: written empty, Optional over the documents.
  const auto with_str = merge_ok(ptrs(readers), {{"missing", ColumnType::Str}}, order());
  auto str = with_str.read_columns("missing")->front().open();
  ASSERT_TRUE(str);
  EXPECT_EQ(str->as_str()->num_terms(), 0u);
  // The two documents have no value for this column, so its index is Optional. The dictionary is
  // empty, but the column is still in the file because it was required.
  EXPECT_TRUE(str->as_str()->term_ord_column.index.as_optional());
  std::vector<ColumnarReader> no_docs;
  no_docs.push_back(numbers_file<int64_t>("b", {}));
  const auto full = merge_ok(ptrs(no_docs), {{"missing", ColumnType::Str}}, StackMergeOrder::stack(ptrs(no_docs)));
  // Over zero documents there is no row without a value, so the same empty column is Full, as in
  // the index merge.
  EXPECT_TRUE(full.read_columns("missing")->front().open()->as_str()->term_ord_column.index.is_full());

  // The explicit length 3 is needed, as a plain C string would end at the zero byte and ask for
  // column "a". A zero byte in a required name is refused.
  Merged zero_byte = run_merge(ptrs(readers), {{std::string("a\0b", 3), ColumnType::U64}}, order());
  ASSERT_FALSE(zero_byte.result);
  EXPECT_EQ(zero_byte.result.error().kind(), IoErrorKind::InvalidInput);
}

TEST(MergeColumnarTest, CategoriesOfOneNameMergeApartNumericalFirst) {
  std::vector<ColumnarReader> readers;
  {
    ColumnarWriter w;
    ASSERT_TRUE(w.record_str(0, "a", "x"));
    ASSERT_TRUE(w.record_bool(0, "b", true));
    ASSERT_TRUE(w.record_bool(1, "b", false));
    readers.push_back(open_file(write_file(w, 2)));
  }
  {
    ColumnarWriter w;
    // 2^63 does not fit an i64, so this column is stored as U64. It shares the name "a" with the
    // string column of the first file but not its category, so the two are kept apart.
    ASSERT_TRUE(w.record_number(0, "a", NumericalValue::u64(uint64_t{1} << 63)));
    // A time of -1.5 seconds lies before the epoch, so the sign has to survive the merge.
    ASSERT_TRUE(w.record_datetime(0, "d", DateTime::from_timestamp_nanos(-1'500'000'000)));
    readers.push_back(open_file(write_file(w, 1)));
  }
  const auto merged = merge_ok(ptrs(readers), {}, StackMergeOrder::stack(ptrs(readers)));
  EXPECT_EQ(listing(merged), (std::vector<std::pair<std::string, ColumnType>>{{"a", ColumnType::U64},
                                                                             {"a", ColumnType::Str},
                                                                             {"b", ColumnType::Bool},
                                                                             {"d", ColumnType::DateTime}}));
  auto b = merged.read_columns("b")->front().open();
  // The first file supplies rows 0 and 1 and the second row 2. The second has no "b", so row 2 is
  // empty there, while for "d" it is the other way round.
  EXPECT_EQ(per_doc(*b->as_bool(), 3), (std::vector<std::vector<bool>>{{true}, {false}, {}}));
  auto d = merged.read_columns("d")->front().open();
  EXPECT_EQ(per_doc(*d->as_date_time(), 3),
            (std::vector<std::vector<DateTime>>{{}, {}, {DateTime::from_timestamp_nanos(-1'500'000'000)}}));
}

// A columnar file whose directory holds the bodies of `columns` under the given keys
// (a shape the writer never produces: two numerical columns of one name).
std::vector<uint8_t> handmade_file(const std::vector<std::tuple<std::string, ColumnType, SharedBytes>>& columns,
                                   uint32_t rows) {
  VecWriter out;
  ColumnarSerializer s(out);
  for (const auto& [name, type, body] : columns) {
    // The bodies are copied unparsed under the key built from name and type. Columns are written
    // in the order given, and each one is finalized before the next begins.
    ColumnSerializer c = s.begin_column(fst::as_key(name), type);
    EXPECT_TRUE(c.write_all(body.as_span()));
    EXPECT_TRUE(c.finalize());
  }
  EXPECT_TRUE(s.finalize(rows));
  return out.take();
}

TEST(MergeColumnarTest, TwoNumericalColumnsOfOneNameInOneSourceAreRefused) {
  const auto i64s = numbers_file<int64_t>("a", {-1, 2});
  const auto f64s = numbers_file<double>("a", {0.5, 1.5});
  // Takes the raw body out of a regular file, so both columns are valid on their own and just
  // their combination under one name is unusual.
  const SharedBytes i64_body = *i64s.read_columns("a")->front().file_slice().read_bytes();
  const SharedBytes f64_body = *f64s.read_columns("a")->front().file_slice().read_bytes();
  std::vector<ColumnarReader> readers;
  readers.push_back(open_file(handmade_file({{"a", ColumnType::I64, i64_body}, {"a", ColumnType::F64, f64_body}}, 2)));
  Merged m = run_merge(ptrs(readers), {}, StackMergeOrder::stack(ptrs(readers)));
  ASSERT_FALSE(m.result);
  // The fault lies in the source file and not in the arguments, hence InvalidData, where
  // conflicting requirements give InvalidInput. Nothing has been written at that point.
  EXPECT_EQ(m.result.error().kind(), IoErrorKind::InvalidData);
  EXPECT_TRUE(m.bytes.empty());
}

TEST(MergeColumnarTest, RowOrderThatDoesNotFitTheReadersIsRefused) {
  std::vector<ColumnarReader> readers;
  readers.push_back(numbers_file<int64_t>("a", {1, 2}));
  ShuffledMergeOrder past_end;
  // The segment has documents 0 and 1, so 2 is the first id past its end.
  past_end.new_row_id_to_old_row_id = {{0, 2}};
  past_end.alive_bitsets = {std::nullopt};
  EXPECT_EQ(run_merge(ptrs(readers), {}, MergeRowOrder(std::move(past_end))).result.error().kind(),
            IoErrorKind::InvalidInput);
  ShuffledMergeOrder short_alive;
  short_alive.new_row_id_to_old_row_id = {{0, 0}};
  // The listed document 0 is alive, so the only mismatch is the size: the set spans one document
  // while the segment has two.
  short_alive.alive_bitsets = {alive_set(1, {0})};
  EXPECT_EQ(run_merge(ptrs(readers), {}, MergeRowOrder(std::move(short_alive))).result.error().kind(),
            IoErrorKind::InvalidData);
}

// ---- dictionaries ------------------------------------------------------------------------

ColumnarReader texts_file(const std::vector<std::vector<std::string>>& docs) {
  ColumnarWriter w;
  for (uint32_t d = 0; d < docs.size(); ++d) {
    // An empty document records nothing and is visible just through the row count. If all
    // documents are empty, the file has no column "s".
    for (const auto& t : docs[d]) EXPECT_TRUE(w.record_str(d, "s", t));
  }
  return open_file(write_file(w, static_cast<uint32_t>(docs.size())));
}

std::vector<std::string> terms_of(const BytesColumn& column) {
  std::vector<std::string> out;
  std::vector<uint8_t> key;
  // Walks the ordinals from 0 upwards, so the result shows the dictionary in its stored order. The
  // key buffer is reused, which is why each term is copied out before the next lookup.
  for (uint64_t ord = 0; ord < column.num_terms(); ++ord) {
    EXPECT_TRUE(*column.ord_to_bytes(ord, key));
    out.emplace_back(key.begin(), key.end());
  }
  return out;
}

TEST(MergeDictionaryTest, OverlappingTermsAreWrittenOnce) {
  std::vector<ColumnarReader> readers;
  readers.push_back(texts_file({{"a"}, {"c"}, {"a", "c"}}));
  readers.push_back(texts_file({{"c", "b"}, {}}));
  const auto merged = merge_ok(ptrs(readers), {}, StackMergeOrder::stack(ptrs(readers)));
  auto s = merged.read_columns("s")->front().open();
  ASSERT_TRUE(s);
  // In the second source "b" and "c" have ordinals 0 and 1, in the merged dictionary 1 and 2. The
  // stored ordinals must be translated per source or its documents would read the wrong terms.
  EXPECT_EQ(terms_of(*s->as_str()), (std::vector<std::string>{"a", "b", "c"}));
  // The values of a document keep the order in which they were recorded: {"c", "b"} is not sorted.
  EXPECT_EQ(per_doc_text(*s->as_str(), 5),
            (std::vector<std::vector<std::string>>{{"a"}, {"c"}, {"a", "c"}, {"c", "b"}, {}}));
}

TEST(MergeDictionaryTest, ShuffledMergeDropsTermsOnlyDeletedDocumentsUse) {
  std::vector<ColumnarReader> readers;
  readers.push_back(texts_file({{"a"}, {"b"}, {"c"}, {"z"}}));  // docs 1 (b) and 3 (z) deleted
  readers.push_back(texts_file({{"c"}, {}}));
  readers.push_back(texts_file({{"y"}, {"q"}}));  // no alive set: keeps y and q, q's doc unlisted
  ShuffledMergeOrder s;
  s.new_row_id_to_old_row_id = {{1, 1}, {0, 2}, {2, 0}, {0, 0}, {1, 0}};
  s.alive_bitsets = {alive_set(4, {0, 2}), std::nullopt, std::nullopt};
  const auto merged = merge_ok(ptrs(readers), {}, MergeRowOrder(std::move(s)));
  auto col = merged.read_columns("s")->front().open();
  ASSERT_TRUE(col);
  // "c" stays because document 2 of the first segment is alive, while "b" and "z" have no alive
  // user. "q" stays although its document is not listed: terms are dropped by the alive set, not
  // by the list of rows.
  EXPECT_EQ(terms_of(*col->as_str()), (std::vector<std::string>{"a", "c", "q", "y"}));
  EXPECT_EQ(per_doc_text(*col->as_str(), 5),
            (std::vector<std::vector<std::string>>{{}, {"c"}, {"y"}, {"a"}, {"c"}}));
}

TEST(MergeDictionaryTest, ColumnWhoseOnlyValuesAreDeletedDisappears) {
  std::vector<ColumnarReader> readers;
  readers.push_back(texts_file({{"a"}, {}}));
  readers.push_back(texts_file({{}, {}}));  // no value: no column at all
  ShuffledMergeOrder s;
  s.new_row_id_to_old_row_id = {{0, 1}, {1, 0}};
  // The alive document 1 has no value and the second segment has no column, so no value is left
  // and "s" is not written. The two rows still count.
  s.alive_bitsets = {alive_set(2, {1}), std::nullopt};
  const auto merged = merge_ok(ptrs(readers), {}, MergeRowOrder(std::move(s)));
  EXPECT_TRUE(listing(merged).empty());
  EXPECT_EQ(merged.row_count(), 2u);
}

// ---- random merges against the sources ---------------------------------------------------

// Every type recorded from one small integer per value.
int64_t as_i64(int k) { return int64_t{k} * 1'000'003 - 40; }
// Steps of a quarter are exact in binary floating point, so the values can be compared for
// equality. Values of k below 12 give negative numbers.
double as_f64(int k) { return k * 0.25 - 3.0; }
bool as_bool(int k) { return k % 3 == 0; }
Ipv6Addr as_ip(int k) { return Ipv6Addr::from_u128(static_cast<unsigned __int128>(k) * 7919 + 5); }
DateTime as_date(int k) { return DateTime::from_timestamp_nanos(int64_t{k} * 3'600'000'000'007 - 99); }
// The remainder limits the terms to 23, so segments often share terms and the dictionary merge has
// duplicates to join.
std::string as_text(int k) { return "t" + std::to_string(k % 23); }

template <typename F>
auto map_docs(const Docs& docs, F f) {
  std::vector<std::vector<decltype(f(0))>> out;
  for (const auto& d : docs) {
    // The inner vector is added before its values, so a document without values stays in the
    // result as an empty list and later rows do not shift.
    out.emplace_back();
    for (int k : d) out.back().push_back(f(k));
  }
  return out;
}

TEST(MergeColumnarTest, RandomStackedAndShuffledMergesKeepEveryValue) {
  // All random choices below are drawn from this one engine, so the seed decides every round.
  std::mt19937_64 rng(sevrik::testing::test_seed());
  for (int round = 0; round < 60; ++round) {
    const size_t num_segments = 1 + rng() % 4;
    std::vector<Docs> segments;
    std::vector<ColumnarReader> readers;
    for (size_t g = 0; g < num_segments; ++g) {
      // Zero is possible, so segments without documents are merged too.
      const uint32_t num_docs = static_cast<uint32_t>(rng() % 40);
      const int shape = static_cast<int>(rng() % 4);  // full, optional, multivalued, none
      Docs docs(num_docs);
      for (auto& d : docs) {
        // The shapes give exactly one value, zero or one, zero to three, or none. In the last case
        // the file has no columns at all.
        const size_t n = shape == 0 ? 1 : shape == 1 ? rng() % 2 : shape == 2 ? rng() % 4 : 0;
        for (size_t i = 0; i < n; ++i) d.push_back(static_cast<int>(rng() % 200));
      }
      ColumnarWriter w;
      for (uint32_t doc = 0; doc < num_docs; ++doc) {
        for (int k : docs[doc]) {
          // Each k goes into all seven columns, so within a document they all have the same number
          // of values. The check on "i64" further down can therefore stand for the others.
          ASSERT_TRUE(w.record_number(doc, "i64", NumericalValue::i64(as_i64(k))));
          ASSERT_TRUE(w.record_number(doc, "f64", NumericalValue::f64(as_f64(k))));
          ASSERT_TRUE(w.record_bool(doc, "bool", as_bool(k)));
          ASSERT_TRUE(w.record_ip_addr(doc, "ip", as_ip(k)));
          ASSERT_TRUE(w.record_datetime(doc, "date", as_date(k)));
          ASSERT_TRUE(w.record_str(doc, "str", as_text(k)));
          const std::string b = as_text(k + 5);
          ASSERT_TRUE(w.record_bytes(doc, "bytes", std::vector<uint8_t>(b.begin(), b.end())));
        }
      }
      segments.push_back(docs);
      readers.push_back(open_file(write_file(w, num_docs)));
    }

    // The expected documents of the merge, and the order.
    Docs expected;
    std::optional<MergeRowOrder> order;
    const bool stacked = rng() % 3 == 0;
    if (stacked) {
      // Stacking keeps all documents in segment order, so the expected result is the plain
      // concatenation.
      for (const Docs& docs : segments) expected.insert(expected.end(), docs.begin(), docs.end());
      order.emplace(StackMergeOrder::stack(ptrs(readers)));
    } else {
      ShuffledMergeOrder s;
      for (uint32_t g = 0; g < num_segments; ++g) {
        const auto n = static_cast<uint32_t>(segments[g].size());
        // About two thirds of the segments get deletions, and each of those keeps about two thirds
        // of its documents. The others list every document and have no alive set.
        const bool deletes = rng() % 3 != 0;
        std::vector<uint32_t> alive;
        for (uint32_t d = 0; d < n; ++d) {
          if (!deletes || rng() % 3 != 0) alive.push_back(d);
        }
        for (uint32_t d : alive) s.new_row_id_to_old_row_id.push_back({g, d});
        s.alive_bitsets.push_back(deletes ? std::optional(alive_set(n, alive)) : std::nullopt);
      }
      // Without the shuffle the rows stay grouped by segment in their old order. With it,
      // documents of different segments are interleaved.
      if (rng() % 2) std::shuffle(s.new_row_id_to_old_row_id.begin(), s.new_row_id_to_old_row_id.end(), rng);
      // Has to run after the shuffle, since `expected` must follow the final row order.
      for (const auto& a : s.new_row_id_to_old_row_id) expected.push_back(segments[a.segment_ord][a.doc_id]);
      order.emplace(std::move(s));
    }
    const auto num_docs = static_cast<uint32_t>(expected.size());
    const ColumnarReader merged = merge_ok(ptrs(readers), {}, std::move(*order));
    ASSERT_EQ(merged.row_count(), num_docs);

    // Looks at the kept documents alone: if deletions removed every value, no column may be left
    // even though the sources had some.
    const bool any_value = std::any_of(expected.begin(), expected.end(), [](const auto& d) { return !d.empty(); });
    const std::string what = "round " + std::to_string(round) + (stacked ? " stacked" : " shuffled");
    auto open = [&](const char* name) -> std::optional<DynamicColumn> {
      auto handles = merged.read_columns(name);
      EXPECT_TRUE(handles);
      // A missing column is a valid outcome here and is told apart from a column that fails to
      // open.
      if (handles->empty()) return std::nullopt;
      auto column = handles->front().open();
      EXPECT_TRUE(column) << what;
      return *column;
    };
    auto i64 = open("i64");
    ASSERT_EQ(i64.has_value(), any_value) << what;
    // Without a kept value all columns are absent, not just "i64". The round ends here because the
    // reads below need the columns to be there.
    if (!any_value) {
      EXPECT_TRUE(listing(merged).empty()) << what;
      continue;
    }
    EXPECT_EQ(per_doc(*i64->as_i64(), num_docs), map_docs(expected, as_i64)) << what;
    EXPECT_EQ(per_doc(*open("f64")->as_f64(), num_docs), map_docs(expected, as_f64)) << what;
    EXPECT_EQ(per_doc(*open("bool")->as_bool(), num_docs), map_docs(expected, as_bool)) << what;
    EXPECT_EQ(per_doc(*open("ip")->as_ip_addr(), num_docs), map_docs(expected, as_ip)) << what;
    EXPECT_EQ(per_doc(*open("date")->as_date_time(), num_docs), map_docs(expected, as_date)) << what;
    const auto str = open("str");
    EXPECT_EQ(per_doc_text(*str->as_str(), num_docs), map_docs(expected, as_text)) << what;
    EXPECT_EQ(per_doc_text(*open("bytes")->as_bytes(), num_docs),
              map_docs(expected, [](int k) { return as_text(k + 5); }))
        << what;
    // Dictionary: every term of a kept document, and with deletions nothing else. A
    // segment without an alive set keeps all its terms even when unlisted, which these
    // orders never leave out.
    std::set<std::string> used;
    // The set removes duplicates and sorts by bytes, so "t10" comes before "t2". That is the order
    // terms_of returns, which allows a direct comparison.
    for (const auto& d : expected) {
      for (int k : d) used.insert(as_text(k));
    }
    EXPECT_EQ(terms_of(*str->as_str()), std::vector<std::string>(used.begin(), used.end())) << what;
  }
}

}  // namespace
}  // namespace sevrik::columnar
