/*
 * Checks JSON parsing and the layers that turn parsed values into typed data. Parsing keeps
 * members in document order; a record reader then matches an object or an array against a list of
 * field names and hands out values by field index. Scalar and variant helpers convert single
 * values. Failures are compared by their full text, so rewording a message in the reader breaks
 * these tests.
 */
#include "common/json_reader.h"

#include <gtest/gtest.h>

namespace sevrik {
namespace {

// The order matters: an entry's index is the argument of required() and optional(), and its
// position in the array form.
constexpr std::string_view kFields[] = {"major", "minor", "patch"};

TEST(JsonReaderTest, KeepsOrderAndRepeatedKeys) {
  auto v = parse_json(R"({"b": 1, "a": [true, null, -2, 1.5, "x"], "b": 2})");
  ASSERT_TRUE(v);
  // Three members, not two: the repeated "b" is kept, with its second value last. Rejecting
  // duplicates is left to RecordReader, tested below.
  ASSERT_EQ(v->members().size(), 3u);
  EXPECT_EQ(v->members()[0].first, "b");
  EXPECT_EQ(v->members()[2].second.as_unsigned(), 2u);
  const auto& items = v->members()[1].second.items();
  ASSERT_EQ(items.size(), 5u);
  // These descriptions reappear inside the type errors, such as "invalid type: integer `5`,
  // expected struct Version".
  EXPECT_EQ(items[0].describe(), "boolean `true`");
  EXPECT_EQ(items[1].describe(), "null");
  EXPECT_EQ(items[2].describe(), "integer `-2`");
  EXPECT_EQ(items[3].describe(), "floating point `1.5`");
  EXPECT_EQ(items[4].describe(), "string \"x\"");
}

TEST(JsonReaderTest, SyntaxErrorsAndDepth) {
  EXPECT_FALSE(parse_json(""));
  EXPECT_FALSE(parse_json("{\"a\":}"));
  EXPECT_FALSE(parse_json("[1] x"));
  // The byte 0xFF cannot occur in UTF-8, so the string is refused although its quotes match.
  EXPECT_FALSE(parse_json("\"\xff\""));
  std::string deep(200, '[');
  deep += std::string(200, ']');
  auto r = parse_json(deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "recursion limit exceeded");
  // Together with the 200 levels above, this places the nesting limit between the two: 100 must
  // still parse.
  EXPECT_TRUE(parse_json(std::string(100, '[') + std::string(100, ']')));
}

TEST(RecordReaderTest, ObjectForm) {
  // The members are out of field order and "extra" is not in kFields; lookups still go by index
  // and the unknown member is ignored.
  auto v = *parse_json(R"({"patch": 3, "extra": {"x": [1]}, "major": 1})");
  auto rec = RecordReader::open(v, "struct Version", kFields);
  ASSERT_TRUE(rec);
  EXPECT_EQ((*rec->required(0))->as_unsigned(), 1u);
  // An absent field is a null pointer when optional and an error when required.
  EXPECT_EQ(rec->optional(1), nullptr);
  EXPECT_EQ(rec->required(1).error().message, "missing field `minor`");
  EXPECT_EQ((*rec->required(2))->as_unsigned(), 3u);
}

TEST(RecordReaderTest, Errors) {
  struct Case {
    const char* json;
    const char* error;
  };
  // A duplicate fails while opening, before a field is asked for. Four elements exceed the three
  // fields, so the array is refused at the same point.
  const Case cases[] = {
      {R"({"major": 1, "major": 2})", "duplicate field `major`"},
      {R"("v")", "invalid type: string \"v\", expected struct Version"},
      {R"(5)", "invalid type: integer `5`, expected struct Version"},
      {R"([1, 2, 3, 4])", "invalid length 4, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    auto v = *parse_json(c.json);
    auto rec = RecordReader::open(v, "struct Version", kFields);
    ASSERT_FALSE(rec) << c.json;
    EXPECT_EQ(rec.error().message, c.error);
  }
}

TEST(RecordReaderTest, ArrayForm) {
  auto v = *parse_json("[1, 2]");
  auto rec = RecordReader::open(v, "struct Version", kFields);
  // An array shorter than the field list still opens; the gap shows up just when the missing
  // element, index 2, is required.
  ASSERT_TRUE(rec);
  EXPECT_TRUE(rec->is_array_form());
  EXPECT_EQ((*rec->required(1))->as_unsigned(), 2u);
  EXPECT_EQ(rec->required(2).error().message, "invalid length 2, expected struct Version with 3 elements");
}

TEST(JsonScalarTest, TypesAndRanges) {
  EXPECT_EQ(json_bool(JsonValue::unsigned_integer(1)).error().message, "invalid type: integer `1`, expected a boolean");
  // The right type with a number out of range is an "invalid value": 5000000000 is above the u32
  // maximum of 4294967295. A wrong type is an "invalid type".
  EXPECT_EQ(json_u32(JsonValue::unsigned_integer(5'000'000'000)).error().message,
            "invalid value: integer `5000000000`, expected u32");
  EXPECT_EQ(json_u64(JsonValue::signed_integer(-1)).error().message, "invalid value: integer `-1`, expected u64");
  // A whole number held as floating point is still refused; no conversion is tried.
  EXPECT_EQ(json_u64(JsonValue::floating(1)).error().message, "invalid type: floating point `1.0`, expected u64");
  EXPECT_EQ(*json_i64(JsonValue::unsigned_integer(7)), 7);
  EXPECT_EQ(json_string(JsonValue::null()).error().message, "invalid type: null, expected a string");
}

TEST(JsonVariantTest, WordForms) {
  constexpr std::string_view kWords[] = {"seconds", "milliseconds", "microseconds", "nanoseconds"};
  // The result is the word's index in the list, so reordering kWords changes the answers. A
  // variant may also be a map with the word as its single key, holding null or an empty map.
  EXPECT_EQ(*json_variant(*parse_json(R"("microseconds")"), kWords), 2u);
  EXPECT_EQ(*json_variant(*parse_json(R"({"seconds": null})"), kWords), 0u);
  EXPECT_EQ(*json_variant(*parse_json(R"({"nanoseconds": {}})"), kWords), 3u);
  EXPECT_EQ(json_variant(*parse_json(R"("hours")"), kWords).error().message,
            "unknown variant `hours`, expected one of `seconds`, `milliseconds`, `microseconds`, `nanoseconds`");
  EXPECT_EQ(json_variant(*parse_json("3"), kWords).error().message,
            "invalid type: integer `3`, expected string or map");
  EXPECT_EQ(json_variant(*parse_json("{}"), kWords).error().message,
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(json_variant(*parse_json(R"({"a": null, "b": null})"), kWords).error().message,
            "invalid value: map, expected map with a single key");
  // Two words are joined with "or", while the longer list above reads "one of". Matching is
  // case-sensitive, so "Lz4" is not "lz4".
  constexpr std::string_view kTwo[] = {"none", "lz4"};
  EXPECT_EQ(json_variant(*parse_json(R"("Lz4")"), kTwo).error().message,
            "unknown variant `Lz4`, expected `none` or `lz4`");
}

}  // namespace
}  // namespace sevrik
