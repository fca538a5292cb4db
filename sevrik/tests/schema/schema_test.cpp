/*
 * Exercises the schema from a caller's side. Fields are added to a builder, build() consumes it
 * through std::move, and the resulting schema is then queried by name, ordinal or dotted path. A
 * field's ordinal is its position in the order of adding, so the order of the add calls fixes the
 * numbers the tests expect. Refusals come back as results to test rather than as exceptions. The
 * remaining tests cover how text options combine and what a field entry reports for its type and
 * flags.
 */
#include "schema/schema.h"

#include <gtest/gtest.h>

#include "tests/docs_schema.h"

namespace sevrik {
namespace {

// Built while this file's objects are initialised at start-up, which may come before the
// schema library's own: the presets must already hold their options then.
const bool kPresetsWholeAtStartUp = [] {
  // No test is running yet, so the outcome is kept in a bool and asserted later by a real test. A
  // refused field gives false before its empty result could be dereferenced.
  SchemaBuilder b;
  auto title = b.add_text_field("title", TOKENIZED_TEXT | STORED_FLAG);
  auto path = b.add_text_field("path", RAW_STRING);
  if (!title || !path) return false;
  const Schema schema = std::move(b).build();
  const FieldEntry& t = schema.get_field_entry(*title);
  const FieldEntry& p = schema.get_field_entry(*path);
  // Options not yet initialised could not be relied on to report indexing and storage together.
  // The unstored path also shows that the flags are told apart, not just all set.
  return t.is_indexed() && t.is_stored() && p.is_indexed() && !p.is_stored();
}();

TEST(SchemaPresets, HoldTheirOptionsDuringStartUp) { EXPECT_TRUE(kPresetsWholeAtStartUp); }

using testing::docs_schema;

TEST(SchemaTest, EmptySchema) {
  const Schema schema = Schema::builder().build();
  EXPECT_EQ(schema.num_fields(), 0u);
  auto f = schema.get_field("title");
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().to_string(), "The field does not exist: 'title'");
}

TEST(SchemaTest, OrdinalsAndLookup) {
  const Schema schema = docs_schema();
  EXPECT_EQ(schema.get_field("title")->ordinal, 0u);
  EXPECT_EQ(schema.get_field("path")->ordinal, 1u);
  EXPECT_EQ(schema.get_field("content")->ordinal, 2u);
  EXPECT_EQ(schema.get_field("path")->debug(), "Field(1)");
  EXPECT_EQ(schema.get_field_entry(Field(1)).name(), "path");
  // Three fields take ordinals 0 to 2, so 3 is the first one past the end and yields a null
  // pointer.
  EXPECT_EQ(schema.find_field_entry(Field(3)), nullptr);
  const auto fields = schema.fields();
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[2].second->name(), "content");
}

TEST(SchemaTest, PresetsCombine) {
  const TextOptions t = TOKENIZED_TEXT | STORED_FLAG;
  ASSERT_TRUE(t.indexing);
  EXPECT_EQ(t.indexing->tokenizer, "default");
  EXPECT_EQ(t.indexing->record, IndexRecordOption::Position);
  EXPECT_TRUE(t.indexing->fieldnorms);
  EXPECT_TRUE(t.stored);
  EXPECT_EQ(t.fast, FastFieldTextOptions::flag(false));
  EXPECT_FALSE(t.coerce);
  // STORED_FLAG has no indexing of its own, so the tokenizer must come from the right operand;
  // above, it came from the left.
  EXPECT_EQ((STORED_FLAG | RAW_STRING).indexing->tokenizer, "raw");

  // A fast setting must survive on either side of the operator: here the right operand carries it,
  // below the left one does, and the other operand's unset default must not overwrite it.
  TextOptions fast_tok;
  fast_tok.fast = FastFieldTextOptions::with_tokenizer("raw");
  EXPECT_EQ((STORED_FLAG | fast_tok).fast, FastFieldTextOptions::with_tokenizer("raw"));
  TextOptions fast_flag;
  fast_flag.fast = FastFieldTextOptions::flag(true);
  EXPECT_EQ((fast_flag | STORED_FLAG).fast, FastFieldTextOptions::flag(true));
}

TEST(SchemaTest, CallerErrorsProduceNoField) {
  SchemaBuilder b;
  ASSERT_TRUE(b.add_text_field("title", TOKENIZED_TEXT));
  // The options differ from the first title's, so the name alone makes this a duplicate.
  auto dup = b.add_text_field("title", STORED_FLAG);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().to_string(), "Schema error: 'Field already exists in schema title'");
  EXPECT_FALSE(b.add_text_field("", STORED_FLAG));
  EXPECT_FALSE(b.add_text_field("-x", STORED_FLAG));
  // The three refused names left nothing behind, and the builder stayed usable: four adds, one
  // field.
  EXPECT_EQ(std::move(b).build().num_fields(), 1u);
}

TEST(SchemaTest, FindField) {
  SchemaBuilder b;
  ASSERT_TRUE(b.add_text_field("attrs", TOKENIZED_TEXT));
  ASSERT_TRUE(b.add_text_field("attrs.color", TOKENIZED_TEXT));
  ASSERT_TRUE(b.add_text_field("a.b", TOKENIZED_TEXT));
  ASSERT_TRUE(b.add_text_field("title", TOKENIZED_TEXT));
  const Schema schema = std::move(b).build();
  // The expected ordinal is empty when no field should match; rest is the part of the path left
  // over for use inside the field.
  struct Case {
    const char* path;
    std::optional<uint32_t> field;
    const char* rest;
  };
  // Ordinals follow the adds above: attrs 0, attrs.color 1, a.b 2, title 3. For "attrs.size" no
  // field has the whole name, so the match falls back to attrs and leaves "size". An escaped dot
  // belongs to the name, so a\.b.c finds a.b with "c" left, while a plain a.b still matches as a
  // full name.
  const Case cases[] = {
      {"title", 3, ""},
      {"title.", 3, ""},
      {"attrs.color.hex", 1, "hex"},  // the longer prefix wins
      {"attrs.size", 0, "size"},
      {"attrs.color", 1, ""},
      {"a\\.b.c", 2, "c"},
      {"a.b", 2, ""},
      {"nothing", std::nullopt, ""},
      {"no.such.field", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto found = schema.find_field(c.path);
    ASSERT_EQ(found.has_value(), c.field.has_value());
    if (found) {
      EXPECT_EQ(found->first.ordinal, *c.field);
      EXPECT_EQ(found->second, c.rest);
    }
  }
  // With just a field named a, the escaped dot is no place to split, so a must not be taken as a
  // prefix.
  SchemaBuilder b2;
  ASSERT_TRUE(b2.add_text_field("a", TOKENIZED_TEXT));
  EXPECT_FALSE(std::move(b2).build().find_field("a\\.b.c"));
}

TEST(SchemaTest, SplitJsonPath) {
  using V = std::vector<std::string>;
  // An empty path is one empty segment, not zero segments.
  EXPECT_EQ(split_json_path(""), V{""});
  EXPECT_EQ(split_json_path("a.b"), (V{"a", "b"}));
  EXPECT_EQ(split_json_path("a."), (V{"a", ""}));
  EXPECT_EQ(split_json_path("a\\.b.c"), (V{"a.b", "c"}));
  EXPECT_EQ(split_json_path("a\\\\.b"), (V{"a\\", "b"}));
}

TEST(SchemaTest, Equality) {
  EXPECT_EQ(docs_schema(), docs_schema());
  // Title and path trade ordinals here, and that alone must make the schemas unequal.
  SchemaBuilder reordered;
  ASSERT_TRUE(reordered.add_text_field("path", RAW_STRING | STORED_FLAG));
  ASSERT_TRUE(reordered.add_text_field("title", TOKENIZED_TEXT | STORED_FLAG));
  ASSERT_TRUE(reordered.add_text_field("content", TOKENIZED_TEXT | STORED_FLAG));
  EXPECT_NE(std::move(reordered).build(), docs_schema());

  // Equality has to reach into the nested indexing options, since names and order match.
  TextOptions other_tok = TOKENIZED_TEXT | STORED_FLAG;
  other_tok.indexing->tokenizer = "en_stem";
  SchemaBuilder b;
  ASSERT_TRUE(b.add_text_field("title", other_tok));
  ASSERT_TRUE(b.add_text_field("path", RAW_STRING | STORED_FLAG));
  ASSERT_TRUE(b.add_text_field("content", TOKENIZED_TEXT | STORED_FLAG));
  EXPECT_NE(std::move(b).build(), docs_schema());
}

TEST(FieldEntryTest, Flags) {
  // Just the second flag is set here, giving field norms on a field that is not indexed. The u64
  // field below also sets just its second flag, yet reports none.
  const FieldEntry bytes("b", FieldType::bytes(BytesOptions{false, true, false, false}));
  EXPECT_TRUE(bytes.has_fieldnorms());
  EXPECT_FALSE(bytes.is_indexed());
  const FieldEntry num("n", FieldType::u64(NumericOptions{false, true, false, false, false}));
  EXPECT_FALSE(num.has_fieldnorms());
  const FieldEntry facet("f", FieldType::facet(FacetOptions{true}));
  EXPECT_TRUE(facet.is_indexed());
  EXPECT_FALSE(facet.has_fieldnorms());
  EXPECT_TRUE(facet.is_stored());
  // A facet is fast whatever its options say; the others only when their flag is set.
  EXPECT_TRUE(facet.is_fast());
  EXPECT_TRUE(FieldEntry("f", FieldType::facet(FacetOptions{false})).is_fast());
  EXPECT_FALSE(bytes.is_fast());
  EXPECT_FALSE(num.is_fast());
  // The third flag is the one that makes a u64 field fast.
  EXPECT_TRUE(FieldEntry("n", FieldType::u64(NumericOptions{false, false, true, false, false})).is_fast());
  const FieldEntry text("t", FieldType::text(STORED_FLAG));
  EXPECT_FALSE(text.is_indexed());
  EXPECT_TRUE(text.is_stored());
  EXPECT_EQ(FieldType::boolean({}).value_type(), Type::Bool);
  EXPECT_EQ(FieldType::json_object({}).value_type(), Type::Json);
  EXPECT_EQ(type_from_code('p'), Type::IpAddr);
  EXPECT_EQ(type_from_code('x'), std::nullopt);
}

}  // namespace
}  // namespace sevrik
