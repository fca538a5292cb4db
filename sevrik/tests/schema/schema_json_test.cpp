/*
 * Checks both directions of the schema's JSON form: what the writer puts out and what the reader
 * accepts, fills in or refuses. Text goes through the JSON parser first and the parsed value then
 * goes to the entry or schema reader, so a failure can be placed in one stage or the other. Tests
 * of single entries go through two small helpers, while whole schemas are written, read back and
 * compared. Expected texts and most error messages are compared exactly, so key order, spacing and
 * wording are part of what is checked. The last test feeds randomly damaged schema texts through
 * the same two stages.
 */
#include "schema/schema_json.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/docs_schema.h"
#include "tests/test_seed.h"

namespace sevrik {
namespace {

using testing::docs_schema;

// The text must be well-formed JSON, because the parsed value is dereferenced even after the
// expectation fails. Schema mistakes such as a repeated key have to pass the parser, so that their
// error comes from the entry reader.
JsonResult<FieldEntry> read_entry(std::string_view json) {
  auto v = parse_json(json);
  EXPECT_TRUE(v) << json;
  return field_entry_from_json(*v);
}

// The options are pasted in unquoted, so a caller can pass an object or an array. An assertion
// that returns early needs a void function, so a refused entry is recorded as a failure and a
// placeholder facet entry is returned in its place.
FieldEntry entry_of(const std::string& type, const std::string& options) {
  auto e = read_entry(R"({"name": "f", "type": ")" + type + R"(", "options": )" + options + "}");
  EXPECT_TRUE(e) << (e ? "" : e.error().message);
  return e ? *e : FieldEntry("?", FieldType::facet({}));
}

// The text fields have no "coerce" key here: the writer adds it only when it is set, whereas
// "stored" and "fast" are written even when false.
TEST(SchemaJsonTest, WritesDocsSchema) {
  const std::string expect = R"([
  {
    "name": "title",
    "type": "text",
    "options": {
      "indexing": {
        "record": "position",
        "fieldnorms": true,
        "tokenizer": "default"
      },
      "stored": true,
      "fast": false
    }
  },
  {
    "name": "path",
    "type": "text",
    "options": {
      "indexing": {
        "record": "basic",
        "fieldnorms": true,
        "tokenizer": "raw"
      },
      "stored": true,
      "fast": false
    }
  },
  {
    "name": "content",
    "type": "text",
    "options": {
      "indexing": {
        "record": "position",
        "fieldnorms": true,
        "tokenizer": "default"
      },
      "stored": true,
      "fast": false
    }
  }
])";
  EXPECT_EQ(schema_to_json(docs_schema()).dump(2), expect);
}

// The JSON carries no ordinals, so they must be rebuilt from the order of the array.
TEST(SchemaJsonTest, RoundTripKeepsOrdinals) {
  SchemaBuilder b;
  ASSERT_TRUE(b.add_text_field("title", TOKENIZED_TEXT | STORED_FLAG));
  // The field is indexed but has fieldnorms off. If the writer left fieldnorms out, the reader
  // would copy the value of indexed and the comparison would fail.
  ASSERT_TRUE(b.add_field(FieldEntry("n", FieldType::i64({true, false, true, true, true}))));
  // Microseconds differs from the default of seconds, so a precision lost on the way would show.
  ASSERT_TRUE(b.add_field(FieldEntry("d", FieldType::date({true, true, false, true, DateTimePrecision::Microseconds}))));
  ASSERT_TRUE(b.add_field(FieldEntry("fa", FieldType::facet({true}))));
  ASSERT_TRUE(b.add_field(FieldEntry("by", FieldType::bytes({true, false, true, false}))));
  JsonObjectOptions j;
  j.stored = true;
  j.indexing = TextFieldIndexing{IndexRecordOption::Freq, false, "raw"};
  j.fast = FastFieldTextOptions::with_tokenizer("lower");
  j.expand_dots_enabled = true;
  ASSERT_TRUE(b.add_field(FieldEntry("js", FieldType::json_object(j))));
  ASSERT_TRUE(b.add_field(FieldEntry("ip", FieldType::ip_addr({true, false, true, false}))));
  const Schema schema = std::move(b).build();
  // The indented and the compact text must both read back to the same schema.
  for (const auto& text : {schema_to_json(schema).dump(2), schema_to_json(schema).dump()}) {
    auto back = schema_from_json(*parse_json(text));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, schema);
    // Seven fields were added and ordinals count from 0, so the last one has 6.
    EXPECT_EQ(back->get_field("ip")->ordinal, 6u);
  }
  auto docs = schema_from_json(*parse_json(schema_to_json(docs_schema()).dump(2)));
  ASSERT_TRUE(docs);
  EXPECT_EQ(*docs, docs_schema());
}

TEST(SchemaJsonTest, ReadDefaults) {
  {
    // A missing fieldnorms takes the value of indexed, here true, and the null in the next entry
    // does the same.
    const auto e = entry_of("u64", R"({"indexed": true, "stored": false})");
    EXPECT_EQ(*e.field_type().numeric_options(), (NumericOptions{true, true, false, false, false}));
    const auto n = entry_of("u64", R"({"indexed": true, "stored": false, "fieldnorms": null})");
    EXPECT_EQ(*n.field_type().numeric_options(), (NumericOptions{true, true, false, false, false}));
  }
  {
    // The same rule with indexed off: fieldnorms becomes false, although fast and stored are true.
    const auto e = entry_of("bytes", R"({"indexed": false, "fast": true, "stored": true})");
    EXPECT_EQ(*e.field_type().bytes_options(), (BytesOptions{false, false, true, true}));
  }
  {
    // Without "indexing" the text field is not indexed, and the writer leaves the key out instead
    // of writing null.
    const auto e = entry_of("text", "{}");
    EXPECT_EQ(*e.field_type().text_options(), TextOptions{});
    EXPECT_EQ(field_entry_to_json(e)["options"].dump(), R"({"stored":false,"fast":false})");
  }
  {
    // An empty indexing object is not the same as none: it turns indexing on with the basic
    // record, fieldnorms and the default tokenizer.
    const auto e = entry_of("text", R"({"indexing": {}})");
    EXPECT_EQ(*e.field_type().text_options()->indexing, (TextFieldIndexing{IndexRecordOption::Basic, true, "default"}));
  }
  {
    // Unlike a text field, a JSON object field writes its absent indexing as null.
    const auto e = entry_of("json_object", R"({"stored": true, "fast": false})");
    EXPECT_FALSE(e.field_type().json_object_options()->indexing);
    EXPECT_EQ(field_entry_to_json(e)["options"].dump(),
              R"({"stored":true,"indexing":null,"fast":false,"expand_dots_enabled":false})");
  }
  {
    // The precision may be left out when reading, but it is always written back explicitly.
    const auto e = entry_of("date", R"({"indexed": true, "fieldnorms": false, "stored": true})");
    EXPECT_EQ(e.field_type().date_options()->precision, DateTimePrecision::Seconds);
    EXPECT_EQ(field_entry_to_json(e)["options"]["precision"], "seconds");
  }
  {
    // The unknown key "x" inside "fast" is dropped and does not come back in the written text.
    const auto e = entry_of("text", R"({"fast": {"with_tokenizer": "raw", "x": 1}, "coerce": true})");
    EXPECT_EQ(e.field_type().text_options()->fast, FastFieldTextOptions::with_tokenizer("raw"));
    EXPECT_EQ(field_entry_to_json(e)["options"].dump(), R"({"stored":false,"fast":{"with_tokenizer":"raw"},"coerce":true})");
  }
  {
    // Array forms of the options and of the indexing record.
    const auto n = entry_of("i64", "[true, null, true, false]");
    // By position: indexed is true, the null fieldnorms copies it, the next two are true and
    // false, and the absent fifth element falls back to false.
    EXPECT_EQ(*n.field_type().numeric_options(), (NumericOptions{true, true, true, false, false}));
    // Arrays can nest: the inner one gives record, fieldnorms and tokenizer, the outer true is
    // stored, and the remaining elements take their defaults.
    const auto t = entry_of("text", R"([["freq", false, "raw"], true])");
    EXPECT_EQ(*t.field_type().text_options()->indexing, (TextFieldIndexing{IndexRecordOption::Freq, false, "raw"}));
    EXPECT_TRUE(t.field_type().text_options()->stored);
  }
}

TEST(SchemaJsonTest, EntryShapes) {
  {
    // Keys may come in any order, unknown ones are skipped whatever they hold, and the type may be
    // a map whose single key names it.
    auto e = read_entry(R"({"options": {"stored": true}, "extra": [1, {"a": 2}], "type": {"facet": null}, "name": "f"})");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->field_type().tag(), FieldType::Tag::Facet);
  }
  {
    auto e = read_entry(R"({"name": "d", "type": {"date": {}}, "options": {"indexed": true, "fieldnorms": true, "stored": true}})");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->field_type().tag(), FieldType::Tag::Date);
  }
  {
    // The reader applies no name rule.
    auto e = read_entry(R"({"name": "-x", "type": "facet", "options": {"stored": true}})");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name(), "-x");
  }
}

TEST(SchemaJsonTest, ReadErrors) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Defaults differ by type: u64 lets fieldnorms follow indexed, but date and ip_addr refuse an
  // entry without it. In the array form, the reported length is the number of elements given, so
  // [true] yields "invalid length 1".
  const Case cases[] = {
      {R"({"type": "text", "options": {}})", "missing field `name`"},
      {R"({"name": "f", "options": {}})", "missing field `type`"},
      {R"({"name": "f", "type": "text"})", "missing field `options`"},
      {R"({"name": "f", "name": "g", "type": "text", "options": {}})", "duplicate field `name`"},
      {R"({"name": 1, "type": "text", "options": {}})", "invalid type: integer `1`, expected a string"},
      {R"({"name": "f", "type": 3, "options": {}})", "invalid type: integer `3`, expected string or map"},
      {R"({"name": "f", "type": "str", "options": {}})",
       "unknown variant `str`, expected one of `text`, `u64`, `i64`, `f64`, `bool`, `date`, `facet`, `bytes`, "
       "`json_object`, `ip_addr`"},
      {R"({"name": "f", "type": {}, "options": {}})", "invalid value: map, expected map with a single key"},
      {R"({"name": "f", "type": "u64", "options": {"stored": true}})", "missing field `indexed`"},
      {R"({"name": "f", "type": "u64", "options": {"indexed": true}})", "missing field `stored`"},
      {R"({"name": "f", "type": "u64", "options": {"indexed": 1, "stored": true}})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"name": "f", "type": "u64", "options": {"indexed": true, "indexed": true, "stored": true}})",
       "duplicate field `indexed`"},
      {R"({"name": "f", "type": "date", "options": {"indexed": true, "stored": true}})", "missing field `fieldnorms`"},
      {R"({"name": "f", "type": "date", "options": {"indexed": true, "fieldnorms": true, "stored": true, "precision": "hours"}})",
       "unknown variant `hours`, expected one of `seconds`, `milliseconds`, `microseconds`, `nanoseconds`"},
      {R"({"name": "f", "type": "facet", "options": {}})", "missing field `stored`"},
      {R"({"name": "f", "type": "bytes", "options": {"indexed": true, "stored": true}})", "missing field `fast`"},
      {R"({"name": "f", "type": "json_object", "options": {"fast": true}})", "missing field `stored`"},
      {R"({"name": "f", "type": "json_object", "options": {"stored": true}})", "missing field `fast`"},
      {R"({"name": "f", "type": "ip_addr", "options": {"stored": true}})", "missing field `fast`"},
      {R"({"name": "f", "type": "ip_addr", "options": {"fast": true, "stored": true, "indexed": true}})",
       "missing field `fieldnorms`"},
      {R"({"name": "f", "type": "text", "options": {"fast": "yes"}})",
       "data did not match any variant of untagged enum FastFieldTextOptions"},
      {R"({"name": "f", "type": "text", "options": {"indexing": {"record": "full"}}})",
       "unknown variant `full`, expected one of `basic`, `freq`, `position`"},
      {R"({"name": "f", "type": "u64", "options": [true]})",
       "invalid length 1, expected struct NumericOptionsDeser with 5 elements"},
      {R"({"name": "f", "type": "bytes", "options": [true, true, true]})",
       "invalid length 3, expected struct BytesOptionsDeser with 4 elements"},
      {R"({"name": "f", "type": "date", "options": [true]})", "invalid length 1, expected struct DateOptions with 5 elements"},
      {R"({"name": "f", "type": "facet", "options": []})", "invalid length 0, expected struct FacetOptions with 1 elements"},
      {R"({"name": "f", "type": "json_object", "options": [true]})",
       "invalid length 1, expected struct JsonObjectOptions with 4 elements"},
      {R"({"name": "f", "type": "ip_addr", "options": [true]})", "invalid length 1, expected struct IpAddrOptions with 4 elements"},
      {R"("f")", "invalid type: string \"f\", expected struct FieldEntry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto e = read_entry(c.json);
    // This must stop the test, since an accepted entry has no error to read on the next line. A
    // wrong message alone lets the remaining cases run.
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().message, c.error);
  }
}

TEST(SchemaJsonTest, DuplicateNamesAreRefused) {
  // Each entry is valid alone and their options differ, so the shared name is what gets the schema
  // refused.
  auto v = parse_json(R"([{"name": "a", "type": "facet", "options": {"stored": true}},
                          {"name": "a", "type": "facet", "options": {"stored": false}}])");
  ASSERT_TRUE(v);
  auto s = schema_from_json(*v);
  ASSERT_FALSE(s);
  // Only the quoted name is looked for; the rest of the wording is left open.
  EXPECT_NE(s.error().message.find("`a`"), std::string::npos);
  EXPECT_EQ(schema_from_json(*parse_json("{}")).error().message, "invalid type: map, expected struct Schema");
}

}  // namespace
}  // namespace sevrik

namespace sevrik {
namespace {

// Mutated schema texts parse to a schema or an error, never a crash (run under the sanitizers).
TEST(SchemaJsonTest, MutatedInputsNeverCrash) {
  const std::string base = schema_to_json(docs_schema()).dump();
  // A failure prints the seed, so the same mutations can be replayed.
  const uint64_t seed = testing::test_seed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  // Mostly JSON punctuation, digits and the letters of true, false and null, so that many edits
  // stay close to valid JSON. Picks use the size minus one to leave out the terminating zero.
  static const char kAlphabet[] = "{}[]\":,0123456789.-truefalsnl \\ux";
  size_t parsed = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text = base;
    // Makes one to four edits. Erasing can empty the text, and the loop must then stop, because a
    // remainder by a size of zero is undefined.
    for (int n = static_cast<int>(rng() % 4) + 1; n > 0 && !text.empty(); --n) {
      const size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0: text[at] = kAlphabet[rng() % (sizeof kAlphabet - 1)]; break;
        // Asks for one to eight characters; erase stops at the end of the text, so at the last
        // position just one goes.
        case 1: text.erase(at, 1 + rng() % 8); break;
        default: text.insert(at, 1, kAlphabet[rng() % (sizeof kAlphabet - 1)]);
      }
    }
    auto json = parse_json(text);
    if (!json) continue;
    if (schema_from_json(*json)) ++parsed;
  }
  // Guards against a run that only exercises rejections. Some mutants should stay valid, for
  // example when a letter inside a field name is replaced by another.
  EXPECT_GT(parsed, 0u);
}

}  // namespace
}  // namespace sevrik
