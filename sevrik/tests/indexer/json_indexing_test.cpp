// JSON field indexing: path bytes (expanded dots, ids ranked by path bytes), the terms of
// each kind of leaf and their positions, unsupported leaves, the query-side term builders,
// and JSON postings written by serialize_postings and read back.
#include <gtest/gtest.h>

#include "common/log.h"
#include "directory/composite_file.h"
#include "directory/ram_directory.h"
#include "indexer/json_indexing.h"
#include "indexer/json_term_writer.h"
#include "positions/position_reader.h"
#include "postings/block_segment_postings.h"
#include "postings/segment_postings.h"
#include "postings/serialize_postings.h"
#include "termdict/term_dictionary.h"
#include "tests/log_capture.h"
#include "tokenizer/tokenizer_manager.h"

namespace sevrik {
namespace {

using Bytes = std::vector<uint8_t>;

// Gives the raw characters of the text as bytes, with no length prefix or terminator, so results
// can be joined by cat() into a key that must match byte for byte.
Bytes b(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Eight bytes, most significant first, so that comparing the bytes gives the same order as
// comparing the numbers; 5 becomes seven zero bytes followed by 05.
Bytes be8(uint64_t v) {
  Bytes out;
  put_be(out, v, 8);
  return out;
}
// In query-side terms kSep follows a path segment, and kEnd takes the place of the last kSep once
// a type code and a value come after the path.
const Bytes kSep = {1}, kEnd = {0};

OwnedValue obj(std::vector<ObjectMap::Entry> entries) { return OwnedValue::object(ObjectMap::from_entries(std::move(entries))); }

// One JSON field (id 0) being indexed into a context.
struct JsonField {
  bool expand_dots;
  IndexingContext ctx;
  JsonPostingsWriter<TfAndPositionRecorder> writer;
  TextAnalyzer analyzer = make_default_analyzer();
  Term buffer = Term::with_capacity(32);
  JsonPathWriter path;

  explicit JsonField(bool expand = false) : expand_dots(expand) {}

  // Indexes the values as belonging to one document. The positions map lives across the loop, so a
  // later value continues where an earlier one stopped at the same path, while path and buffer are
  // reset for each value because both describe the leaf being written. The first error ends the
  // loop, leaving the terms of earlier values in ctx.
  Result<void> index(uint32_t doc, const std::vector<OwnedValue>& values) {
    IndexingPositionsPerPath positions;
    for (const OwnedValue& v : values) {
      path.clear();
      path.set_expand_dots(expand_dots);
      buffer.clear_with_field_and_type(Type::Json, Field(0));
      JsonIndexing j{doc, analyzer, buffer, path, writer, ctx, positions};
      if (auto r = index_json_value(v, j); !r) return r;
    }
    return {};
  }
  // The in-memory key of a leaf at `path_bytes`.
  Bytes key(std::string_view path_bytes, Type typ, const Bytes& value) const {
    // The key is the field id in four bytes, 'j', the unordered path id in four bytes, the type
    // code, then the value. Path id 0 with the u64 value 5 gives 00 00 00 00 'j' 00 00 00 00, the
    // code, and be8(5). A path that was not indexed fails the test here, and the key is then built
    // with id 0.
    const auto id = ctx.path_to_unordered_id.get(path_bytes);
    EXPECT_TRUE(id.has_value()) << path_bytes;
    Bytes out = {0, 0, 0, 0, 'j'};
    put_be(out, id.value_or(0), 4);
    out.push_back(type_code(typ));
    out.insert(out.end(), value.begin(), value.end());
    return out;
  }
  bool has(std::string_view path_bytes, Type typ, const Bytes& value) const {
    // The path is looked up before key() is called, since key() would fail the test for an unknown
    // path; this lets EXPECT_FALSE be used with has().
    return ctx.path_to_unordered_id.get(path_bytes) &&
           ctx.term_index.get_value_addr(key(path_bytes, typ, value)).has_value();
  }
  // Positions of a string term (the only document).
  std::vector<uint32_t> positions(std::string_view path_bytes, std::string_view token) const {
    auto rec = ctx.term_index.get<TfAndPositionRecorder>(key(path_bytes, Type::Str, b(token)));
    EXPECT_TRUE(rec.has_value()) << token;
    if (!rec) return {};
    Bytes list;
    rec->list().read_to_end(ctx.arena, list);
    // The first number in the list is read and dropped; the numbers after it are positions plus
    // one, so positions 1 and 5 are stored as 2 and 6. Reading runs to the end of the data, which
    // works for one document but would mix in the numbers of a second.
    std::span<const uint8_t> data(list);
    (void)read_u32_vint(data);
    std::vector<uint32_t> out;
    while (!data.empty()) out.push_back(*read_u32_vint(data) - 1);
    return out;
  }
};

TEST(JsonPaths, ExpandDotsTable) {
  const OwnedValue nested = obj({{"a", obj({{"b", OwnedValue::str("hello")}})}});
  const OwnedValue dotted = obj({{"a.b", OwnedValue::str("hello")}});
  // The literal is split because a hex escape takes as many hex digits as follow it: written in
  // one piece, the 'b' would become part of the escape and give the single byte 0x1B.
  const std::string a_b = "a\x01" "b";
  const struct {
    const OwnedValue& value;
    bool expand;
    std::string path;
  } cases[] = {
      {nested, false, a_b},
      {nested, true, a_b},
      {dotted, true, a_b},
      {dotted, false, "a.b"},
  };
  // A fresh JsonField per case keeps the path table empty at the start, so a length of 1 proves
  // that the value gave one path and not, for instance, an extra one for the outer object.
  for (const auto& c : cases) {
    JsonField f(c.expand);
    ASSERT_TRUE(f.index(0, {c.value}));
    EXPECT_EQ(f.ctx.path_to_unordered_id.len(), 1u);
    EXPECT_TRUE(f.has(c.path, Type::Str, b("hello"))) << c.path << " expand " << c.expand;
  }
}

TEST(JsonPaths, PathWriterAndColumnNames) {
  JsonPathWriter w(true);
  // One push can add two segments when dots are expanded, yet it counts as one level: the first
  // pop removes "c", and the second removes both "a" and "b".
  w.push("a.b");
  w.push("c");
  EXPECT_EQ(w.as_str(), "a\x01" "b\x01" "c");
  w.pop();
  EXPECT_EQ(w.as_str(), "a\x01" "b");
  w.pop();
  w.pop();  // nothing left to pop
  EXPECT_EQ(w.as_str(), "");

  // The column name is the field name, a 0x01 byte, then the path segments joined by 0x01. Only
  // the path is split at dots, and an empty path still leaves the byte after the field name.
  const struct {
    std::string_view field, path;
    bool expand;
    std::string want;
  } cases[] = {
      {"attrs", "k", false, "attrs\x01k"},
      {"at.trs", "k.l", false, "at.trs\x01k\x01l"},    // the field's dot is kept
      {"at.trs", "k\\.l", false, "at.trs\x01k.l"},     // an escaped dot is part of the segment
      {"at.trs", "k\\.l", true, "at.trs\x01k\x01l"},   // ... and expanded with expand dots
      {"attrs", "", false, "attrs\x01"},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_column_name(c.field, c.path, c.expand), c.want) << c.path;

  using V = std::vector<std::string>;
  // Two dots in a row enclose an empty segment, which is kept. A backslash makes the next dot an
  // ordinary character, and one at the very end, with nothing to escape, is dropped.
  EXPECT_EQ(split_json_path("a..b"), (V{"a", "", "b"}));
  EXPECT_EQ(split_json_path("a\\.b.c"), (V{"a.b", "c"}));
  EXPECT_EQ(split_json_path("ab\\"), (V{"ab"}));
}

TEST(JsonPaths, IdsByFirstAppearanceRankedByPathBytes) {
  PathToUnorderedId table;
  EXPECT_TRUE(table.unordered_id_to_ordered_id().empty());
  EXPECT_EQ(table.get_or_allocate_unordered_id("b"), 0u);
  EXPECT_EQ(table.get_or_allocate_unordered_id("a"), 1u);
  EXPECT_EQ(table.get_or_allocate_unordered_id("b"), 0u);
  // The vector is indexed by unordered id and holds the rank: "b" has id 0 and rank 1, "a" has id
  // 1 and rank 0.
  EXPECT_EQ(table.unordered_id_to_ordered_id(), (std::vector<uint32_t>{1, 0}));
  EXPECT_EQ(table.get_or_allocate_unordered_id("a\x01z"), 2u);
  EXPECT_EQ(table.get_or_allocate_unordered_id("\xc3\xa9"), 3u);  // a byte above 0x7F sorts last
  EXPECT_EQ(table.get_or_allocate_unordered_id("a"), 1u);
  // Adding paths shifts earlier ranks, so a mapping is valid only for the table as it stood when
  // it was computed: "b" moves from rank 1 to 2 because "a\x01z" now sorts before it. The last
  // path also shows that bytes compare as unsigned; as a signed char, 0xC3 would be negative and
  // sort first.
  EXPECT_EQ(table.unordered_id_to_ordered_id(), (std::vector<uint32_t>{2, 0, 1, 3}));
  EXPECT_EQ(table.ordered_id_to_path(), (std::vector<std::string>{"a", "a\x01z", "b", "\xc3\xa9"}));
}

TEST(JsonLeaves, TypedLeavesAtPositionZero) {
  JsonField f;
  // The fraction of a second is there to be lost: the date term expected below is 1704164645 whole
  // seconds, expressed in nanoseconds, without the .75.
  const DateTime when = *DateTime::parse_rfc3339("2024-01-02T03:04:05.75Z");
  ASSERT_TRUE(f.index(0, {obj({{"u", OwnedValue::u64(5)},
                               {"big", OwnedValue::u64(~uint64_t{0})},
                               {"i", OwnedValue::i64(-1)},
                               {"f", OwnedValue::f64(1.5)},
                               {"o", OwnedValue::boolean(true)},
                               {"d", OwnedValue::date(when)},
                               {"n", OwnedValue::null()},
                               {"e", obj({})}})}));
  EXPECT_TRUE(f.has("u", Type::U64, be8(5)));
  EXPECT_TRUE(f.has("big", Type::U64, be8(~uint64_t{0})));
  // Signed values are stored with the sign bit flipped so that negative numbers sort before
  // positive ones: -1 is all ones, and clearing its top bit leaves 0x7FFFFFFFFFFFFFFF.
  EXPECT_TRUE(f.has("i", Type::I64, be8(0x7FFFFFFFFFFFFFFF)));
  EXPECT_TRUE(f.has("f", Type::F64, be8(f64_to_u64(1.5))));
  EXPECT_TRUE(f.has("o", Type::Bool, be8(1)));
  EXPECT_TRUE(f.has("d", Type::Date, be8(i64_to_u64(int64_t{1704164645} * 1'000'000'000))));
  // Null and the empty object give no path and no term; the others one term each.
  EXPECT_FALSE(f.ctx.path_to_unordered_id.get("n").has_value());
  EXPECT_FALSE(f.ctx.path_to_unordered_id.get("e").has_value());
  EXPECT_EQ(f.ctx.term_index.len(), 6u);
  EXPECT_EQ(f.writer.total_num_tokens(), 6u);
}

TEST(JsonLeaves, StringPositionsContinuePerPath) {
  JsonField f;
  // An array of two strings at one path, then a second value of the same field.
  ASSERT_TRUE(f.index(0, {obj({{"t", OwnedValue::array({OwnedValue::str("red fox"), OwnedValue::str("dog")})},
                               {"o", OwnedValue::str("red")}}),
                          obj({{"t", OwnedValue::str("fox")}})}));
  // "red fox" takes positions 0 and 1, and the next string starts two past the last token, so
  // "dog" is at 3 and the second "fox" at 5. The unused position between strings keeps a phrase
  // such as "fox dog" from matching across them.
  EXPECT_EQ(f.positions("t", "red"), (std::vector<uint32_t>{0}));
  EXPECT_EQ(f.positions("t", "fox"), (std::vector<uint32_t>{1, 5}));
  EXPECT_EQ(f.positions("t", "dog"), (std::vector<uint32_t>{3}));
  EXPECT_EQ(f.positions("o", "red"), (std::vector<uint32_t>{0}));  // another path starts at 0
}

TEST(JsonLeaves, UnsupportedLeavesAreSkippedWithTheirText) {
  std::vector<std::string> warnings;
  JsonField f;
  {
    // The capture is limited to this block, so the messages are copied out before it ends and are
    // checked afterwards.
    testing::LogCapture logs;
    auto facet = Facet::from_text("/a/b");
    ASSERT_TRUE(facet.has_value());
    ASSERT_TRUE(f.index(0, {obj({{"a", OwnedValue::facet(*facet)},
                                 {"b", OwnedValue::bytes({1, 2})},
                                 {"c", OwnedValue::ip_addr(Ipv6Addr{})},
                                 {"d", OwnedValue::pre_tok_str({"x", {}})},
                                 {"e", OwnedValue::u64(1)}})}));
    warnings = logs.messages(log::Level::Warn);
  }
  EXPECT_EQ(f.ctx.term_index.len(), 1u);
  EXPECT_TRUE(f.has("e", Type::U64, be8(1)));
  ASSERT_EQ(warnings.size(), 4u);
  // The messages may come in a different order than the leaves; the count of four together with
  // one search per text is what is checked.
  for (const auto text : {kJsonFacetNotImplemented, kJsonBytesNotImplemented, kJsonIpAddrNotImplemented,
                          kJsonPreTokenizedNotImplemented}) {
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(),
                            [&](const std::string& w) { return w.find(text) != std::string::npos; }))
        << text;
  }
}

TEST(JsonTermWriter, PathBytesAndTypedValuesInTheirOrderOfAttempts) {
  Term term = Term::with_capacity(0);
  // An unescaped dot splits the path even with expand dots off. The path still ends in a separator
  // at this point, as no value has closed it yet.
  auto w = JsonTermWriter::from_field_and_json_path(Field(2), "a.b", false, term);
  EXPECT_EQ(Bytes(term.serialized().begin(), term.serialized().end()), cat({{0, 0, 0, 2, 'j'}, b("a"), kSep, b("b"), kSep}));

  // The texts follow the order in which types are tried: date, i64, u64, f64, bool. A number goes
  // to the first type that can hold it, so 2^63 is one too large for i64 and becomes u64, and 2^64
  // overflows that too and becomes f64. The smallest i64 maps to 0 because of its flipped sign
  // bit. Dates are brought to UTC and cut to seconds, so the first two texts give the same value.
  const struct {
    std::string_view text;
    std::optional<Type> typ;
    uint64_t value;
  } cases[] = {
      {"2024-01-02T03:04:05.999Z", Type::Date, i64_to_u64(int64_t{1704164645} * 1'000'000'000)},
      {"2024-01-02T05:04:05+02:00", Type::Date, i64_to_u64(int64_t{1704164645} * 1'000'000'000)},
      {"5", Type::I64, i64_to_u64(5)},
      {"+5", Type::I64, i64_to_u64(5)},
      {"-9223372036854775808", Type::I64, 0},
      {"9223372036854775808", Type::U64, uint64_t{1} << 63},
      {"18446744073709551616", Type::F64, f64_to_u64(18446744073709551616.0)},
      {"1e3", Type::F64, f64_to_u64(1000.0)},
      {"-0.5", Type::F64, f64_to_u64(-0.5)},
      {"true", Type::Bool, 1},
      {"false", Type::Bool, 0},
      {"TRUE", std::nullopt, 0},
      {"+-5", std::nullopt, 0},
      {"", std::nullopt, 0},
      {"abc", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    // One writer serves the whole table, so a conversion has to replace the value left by the one
    // before; if it appended, the comparison of value bytes would fail from the second case on.
    const auto got = convert_to_fast_value_and_get_term(w, c.text);
    ASSERT_EQ(got.has_value(), c.typ.has_value()) << c.text;
    if (!got) continue;
    EXPECT_EQ(Bytes(got->value_bytes().begin(), got->value_bytes().end()),
              cat({b("a"), kSep, b("b"), kEnd, {type_code(*c.typ)}, be8(c.value)}))
        << c.text;
  }

  // The indexed u64 leaf 5 and the query text "5" give different terms.
  JsonField f;
  ASSERT_TRUE(f.index(0, {obj({{"a", OwnedValue::u64(5)}})}));
  Term q = Term::with_capacity(0);
  auto qw = JsonTermWriter::from_field_and_json_path(Field(0), "a", false, q);
  const auto five = convert_to_fast_value_and_get_term(qw, "5");
  // i64 is tried before u64, so "5" gets the i64 type code and a value with the sign bit flipped,
  // while the leaf was indexed under its own u64 type. Both the code and the value bytes differ.
  EXPECT_EQ(five->value().json_path_type(), Type::I64);
  EXPECT_TRUE(f.has("a", Type::U64, be8(5)));
  EXPECT_FALSE(f.has("a", Type::I64, be8(i64_to_u64(5))));

  // Pushing a segment after closing the path restores the separator.
  w.push_path_segment("c.d");
  // The value of the last conversion is gone and the end byte is a separator again. The pushed
  // segment is taken as it is, so with expand dots off "c.d" keeps its dot.
  EXPECT_EQ(Bytes(term.value_bytes().begin(), term.value_bytes().end()), cat({b("a"), kSep, b("b"), kSep, b("c.d"), kSep}));
}

TEST(JsonTermWriter, StringTermsWithTheirPositions) {
  Term term = Term::with_capacity(0);
  // The escaped dot first makes "k.x" a single segment; expand dots then replaces that dot with a
  // separator, giving "k" and "x" in the term below.
  auto w = JsonTermWriter::from_field_and_json_path(Field(1), "k\\.x", true, term);
  TextAnalyzer analyzer = make_default_analyzer();
  const auto terms = set_string_and_get_terms(w, "Red fox", analyzer);
  ASSERT_EQ(terms.size(), 2u);
  EXPECT_EQ(terms[0].first, 0u);
  EXPECT_EQ(terms[1].first, 1u);
  // A string value is the token's bytes after the type code 's', with no length, so the token runs
  // to the end of the term.
  EXPECT_EQ(Bytes(terms[1].second.value_bytes().begin(), terms[1].second.value_bytes().end()),
            cat({b("k"), kSep, b("x"), kEnd, b("s"), b("fox")}));
  // The term now holds a path and a token, and the factory insists on an empty one. The failing
  // call runs in a child process, so this process keeps its term.
  EXPECT_DEATH(JsonTermWriter::from_field_and_json_path(Field(1), "a", false, term), "empty term");
}

TEST(JsonPostings, SerializedSortedByPathWithStringFrequenciesOnly) {
  SchemaBuilder sb;
  JsonObjectOptions options;
  options.indexing = TextFieldIndexing{IndexRecordOption::Freq, false, "default"};
  ASSERT_TRUE(sb.add_field(FieldEntry("attrs", FieldType::json_object(options))));
  const Schema schema = std::move(sb).build();
  PerFieldPostingsWriter writers(schema);
  IndexingContext ctx;
  TextAnalyzer analyzer = make_default_analyzer();
  Term buffer = Term::with_capacity(16);
  JsonPathWriter path;
  for (uint32_t doc = 0; doc < 2; ++doc) {
    // Created inside the loop because positions belong to one document; the term buffer and the
    // path are reused and therefore reset.
    IndexingPositionsPerPath positions;
    path.clear();
    buffer.clear_with_field_and_type(Type::Json, Field(0));
    JsonIndexing j{doc, analyzer, buffer, path, writers.get_for_field_mut(Field(0)), ctx, positions};
    // "z" is seen first, so it gets the smaller unordered id.
    ASSERT_TRUE(index_json_value(obj({{"z", OwnedValue::str(doc == 0 ? "w w" : "w")}, {"a", OwnedValue::i64(7)}}), j));
  }
  RamDirectory dir;
  auto t = dir.open_write("s.term");
  auto i = dir.open_write("s.idx");
  auto p = dir.open_write("s.pos");
  InvertedIndexSerializer serializer(std::move(*t), std::move(*i), std::move(*p), schema);
  // The context is moved into the call and must not be used afterwards. The files are read back
  // only after close() has succeeded.
  ASSERT_TRUE(serialize_postings(std::move(ctx), schema, writers, nullptr, nullptr, serializer));
  ASSERT_TRUE(serializer.close());

  auto terms = CompositeFile::open(*dir.open_read("s.term"));
  auto postings = CompositeFile::open(*dir.open_read("s.idx"));
  auto dict = TermDictionary::open(*terms->open_read(0));
  ASSERT_TRUE(dict.has_value());
  std::vector<Bytes> keys;
  auto stream = *dict->stream().into_stream();
  while (stream.advance()) keys.emplace_back(stream.key().begin(), stream.key().end());
  // On disk the path id has been replaced by the path bytes and the field prefix is gone, as the
  // dictionary belongs to one field. "a" comes first although its unordered id is 1. In the second
  // key "sw" is the type code 's' followed by the token "w".
  EXPECT_EQ(keys, (std::vector<Bytes>{cat({b("a"), kEnd, b("i"), be8(i64_to_u64(7))}), cat({b("z"), kEnd, b("sw")})}));

  // The ranges in TermInfo count from the byte after these first eight, so the slice has to be
  // taken before a range is applied.
  const auto body = postings->open_read(0)->slice_from(8);
  // The number is read without frequencies and reports 1 in both documents; the string is read
  // with them, so "w w" shows up as 2 in document 0.
  const struct {
    Bytes key;
    IndexRecordOption read_as;
    std::vector<std::pair<uint32_t, uint32_t>> docs;  // (doc, term frequency)
  } cases[] = {
      {keys[0], IndexRecordOption::Basic, {{0, 1}, {1, 1}}},
      {keys[1], IndexRecordOption::Freq, {{0, 2}, {1, 1}}},
  };
  for (const auto& c : cases) {
    const TermInfo info = **dict->get(c.key);
    auto block = BlockSegmentPostings::open(info.doc_freq, *body->slice(info.postings_range.start, info.postings_range.end),
                                            IndexRecordOption::Freq, c.read_as);
    ASSERT_TRUE(block.has_value());
    SegmentPostings cursor(std::move(*block), std::nullopt);
    std::vector<std::pair<uint32_t, uint32_t>> got;
    // The cursor stands on the first document as soon as it is built, so the loop reads before it
    // advances.
    for (; cursor.doc() != TERMINATED; cursor.advance()) got.emplace_back(cursor.doc(), cursor.term_freq());
    EXPECT_EQ(got, c.docs);
  }
}

}  // namespace
}  // namespace sevrik
