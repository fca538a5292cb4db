// The fast fields of a segment: which schema fields become columns and what they record,
// JSON paths and their depth, name resolution, the errors with their texts, documents that
// are refused whole, and the alive sets of segments with deletions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "columnar/columnar_serializer.h"
#include "common/alive_bit_set.h"
#include "common/bytes.h"
#include "common/file_slice.h"
#include "common/write.h"
#include "fastfield/fast_field_readers.h"
#include "fastfield/fast_fields_writer.h"
#include "tests/columnar/columnar_test_util.h"

namespace sevrik {
namespace {

using columnar::ColumnType;
using columnar::testing::per_doc;
using columnar::testing::per_doc_text;

OwnedValue object(std::vector<ObjectMap::Entry> entries) {
  return OwnedValue::object(ObjectMap::from_entries(std::move(entries)));
}

// Without a tokenizer, a text leaf is recorded whole as one value; with one, each token it
// produces becomes a value of the column.
FieldEntry json_entry(std::string name, bool expand_dots, std::optional<std::string> tokenizer = std::nullopt) {
  JsonObjectOptions o;
  o.fast = tokenizer ? FastFieldTextOptions::with_tokenizer(*tokenizer) : FastFieldTextOptions::flag(true);
  o.expand_dots_enabled = expand_dots;
  return FieldEntry(std::move(name), FieldType::json_object(o));
}

// Makes the same choice for plain text fields: "Hello World" stays one value by default and
// becomes "hello" and "world" with the "default" tokenizer.
TextOptions fast_text(std::optional<std::string> tokenizer = std::nullopt) {
  TextOptions o;
  o.fast = tokenizer ? FastFieldTextOptions::with_tokenizer(*tokenizer) : FastFieldTextOptions::flag(true);
  return o;
}

// Writes `docs` with a writer for `schema` and opens the readers on the file.
FastFieldReaders write_and_open(const Schema& schema, const std::vector<SevrikDocument>& docs) {
  // The manager resolves the tokenizer names in the schema, so an unknown name fails here and not
  // while documents are added. Rows follow the order of `docs`, and the file is opened with the
  // same schema it was written with.
  auto writer = FastFieldsWriter::from_schema_and_tokenizer_manager(schema, TokenizerManager::create_default());
  EXPECT_TRUE(writer.has_value()) << writer.error().to_string();
  for (const auto& doc : docs) EXPECT_TRUE(writer->add_document(doc));
  VecWriter out;
  EXPECT_TRUE(writer->serialize(out));
  auto readers = FastFieldReaders::open(FileSlice::from_bytes(out.take()), schema);
  EXPECT_TRUE(readers.has_value());
  return std::move(*readers);
}

// Returns one inner vector per row, empty for a document without values. The lookup has two
// layers: the outer one fails on an error, the inner one is empty when no column exists. Both are
// recorded as failures, after which an empty result lets the caller's comparison go on.
template <typename T>
std::vector<std::vector<T>> values_of(const FastFieldReaders& readers, std::string_view name) {
  auto column = readers.column_opt<T>(name);
  EXPECT_TRUE(column.has_value()) << name;
  EXPECT_TRUE(column->has_value()) << name;
  if (!column || !*column) return {};
  return per_doc(**column, readers.num_rows());
}

// Text and byte columns share the BytesColumn type but are reached through different accessors, so
// `type` must be Str or Bytes and match how the field was declared.
std::vector<std::vector<std::string>> texts_of(const FastFieldReaders& readers, std::string_view name,
                                               ColumnType type = ColumnType::Str) {
  auto handle = readers.dynamic_column_handle(name, type);
  EXPECT_TRUE(handle.has_value() && handle->has_value()) << name;
  if (!handle || !*handle) return {};
  auto column = (*handle)->open();
  EXPECT_TRUE(column.has_value());
  const columnar::BytesColumn* bytes = type == ColumnType::Str ? column->as_str() : column->as_bytes();
  return per_doc_text(*bytes, readers.num_rows());
}

TEST(FastFieldsWriter, EveryFieldTypeRecordsItsValues) {
  SchemaBuilder b;
  const Field title = *b.add_text_field("title", fast_text());
  const Field words = *b.add_text_field("words", fast_text("default"));
  const Field n = *b.add_field(FieldEntry("n", FieldType::u64({.fast = true})));
  const Field i = *b.add_field(FieldEntry("i", FieldType::i64({.fast = true})));
  const Field f = *b.add_field(FieldEntry("f", FieldType::f64({.fast = true})));
  const Field flag = *b.add_field(FieldEntry("flag", FieldType::boolean({.fast = true})));
  const Field when = *b.add_field(
      FieldEntry("when", FieldType::date({.fast = true, .precision = DateTimePrecision::Milliseconds})));
  // No precision is given, so the default of whole seconds applies, unlike the milliseconds of
  // "when".
  const Field secs = *b.add_field(FieldEntry("secs", FieldType::date({.fast = true})));
  const Field tags = *b.add_field(FieldEntry("tags", FieldType::facet({})));
  const Field raw = *b.add_field(FieldEntry("raw", FieldType::bytes({.fast = true})));
  const Field ip = *b.add_field(FieldEntry("ip", FieldType::ip_addr({.fast = true})));
  // Indexed but not fast: its values are accepted with the document but get no column.
  const Field slow = *b.add_field(FieldEntry("slow", FieldType::u64({.indexed = true})));
  (void)*b.add_field(FieldEntry("empty", FieldType::u64({.fast = true})));
  const Schema schema = std::move(b).build();

  std::vector<SevrikDocument> docs(2);
  docs[0].add_text(title, "Hello World");
  docs[0].add_text(words, "Hello World");
  // Two values for one field keep the order in which they were added, {7, 3}; they are not sorted
  // as facets are.
  docs[0].add_u64(n, 7);
  docs[0].add_u64(n, 3);
  docs[0].add_i64(i, -4);
  docs[0].add_f64(f, 2.5);
  docs[0].add_bool(flag, true);
  // In milliseconds this is 1,234, so the 567,891 ns behind it are cut off.
  docs[0].add_date(when, DateTime::from_timestamp_nanos(1'234'567'891));
  docs[0].add_date(secs, DateTime::from_timestamp_nanos(-1'500'000'000));
  // Added in the reverse of their sorted order, so that the check below can tell sorting from
  // insertion order.
  docs[0].add_facet(tags, *Facet::from_text("/b/c"));
  docs[0].add_facet(tags, *Facet::from_text("/a"));
  docs[0].add_bytes(raw, {1, 0, 2});
  docs[0].add_field_value(ip, OwnedValue::ip_addr(*Ipv6Addr::parse("::1")));
  docs[0].add_u64(slow, 9);
  // An array counts as several values of the same row, and its null adds nothing: the second
  // document reads back as {1, 2}.
  docs[1].add_field_value(n, OwnedValue::array({OwnedValue::u64(1), OwnedValue::null(), OwnedValue::u64(2)}));
  const FastFieldReaders r = write_and_open(schema, docs);

  ASSERT_EQ(r.num_rows(), 2u);
  EXPECT_EQ(texts_of(r, "title"), (std::vector<std::vector<std::string>>{{"Hello World"}, {}}));
  EXPECT_EQ(texts_of(r, "words"), (std::vector<std::vector<std::string>>{{"hello", "world"}, {}}));
  EXPECT_EQ(values_of<uint64_t>(r, "n"), (std::vector<std::vector<uint64_t>>{{7, 3}, {1, 2}}));
  EXPECT_EQ(values_of<int64_t>(r, "i"), (std::vector<std::vector<int64_t>>{{-4}, {}}));
  EXPECT_EQ(values_of<double>(r, "f"), (std::vector<std::vector<double>>{{2.5}, {}}));
  EXPECT_EQ(values_of<bool>(r, "flag"), (std::vector<std::vector<bool>>{{true}, {}}));
  EXPECT_EQ(values_of<DateTime>(r, "when"),
            (std::vector<std::vector<DateTime>>{{DateTime::from_timestamp_nanos(1'234'000'000)}, {}}));
  EXPECT_EQ(values_of<DateTime>(r, "secs"),  // toward zero
            (std::vector<std::vector<DateTime>>{{DateTime::from_timestamp_nanos(-1'000'000'000)}, {}}));
  // Facets: the encoded paths, sorted within the document.
  EXPECT_EQ(texts_of(r, "tags"),
            (std::vector<std::vector<std::string>>{{Facet::from_text("/a")->encoded(), Facet::from_text("/b/c")->encoded()},
                                                   {}}));
  // The explicit length keeps the zero byte in the expected string, which a plain literal would
  // end at.
  EXPECT_EQ(texts_of(r, "raw", ColumnType::Bytes), (std::vector<std::vector<std::string>>{{std::string("\1\0\2", 3)}, {}}));
  EXPECT_EQ(values_of<Ipv6Addr>(r, "ip"), (std::vector<std::vector<Ipv6Addr>>{{*Ipv6Addr::parse("::1")}, {}}));
  // A declared column exists without values; a field that is not fast has none.
  auto empty = r.column_opt<uint64_t>("empty");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->has_value());
  auto not_fast = r.column_opt<uint64_t>("slow");
  // Asking for a field that is not fast is an error, not an empty result, whereas "empty" above
  // yields a column without values.
  ASSERT_FALSE(not_fast.has_value());
  EXPECT_EQ(not_fast.error().kind(), SevrikError::Kind::InvalidArgument);
  EXPECT_EQ(not_fast.error().text(), "Field \"slow\" is not configured as fast field");
}

TEST(FastFieldsWriter, JsonPathsNameColumnsWithAndWithoutExpandedDots) {
  SchemaBuilder b;
  const Field dots = *b.add_field(json_entry("attrs", true));
  const Field plain = *b.add_field(json_entry("plain", false));
  const Field words = *b.add_field(json_entry("words", false, "default"));
  const Schema schema = std::move(b).build();
  // Holds both ways of reaching a path: a key that contains a dot, and a nested object.
  const OwnedValue value = object({{"a.b", OwnedValue::u64(1)}, {"c", object({{"d", OwnedValue::str("Some Text")}})}});
  SevrikDocument doc;
  doc.add_field_value(dots, value);
  doc.add_field_value(plain, value);
  doc.add_field_value(words, value);
  const FastFieldReaders r = write_and_open(schema, {doc});

  std::vector<std::pair<std::string, ColumnType>> columns;
  const auto listed = r.columnar().list_all_columns();
  ASSERT_TRUE(listed.has_value());
  for (const auto& [name, handle] : *listed) columns.emplace_back(name, handle.column_type());
  // Path segments are joined by the byte 1. With expanded dots the key "a.b" splits into two
  // segments; without them it stays one. The unsigned 1 lands in an I64 column, since JSON numbers
  // are not bound to a declared numeric type.
  EXPECT_EQ(columns, (std::vector<std::pair<std::string, ColumnType>>{
                         {"attrs\1a\1b", ColumnType::I64},
                         {"attrs\1c\1d", ColumnType::Str},
                         {"plain\1a.b", ColumnType::I64},
                         {"plain\1c\1d", ColumnType::Str},
                         {"words\1a.b", ColumnType::I64},
                         {"words\1c\1d", ColumnType::Str},
                     }));
  EXPECT_EQ(texts_of(r, "words.c.d"), (std::vector<std::vector<std::string>>{{"some", "text"}}));

  struct Case {
    const char* name;
    std::optional<std::string> column;
  };
  // Resolution yields a column name without requiring that the column exists: "plain.a.b" resolves
  // although only the key "a.b" was written. An escaped dot stays inside its segment unless the
  // field expands dots, where it splits anyway. A JSON field named without a path and an unknown
  // field both give no name, and neither is an error.
  const Case cases[] = {
      {"plain.a.b", "plain\1a\1b"}, {"plain.a\\.b", "plain\1a.b"}, {"attrs.a.b", "attrs\1a\1b"},
      {"attrs.a\\.b", "attrs\1a\1b"}, {"attrs", std::nullopt},     {"nothing.a", std::nullopt},
  };
  for (const Case& c : cases) {
    auto resolved = r.resolve_field(c.name);
    ASSERT_TRUE(resolved.has_value()) << c.name;
    EXPECT_EQ(*resolved, c.column) << c.name;
  }
}

TEST(FastFieldsWriter, JsonValuesNestedTwentyLevelsDeepAreDropped) {
  SchemaBuilder b;
  const Field j = *b.add_field(json_entry("j", false));
  const Schema schema = std::move(b).build();
  // k nested arrays below a member: the leaf sits k levels below the field's object.
  auto nested = [](int k) {
    // The leaf equals k, so the value read back tells which member survived. Arrays add a level of
    // depth but no segment to the column name.
    OwnedValue v = OwnedValue::u64(static_cast<uint64_t>(k));
    for (int i = 0; i < k; ++i) v = OwnedValue::array({std::move(v)});
    return v;
  };
  SevrikDocument doc;
  // The two members sit on either side of the limit: 19 nested arrays are kept, 20 are dropped.
  // The drop is silent, and the document itself is still accepted.
  doc.add_field_value(j, object({{"deep", nested(20)}, {"kept", nested(19)}}));
  const FastFieldReaders r = write_and_open(schema, {doc});
  // Looks for the raw column name in the columnar file, which lists no column for the dropped
  // leaf.
  auto deep = r.columnar().read_columns("j\1deep");
  EXPECT_TRUE(deep->empty());
  // The number was given as a u64 but is read as int64_t, because the JSON column holds it as I64.
  auto kept = r.column_opt<int64_t>("j.kept");
  ASSERT_TRUE(kept.has_value() && kept->has_value());
  EXPECT_EQ(per_doc(**kept, 1), (std::vector<std::vector<int64_t>>{{19}}));
}

TEST(FastFieldsWriter, ARefusedDocumentLeavesNothingUnderItsRow) {
  SchemaBuilder b;
  const Field n = *b.add_field(FieldEntry("n", FieldType::u64({.fast = true})));
  const Field j = *b.add_field(json_entry("j", false));
  const Schema schema = std::move(b).build();
  auto writer = FastFieldsWriter::from_schema_and_tokenizer_manager(schema, TokenizerManager::create_default());
  ASSERT_TRUE(writer.has_value());

  SevrikDocument long_key;  // a JSON path past the longest column name, after a good value
  // A valid value comes before the bad one on purpose: if it were recorded before the refusal, it
  // would remain under row 0 and show up in the next accepted document.
  long_key.add_u64(n, 1);
  long_key.add_field_value(j, object({{"ok", OwnedValue::u64(5)}, {std::string(70'000, 'k'), OwnedValue::u64(2)}}));
  EXPECT_FALSE(writer->add_document(long_key).has_value());
  SevrikDocument wrong_type;  // an i64 for a u64 field
  // The same order for a plain column: 3 is acceptable, and only then does -1 fail against the
  // declared U64.
  wrong_type.add_u64(n, 3);
  wrong_type.add_i64(n, -1);
  auto refused = writer->add_document(wrong_type);
  ASSERT_FALSE(refused.has_value());
  EXPECT_THAT(refused.error().to_string(),
              ::testing::HasSubstr("Input type forbidden. This column has been forced to type U64, received I64(-1)"));
  // Refused documents do not use up a row, so the next one added still becomes row 0.
  EXPECT_EQ(writer->doc_count(), 0u);

  SevrikDocument zero_key;  // a key holding a 0 byte has no column and is skipped
  zero_key.add_u64(n, 4);
  // The length argument is needed to carry the zero byte into the key. Unlike the overlong key,
  // this one does not refuse the document.
  zero_key.add_field_value(j, object({{std::string("a\0b", 3), OwnedValue::u64(6)}}));
  ASSERT_TRUE(writer->add_document(zero_key));
  VecWriter out;
  ASSERT_TRUE(writer->serialize(out));
  auto r = FastFieldReaders::open(FileSlice::from_bytes(out.take()), schema);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->num_rows(), 1u);
  // Leftovers of the refused documents would appear here as {1, 3, 4}.
  EXPECT_EQ(values_of<uint64_t>(*r, "n"), (std::vector<std::vector<uint64_t>>{{4}}));
  // The path "ok" occurred only in a refused document, so it must not have a column either.
  EXPECT_TRUE(r->columnar().read_columns("j\1ok")->empty());
}

TEST(FastFieldsWriter, AnUnknownFastTokenizerIsRefused) {
  SchemaBuilder b;
  (void)*b.add_text_field("t", fast_text("nope"));
  // Building the schema succeeds because the tokenizer name is not resolved at this point; the
  // writer is the first to look it up.
  const Schema schema = std::move(b).build();
  auto writer = FastFieldsWriter::from_schema_and_tokenizer_manager(schema, TokenizerManager::create_default());
  ASSERT_FALSE(writer.has_value());
  EXPECT_EQ(writer.error().kind(), SevrikError::Kind::InvalidArgument);
  EXPECT_EQ(writer.error().text(), "Tokenizer \"nope\" not found");
}

TEST(FastFieldReaders, LenientU64ReadsTheFirstAcceptedColumn) {
  SchemaBuilder b;
  (void)*b.add_field(FieldEntry("a", FieldType::u64({.fast = true})));
  const Schema schema = std::move(b).build();
  // A file holding an I64 and a U64 column named a (bodies taken from writer files).
  auto body_of = [](ColumnType type) {
    columnar::ColumnarWriter w;
    EXPECT_TRUE(w.record_column_type("a", type, false));
    EXPECT_TRUE(w.record_number(0, "a", type == ColumnType::I64 ? columnar::NumericalValue::i64(-2)
                                                                : columnar::NumericalValue::u64(5)));
    auto reader = columnar::testing::open_file(columnar::testing::write_file(w, 1));
    return *reader.read_columns("a")->front().file_slice().read_bytes();
  };
  VecWriter out;
  columnar::ColumnarSerializer s(out);
  // Each column is begun, filled and finalized before the next one starts, and the file is closed
  // last with its row count of 1. I64 goes in ahead of U64, the order the unrestricted lookup
  // below relies on.
  for (ColumnType type : {ColumnType::I64, ColumnType::U64}) {
    const SharedBytes body = body_of(type);
    auto c = s.begin_column(fst::as_key("a"), type);
    ASSERT_TRUE(c.write_all(body.as_span()));
    ASSERT_TRUE(c.finalize());
  }
  ASSERT_TRUE(s.finalize(1));
  auto r = FastFieldReaders::open(FileSlice::from_bytes(out.take()), schema);
  ASSERT_TRUE(r.has_value());

  // Restricting the accepted types makes the lookup pass over the I64 column, although it comes
  // first, and read the 5 of the U64 one.
  const ColumnType only_u64[] = {ColumnType::U64};
  auto u64 = r->u64_lenient_for_type(std::span<const ColumnType>(only_u64), "a");
  ASSERT_TRUE(u64.has_value() && u64->has_value());
  EXPECT_EQ((*u64)->second, ColumnType::U64);
  EXPECT_EQ((*u64)->first.values->get_val(0), 5u);
  // Passing no list accepts all types, so the first column wins.
  auto any = r->u64_lenient_for_type(std::nullopt, "a");
  ASSERT_TRUE(any.has_value() && any->has_value());
  EXPECT_EQ((*any)->second, ColumnType::I64);  // the lower type code first
  auto none = r->u64_lenient_for_type(std::nullopt, "missing");
  // An unknown name is a successful lookup without a result, not an error.
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
}

TEST(AliveBitSetTest, CountsOnlyTheDocumentsOfTheSegment) {
  // Starts with documents 0 to 9 alive; removing 3 and 7 leaves 8.
  BitSet all = BitSet::with_max_value_and_full(10);
  all.remove(3);
  all.remove(7);
  const AliveBitSet a = AliveBitSet::from_bit_set(all);
  EXPECT_EQ(a.num_alive_docs(), 8u);
  BitSet other = BitSet::with_max_value_and_full(10);
  other.remove(5);
  // A document is alive only if both sets hold it: of the eight in `a`, document 5 is removed by
  // the other, which leaves 7.
  auto both = intersect_alive_bitsets(a, AliveBitSet::from_bit_set(other));
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->num_alive_docs(), 7u);
  EXPECT_FALSE(both->is_alive(5));

  // A `.del` file whose last word has bits set past the segment's 10 documents.
  std::vector<uint8_t> bytes;
  // The file begins with the number of documents as four bytes, followed by the bits in words of
  // eight bytes.
  put_le(bytes, 10, 4);
  // All 64 bits are set except bit 4. Only bits 0 to 9 belong to the segment, so the count must be
  // 9 and not 63.
  put_le(bytes, ~uint64_t{0} & ~(uint64_t{1} << 4), 8);
  auto opened = AliveBitSet::open(SharedBytes(std::move(bytes)));
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->num_alive_docs(), 9u);
  EXPECT_FALSE(opened->is_alive(4));
  // Bit 12 is set in the file, yet the document lies outside the segment and must not be reported
  // as alive.
  EXPECT_FALSE(opened->is_alive(12));
}

}  // namespace
}  // namespace sevrik
