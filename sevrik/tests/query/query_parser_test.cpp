// The query parser over the documentation schema (title and content: "default" tokenizer
// with positions; path: "raw", document ids only) and a schema with a field of every
// type: lowering into logical trees, every error text, value conversion, the repairs and
// trims of parse_query, and the query objects it builds.
#include "query/query_parser/query_parser.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <string>
#include <vector>

#include "../docs_schema.h"
#include "directory/ram_directory.h"
#include "indexer/json_term_writer.h"
#include "query-grammar/query_grammar.h"
#include "query/all_query.h"
#include "query/automaton/fuzzy_term_query.h"
#include "query/automaton/term_set_query.h"
#include "query/boolean_query/boolean_query.h"
#include "query/boost_query.h"
#include "query/empty_query.h"
#include "query/phrase_query/phrase_query.h"
#include "query/term_query.h"

namespace sevrik {
namespace {

// title, path, content, then one field of every other kind.
Schema full_schema() {
  // The order of these calls fixes the field ids, and the expected strings rely on it: title comes
  // first and prints as Field(0), count comes fourth and prints as Field(3). Add new fields at the
  // end, or those strings change.
  SchemaBuilder b;
  EXPECT_TRUE(b.add_text_field("title", TOKENIZED_TEXT | STORED_FLAG));
  EXPECT_TRUE(b.add_text_field("path", RAW_STRING | STORED_FLAG));
  EXPECT_TRUE(b.add_text_field("content", TOKENIZED_TEXT | STORED_FLAG));
  const NumericOptions indexed{.indexed = true};
  EXPECT_TRUE(b.add_field(FieldEntry("count", FieldType::u64(indexed))));
  EXPECT_TRUE(b.add_field(FieldEntry("delta", FieldType::i64(indexed))));
  EXPECT_TRUE(b.add_field(FieldEntry("price", FieldType::f64(indexed))));
  EXPECT_TRUE(b.add_field(FieldEntry("flag", FieldType::boolean(indexed))));
  EXPECT_TRUE(b.add_field(FieldEntry("when", FieldType::date(DateOptions{.indexed = true}))));
  EXPECT_TRUE(b.add_field(FieldEntry("tag", FieldType::facet(FacetOptions{}))));
  EXPECT_TRUE(b.add_field(FieldEntry("blob", FieldType::bytes(BytesOptions{.indexed = true}))));
  EXPECT_TRUE(b.add_field(FieldEntry("addr", FieldType::ip_addr(IpAddrOptions{.indexed = true}))));
  // Stored but neither indexed nor fast, so both literals and range bounds on it fail with the
  // "not declared as indexed" error.
  EXPECT_TRUE(b.add_text_field("stored_only", STORED_FLAG));
  TextOptions freq;
  // Frequencies without positions: a phrase such as "a b" on this field has to be refused.
  freq.indexing = TextFieldIndexing{IndexRecordOption::Freq, true, "default"};
  EXPECT_TRUE(b.add_text_field("freq_text", freq));
  TextOptions odd;
  // No tokenizer of this name is registered in the default manager, which is how the
  // unknown-tokenizer error is reached.
  odd.indexing = TextFieldIndexing{IndexRecordOption::Position, true, "nope"};
  EXPECT_TRUE(b.add_text_field("odd_tok", odd));
  JsonObjectOptions json;
  json.indexing = TextFieldIndexing{IndexRecordOption::Position, true, "default"};
  EXPECT_TRUE(b.add_field(FieldEntry("attrs", FieldType::json_object(json))));
  // Fast without being indexed, to show that a range can be answered without an inverted index.
  EXPECT_TRUE(b.add_field(FieldEntry("fast_count", FieldType::u64(NumericOptions{.fast = true}))));
  return std::move(b).build();
}

// Pairs a parser with the schema it was built from, so that expected terms and parsed ones use the
// same field ids.
struct Fixture {
  Schema schema;
  QueryParser parser;

  // The schema argument is copied into the member and then read twice more for the parser, so it
  // must not be moved from in the first initializer.
  explicit Fixture(Schema s = testing::docs_schema(), std::vector<std::string> defaults = {"title", "content"})
      : schema(s), parser(s, fields(s, defaults), TokenizerManager::create_default()) {}

  // The names must exist in the schema, as the lookup is dereferenced unchecked. A parser with an
  // unknown default field has to be built by hand from a Field.
  static std::vector<Field> fields(const Schema& s, const std::vector<std::string>& names) {
    std::vector<Field> out;
    for (const auto& n : names) out.push_back(*s.get_field(n));
    return out;
  }
  Field field(std::string_view name) const { return *schema.get_field(name); }
  // The text goes into the term as it stands, without a tokenizer. Callers therefore write the
  // token they expect, for example "foo" for a query that says "Foo".
  std::string term(std::string_view name, std::string_view text) const {
    return Term::from_field_text(field(name), text).debug();
  }

  // The lenient lowering of `text`: the tree's debug form and the errors' texts.
  std::pair<std::string, std::vector<std::string>> lower(std::string_view text) const {
    // This is the free grammar function, which yields the syntax tree, and not the parser's method
    // of the same name. It lets the lowering be examined apart from the building of query objects.
    auto ast = parse_query(text);
    EXPECT_TRUE(ast.has_value()) << text;
    if (!ast) return {};
    // The lenient form hands back a tree together with its errors, so a test can pin down what
    // survives next to what was reported.
    auto [tree, errors] = parser.compute_logical_ast_lenient(*ast);
    std::vector<std::string> texts;
    for (const auto& e : errors) texts.push_back(e.to_string());
    return {debug_string(tree), texts};
  }
  // The error text of parse_query, or "ok".
  std::string error(std::string_view text) const {
    // Success is folded into the string "ok", so good and bad texts can be compared in the same
    // way.
    auto query = parser.parse_query(text);
    return query ? "ok" : query.error().to_string();
  }
  QueryPtr query(std::string_view text) const {
    // A failure is recorded with its text and yields a null pointer. Callers that go on to inspect
    // the object assert that it is not null first, or dereference it directly where the text is
    // known to parse.
    auto q = parser.parse_query(text);
    EXPECT_TRUE(q.has_value()) << text << ": " << (q ? "" : q.error().to_string());
    return q ? std::move(*q) : nullptr;
  }
};

TEST(QueryParserLowering, LiteralsOverDefaultAndNamedFields) {
  Fixture f;
  using Lowered = std::pair<std::string, std::vector<std::string>>;
  // Without a field name the literal is tried on the default fields, giving a group with one leaf
  // for each, in the order the fixture lists them.
  EXPECT_EQ(f.lower("foo"), Lowered("(" + f.term("title", "foo") + " " + f.term("content", "foo") + ")", {}));
  EXPECT_EQ(f.lower("title:foo"), Lowered(f.term("title", "foo"), {}));
  // Quotes alone do not make a phrase: one token lowers to a plain term.
  EXPECT_EQ(f.lower("title:\"foo\""), Lowered(f.term("title", "foo"), {}));
  // The number after the tilde is the slop. The same string serves the unquoted foo-bar below,
  // because the tokenizer splits at the hyphen and two tokens from one word become a phrase.
  const std::string foo_bar = "\"" + f.term("title", "foo") + " " + f.term("title", "bar") + "\"~0";
  EXPECT_EQ(f.lower("title:\"foo bar\""), Lowered(foo_bar, {}));
  EXPECT_EQ(f.lower("title:foo-bar"), Lowered(foo_bar, {}));
  // The capital and the double space are gone after tokenizing, while the written slop of 3 is
  // kept.
  EXPECT_EQ(f.lower("title:\"Foo  bar\"~3"), Lowered("\"" + f.term("title", "foo") + " " + f.term("title", "bar") +
                                                        "\"~3", {}));
  // The raw tokenizer keeps the whole text as one term.
  EXPECT_EQ(f.lower("path:\"foo bar\""), Lowered(f.term("path", "foo bar"), {}));
  // Nothing the tokenizer keeps: no literal and no error.
  EXPECT_EQ(f.lower("title:\"!!\" content:foo"), Lowered("(() " + f.term("content", "foo") + ")", {}));
}

TEST(QueryParserLowering, PhrasesKeepTheTokenizersPositions) {
  Fixture f;
  auto ast = parse_query("content:\"the tool, again\"");
  auto [tree, errors] = f.parser.compute_logical_ast_lenient(*ast);
  ASSERT_TRUE(errors.empty());
  // std::get throws if the tree is not a single phrase leaf, so a wrong shape fails the test here
  // instead of reaching the position checks.
  const auto& phrase = std::get<LogicalLiteral::Phrase>(std::get<LogicalLiteral>(tree.value).value);
  std::vector<size_t> positions;
  for (const auto& [position, term] : phrase.terms) positions.push_back(position);
  // The comma takes up no position, and "the" is kept as an ordinary token, so the three words are
  // numbered without a gap.
  EXPECT_EQ(positions, (std::vector<size_t>{0, 1, 2}));
  EXPECT_EQ(phrase.slop, 0u);
  EXPECT_FALSE(phrase.prefix);

  // Two tokens are the least a prefix phrase can have; the one-token case is an error in the next
  // test.
  auto prefixed = parse_query("content:\"the too\"*");
  auto [prefix_tree, prefix_errors] = f.parser.compute_logical_ast_lenient(*prefixed);
  ASSERT_TRUE(prefix_errors.empty());
  EXPECT_TRUE(std::get<LogicalLiteral::Phrase>(std::get<LogicalLiteral>(prefix_tree.value).value).prefix);
}

TEST(QueryParserLowering, ErrorsOfTheLeaves) {
  Fixture f(full_schema());
  using Lowered = std::pair<std::string, std::vector<std::string>>;
  // A trailing star asks for a prefix phrase, which needs two terms. The same text without the
  // star would lower to a plain term.
  EXPECT_EQ(f.lower("title:\"foo\"*"),
            Lowered("()", {"The phrase '\"foo\"' does not produce at least two terms using the tokenizer '\"default\"'"}));
  // The grammar accepts this text, so the refusal comes from the lowering and is not a syntax
  // error.
  EXPECT_EQ(f.lower("title:*"), Lowered("()", {"Unsupported query: The exists query is not supported."}));
  // title is not a JSON field, so the part after the dot cannot be a path, and the error names the
  // full dotted text.
  EXPECT_EQ(f.lower("title.sub:foo"), Lowered("()", {"Field does not exist: 'title.sub'"}));
  // Both default fields fail on their own; the errors come in default-field order.
  Fixture both(full_schema(), {"count", "flag"});
  EXPECT_EQ(both.lower("x"), Lowered("()", {"Expected a valid integer: 'IntegerParseError { kind: InvalidDigit }'",
                                            "Expected a bool value: 'BoolParseError'"}));
  // A set keeps its leaf when every element fails.
  EXPECT_EQ(f.lower("count: IN [x -1 7]"),
            Lowered("Field(3): IN [" + Term::from_field_u64(f.field("count"), 7).debug() + "]",
                    {"Expected a valid integer: 'IntegerParseError { kind: InvalidDigit }'",
                     "Expected a valid integer: 'IntegerParseError { kind: InvalidDigit }'"}));
  // The empty set remains a leaf of its own, unlike a failed literal or range, which becomes the
  // empty clause "()".
  EXPECT_EQ(f.lower("count: IN [x y]"),
            Lowered("Field(3): IN []", {"Expected a valid integer: 'IntegerParseError { kind: InvalidDigit }'",
                                        "Expected a valid integer: 'IntegerParseError { kind: InvalidDigit }'"}));
}

TEST(QueryParserLowering, RangesAndSets) {
  Fixture f(full_schema());
  using Lowered = std::pair<std::string, std::vector<std::string>>;
  EXPECT_EQ(f.lower("title:[a TO b]"),
            Lowered("title:Included(" + f.term("title", "a") + ") TO Included(" + f.term("title", "b") + ")", {}));
  // A bound passes through the field's tokenizer, so A becomes a. The brace makes it exclusive and
  // the star leaves the other side open.
  EXPECT_EQ(f.lower("title:{A TO *]"), Lowered("title:Excluded(" + f.term("title", "a") + ") TO Unbounded", {}));
  EXPECT_EQ(f.lower("count:>=7"),
            Lowered("count:Included(" + Term::from_field_u64(f.field("count"), 7).debug() + ") TO Unbounded", {}));
  // A range open on both sides lowers to the empty clause without an error; it does not turn into
  // a match for all documents.
  EXPECT_EQ(f.lower("title:[* TO *]"), Lowered("()", {}));
  const std::string two_tokens = "Unsupported query: Range query boundary cannot have multiple tokens: \"foo-bar\".";
  // The failed lower bound is replaced by Unbounded, so the lenient tree covers more than the text
  // asked for. The error list is what tells the two apart.
  EXPECT_EQ(f.lower("title:[foo-bar TO c]"),
            Lowered("title:Unbounded TO Included(" + f.term("title", "c") + ")", {two_tokens}));
  // With both bounds failed no range is left, and the errors come in the order lower, upper.
  EXPECT_EQ(f.lower("title:[foo-bar TO x-y]"),
            Lowered("()", {two_tokens, "Unsupported query: Range query boundary cannot have multiple tokens: \"x-y\"."}));
  // Set elements are converted like range bounds, which is why the message speaks of a range
  // although the text is a set.
  EXPECT_EQ(f.lower("title: IN [\"a b\" c]"),
            Lowered("Field(0): IN [" + f.term("title", "c") + "]",
                    {"Unsupported query: Range query boundary cannot have multiple tokens: \"a b\"."}));
  // Default fields do not stand in for a missing name here, although this fixture has title and
  // content as defaults.
  EXPECT_EQ(f.lower("[a TO b]"), Lowered("()", {"Unsupported query: Range query need to target a specific field."}));
  // One error for the whole range: the name is looked up once, before the bounds. The stored-only
  // and JSON cases below fail while converting a bound and so report twice.
  EXPECT_EQ(f.lower("nosuch:[a TO b]"), Lowered("()", {"Field does not exist: 'nosuch'"}));
  EXPECT_EQ(f.lower("nosuch: IN [a]"), Lowered("()", {"Field does not exist: 'nosuch'"}));
  // A fast field that is not indexed still takes ranges; a stored-only one does not.
  EXPECT_EQ(f.lower("fast_count:<5"),
            Lowered("fast_count:Unbounded TO Excluded(" + Term::from_field_u64(f.field("fast_count"), 5).debug() + ")",
                    {}));
  EXPECT_EQ(f.lower("stored_only:[a TO b]"),
            Lowered("()", {"The field 'stored_only' is not declared as indexed",
                           "The field 'stored_only' is not declared as indexed"}));
  EXPECT_EQ(f.lower("attrs.n:[1 TO 2]"),
            Lowered("()", {"Unsupported query: Range query are not supported on json field.",
                           "Unsupported query: Range query are not supported on json field."}));
  // The JSON field without a path is refused in the same words; here only the first of the errors
  // is compared.
  EXPECT_EQ(f.lower("attrs:[1 TO 2]").second.front(), "Unsupported query: Range query are not supported on json field.");
}

// Every error variant, through parse_query, with its display text.
TEST(QueryParserErrors, EveryDisplayText) {
  Fixture f(full_schema());
  // The integer rows sit one step outside the type: 18446744073709551616 is the largest u64 plus
  // one, and -9223372036854775809 the smallest i64 minus one. For u64 a minus sign is already a
  // bad digit, so -1 gives InvalidDigit and not TooSmall.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"title:(foo", "Syntax Error: title:(foo"},
      {"a AND", "Syntax Error: a AND"},
      {"title:*", "Unsupported query: The exists query is not supported."},
      {"[a TO b]", "Unsupported query: Range query need to target a specific field."},
      {"nosuchfield:foo", "Field does not exist: 'nosuchfield'"},
      {"count:-1", "Expected a valid integer: 'IntegerParseError { kind: InvalidDigit }'"},
      {"count:18446744073709551616", "Expected a valid integer: 'IntegerParseError { kind: TooLarge }'"},
      {"delta:-9223372036854775809", "Expected a valid integer: 'IntegerParseError { kind: TooSmall }'"},
      {"blob:abc", "Expected base64: 'InvalidPadding'"},
      {"price:abc", "Expected a float value: 'FloatParseError { kind: Invalid }'"},
      {"flag:True", "Expected a bool value: 'BoolParseError'"},
      {"-a", "Invalid query: Only excluding terms given"},
      {"stored_only:foo", "The field 'stored_only' is not declared as indexed"},
      {"freq_text:\"a b\"", "The field 'freq_text' does not have positions indexed"},
      {"title:\"foo\"*", "The phrase '\"foo\"' does not produce at least two terms using the tokenizer '\"default\"'"},
      {"odd_tok:foo", "The tokenizer '\"nope\"' for the field '\"odd_tok\"' is unknown"},
      {"when:yesterday", "The date field has an invalid format"},
      {"tag:books", "The facet field is malformed: Failed to parse the facet string: 'books'"},
      {"addr:1.2.3", "The ip field is malformed: invalid IP address syntax"},
      // Two failing literals: the leftmost one is reported.
      {"flag:yes count:x", "Expected a bool value: 'BoolParseError'"},
      {"count:x flag:yes", "Expected a valid integer: 'IntegerParseError { kind: InvalidDigit }'"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(f.error(text), expected) << text;

  // An empty default list is accepted when the parser is built. It becomes an error only for a
  // literal that names no field.
  Fixture no_defaults(full_schema(), {});
  EXPECT_EQ(no_defaults.error("foo"), "No default field declared and no field specified in query");
  EXPECT_EQ(no_defaults.error("title:foo"), "ok");
  // Default fields are taken as given; one the schema lacks fails its literals.
  const QueryParser unknown(full_schema(), {Field(99), *full_schema().get_field("title")},
                            TokenizerManager::create_default());
  // title lowers without trouble, yet the strict parse still fails, because one error among the
  // default fields is enough.
  EXPECT_EQ(unknown.parse_query("foo").error().to_string(), "Field does not exist: 'Field(99)'");
}

TEST(QueryParserValues, EveryTypedValue) {
  Fixture f(full_schema());
  // Conversion is called directly with an empty JSON path, so texts such as "" or " 1" reach it
  // without passing through the query grammar.
  const auto boundary = [&](std::string_view field, std::string_view text) -> std::string {
    auto term = f.parser.compute_boundary_term(f.field(field), "", text);
    return term ? term->debug() : term.error().to_string();
  };
  const Field count = f.field("count");
  const Field delta = f.field("delta");
  // Shared start of the integer messages; each row appends the kind and the closing brace. A lone
  // sign is InvalidDigit while an empty text is Empty, and a leading plus is accepted for both
  // integer types.
  const std::string int_error = "Expected a valid integer: 'IntegerParseError { kind: ";
  // Base64 errors carry the offset and the byte value. In AQJ= the symbol J stands for 9, binary
  // 001001; three symbols hold 18 bits for two bytes, and the 2 spare bits are 01 instead of 00,
  // hence InvalidLastSymbol(2, 74). The dash in AQ-_ fails because the standard alphabet is used,
  // not the URL one. The date row is shifted to UTC, 03:04:05 at +01:00 becoming 02:04:05, and
  // loses its fraction of .9.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"count", "", int_error + "Empty }'"},
      {"count", "+", int_error + "InvalidDigit }'"},
      {"count", "-1", int_error + "InvalidDigit }'"},
      {"count", " 1", int_error + "InvalidDigit }'"},
      {"count", "18446744073709551616", int_error + "TooLarge }'"},
      {"count", "18446744073709551615", Term::from_field_u64(count, 18446744073709551615ull).debug()},
      {"count", "+7", Term::from_field_u64(count, 7).debug()},
      {"delta", "-", int_error + "InvalidDigit }'"},
      {"delta", "-9223372036854775808", Term::from_field_i64(delta, INT64_MIN).debug()},
      {"delta", "9223372036854775808", int_error + "TooLarge }'"},
      {"delta", "-9223372036854775809", int_error + "TooSmall }'"},
      {"delta", "+5", Term::from_field_i64(delta, 5).debug()},
      {"price", "", "Expected a float value: 'FloatParseError { kind: Empty }'"},
      {"price", "1.5e3", Term::from_field_f64(f.field("price"), 1500.0).debug()},
      {"price", "-.5", Term::from_field_f64(f.field("price"), -0.5).debug()},
      {"price", "1,5", "Expected a float value: 'FloatParseError { kind: Invalid }'"},
      {"flag", "false", Term::from_field_bool(f.field("flag"), false).debug()},
      {"flag", "TRUE", "Expected a bool value: 'BoolParseError'"},
      {"when", "2024-01-02T03:04:05.9+01:00",
       Term::from_field_date(f.field("when"), *DateTime::from_utc(2024, 1, 2, 2, 4, 5)).debug()},
      {"when", "2024-01-02", "The date field has an invalid format"},
      {"tag", "/a/b", Term::from_facet(f.field("tag"), *Facet::from_text("/a/b")).debug()},
      {"blob", "AQID", Term::from_field_bytes(f.field("blob"), std::vector<uint8_t>{1, 2, 3}).debug()},
      {"blob", "AQI=", Term::from_field_bytes(f.field("blob"), std::vector<uint8_t>{1, 2}).debug()},
      {"blob", "AQ==", Term::from_field_bytes(f.field("blob"), std::vector<uint8_t>{1}).debug()},
      {"blob", "", Term::from_field_bytes(f.field("blob"), std::vector<uint8_t>{}).debug()},
      {"blob", "AQ=", "Expected base64: 'InvalidPadding'"},
      {"blob", "AQI", "Expected base64: 'InvalidPadding'"},
      {"blob", "AQID=", "Expected base64: 'InvalidPadding'"},
      {"blob", "AQIDB", "Expected base64: 'InvalidLength'"},
      {"blob", "AQJ=", "Expected base64: 'InvalidLastSymbol(2, 74)'"},
      {"blob", "AR==", "Expected base64: 'InvalidLastSymbol(1, 82)'"},
      {"blob", "AQ*=", "Expected base64: 'InvalidByte(2, 42)'"},
      {"blob", "A=Q=", "Expected base64: 'InvalidByte(1, 61)'"},
      {"blob", "AQ-_", "Expected base64: 'InvalidByte(2, 45)'"},
      {"addr", "1.2.3.4", Term::from_field_ip_addr(f.field("addr"), *Ipv6Addr::parse("::ffff:1.2.3.4")).debug()},
      {"addr", "2001:db8::1", Term::from_field_ip_addr(f.field("addr"), *Ipv6Addr::parse("2001:db8::1")).debug()},
      {"addr", "1.2.3.256", "The ip field is malformed: invalid IP address syntax"},
      {"title", "Foo", f.term("title", "foo")},
      {"title", "foo bar", "Unsupported query: Range query boundary cannot have multiple tokens: \"foo bar\"."},
      {"title", "!!", "Unsupported query: Range query boundary cannot have multiple tokens: \"!!\"."},
      {"path", "foo bar", f.term("path", "foo bar")},
      {"odd_tok", "x", "The tokenizer '\"nope\"' for the field '\"odd_tok\"' is unknown"},
      {"attrs", "x", "Unsupported query: Range query are not supported on json field."},
  };
  for (const auto& [field, text, expected] : cases) EXPECT_EQ(boundary(field, text), expected) << field << " " << text;

  // A JSON path on a field of another type is refused before the value matters, and the message
  // names the field without the path.
  auto with_path = f.parser.compute_boundary_term(f.field("title"), "sub", "x");
  EXPECT_EQ(with_path.error().to_string(), "Unsupported query: Json path is not supported for field \"title\"");

  // Literals read the same values: one term, unboosted.
  EXPECT_EQ(f.lower("count:+7").first, Term::from_field_u64(count, 7).debug());
  EXPECT_EQ(f.lower("addr:\"10.0.0.1\"").first,
            Term::from_field_ip_addr(f.field("addr"), *Ipv6Addr::parse("::ffff:10.0.0.1")).debug());
  // Likewise a minus after the colon makes a negative number and does not exclude anything.
  EXPECT_EQ(f.lower("delta:-3").first, Term::from_field_i64(delta, -3).debug());
}

TEST(QueryParserLowering, JsonFields) {
  Fixture f(full_schema(), {"title", "attrs"});
  const Field attrs = f.field("attrs");
  // Builds the expected term piece by piece: field and path, then the type, then the raw bytes.
  // The writer works on t itself, so the type has to be set before the text is appended. The text
  // is not tokenized, so callers pass it in lower case.
  const auto json_text = [&](std::string_view path, std::string_view text) {
    Term t = Term::with_capacity(0);
    JsonTermWriter w = JsonTermWriter::from_field_and_json_path(attrs, path, false, t);
    w.close_path_and_set_type(Type::Str);
    t.append_bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    return t.debug();
  };
  // The value's type is worked out from its text by the indexer's own conversion. The result is
  // dereferenced unchecked, which holds because a printed integer converts to a typed value.
  const auto json_i64 = [&](std::string_view path, int64_t v) {
    Term t = Term::with_capacity(0);
    JsonTermWriter w = JsonTermWriter::from_field_and_json_path(attrs, path, false, t);
    return convert_to_fast_value_and_get_term(w, std::to_string(v))->debug();
  };
  using Lowered = std::pair<std::string, std::vector<std::string>>;
  EXPECT_EQ(f.lower("attrs.color:Red"), Lowered(json_text("color", "red"), {}));
  // A typed value at the path is looked up both as the value and as its text.
  EXPECT_EQ(f.lower("attrs.n:5"), Lowered("(" + json_i64("n", 5) + " " + json_text("n", "5") + ")", {}));
  // Several tokens make a phrase of slop 0, whatever the literal says.
  EXPECT_EQ(f.lower("attrs.note:\"big red\"~4"),
            Lowered("\"" + json_text("note", "big") + " " + json_text("note", "red") + "\"~0", {}));
  // A field name that is not in the schema is a path of the default JSON field.
  EXPECT_EQ(f.lower("color:red"), Lowered(json_text("color", "red"), {}));
  Fixture no_json(full_schema(), {"title"});
  EXPECT_EQ(no_json.lower("color:red"), Lowered("()", {"Field does not exist: 'color'"}));
}

TEST(QueryParser, RepairsAndTrims) {
  Fixture f;
  EXPECT_EQ(f.error("-a"), "Invalid query: Only excluding terms given");
  EXPECT_EQ(f.error("-a -b"), "Invalid query: Only excluding terms given");
  // The boost does not hide the problem: a group that merely excludes is recognised beneath its
  // factor.
  EXPECT_EQ(f.error("(-a)^2"), "Invalid query: Only excluding terms given");
  EXPECT_EQ(f.error("a -b"), "ok");
  // The repaired tree means everything but the excluded documents.
  auto ast = parse_query("-title:a");
  // The lenient call adds a match-all clause next to the exclusion, so the tree is usable, while
  // parse_query refuses the same kind of text. The error that comes along is dropped here by
  // taking just the first half.
  EXPECT_EQ(debug_string(f.parser.compute_logical_ast_lenient(*ast).first), "(-" + f.term("title", "a") + " *)");
  // Only the root is repaired: a nested group that only excludes stays as it is.
  QueryPtr nested = f.query("title:a OR -title:b");
  // Each assertion guards the dereference that follows it, on the way from the root to its second
  // clause.
  ASSERT_NE(nested, nullptr);
  const auto* root = nested->as<BooleanQuery>();
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->clauses().size(), 2u);
  const auto* inner = root->clauses()[1].second->as<BooleanQuery>();
  ASSERT_NE(inner, nullptr);
  ASSERT_EQ(inner->clauses().size(), 1u);
  // No match-all clause was added beside the exclusion, as the clause count of 1 above shows.
  EXPECT_EQ(inner->clauses()[0].first, Occur::MustNot);

  // Nothing searchable at all: an empty query and no error.
  for (const char* text : {"!!!", "title:\"?\"", "  "}) {
    QueryPtr q = f.query(text);
    ASSERT_NE(q, nullptr) << text;
    // All three texts yield the same object, whether the tokenizer dropped the characters, a named
    // field had nothing to search, or the text was blank.
    EXPECT_EQ(q->debug_string(), "EmptyQuery") << text;
  }
  // Groups that empty out count as excluding only, boosted or not.
  EXPECT_EQ(f.error("!! ;;"), "Invalid query: Only excluding terms given");
  EXPECT_EQ(f.error("(!! ;;)^3"), "Invalid query: Only excluding terms given");
  // A boosted group that empties out keeps its boost around an empty query.
  QueryPtr boosted_empty = f.query("foo (!!)^2");
  ASSERT_NE(boosted_empty, nullptr);
  const auto* clause = boosted_empty->as<BooleanQuery>();
  ASSERT_NE(clause, nullptr);
  // The emptied clause still counts as one of the two; it is not removed from the group.
  ASSERT_EQ(clause->clauses().size(), 2u);
  EXPECT_EQ(clause->clauses()[1].second->debug_string(), "Boost(query=EmptyQuery, boost=2)");
}

TEST(QueryParser, BoostsAndOccurrences) {
  Fixture f;
  const std::string title_a = "TermQuery(" + f.term("title", "a") + ")";
  // Neighbouring floats around 1 lie about 0.0000001 apart, so 1.00000001 rounds to exactly 1 and
  // the wrapper is left out.
  EXPECT_EQ(f.query("title:a^1.00000001")->debug_string(), title_a) << "a factor that narrows to 1 makes no boost";
  EXPECT_EQ(f.query("title:a^2")->debug_string(), "Boost(query=" + title_a + ", boost=2)");
  // Zero is a real factor and keeps its wrapper; a test for "no boost" must compare with 1, not
  // with 0.
  EXPECT_EQ(f.query("title:a^0")->debug_string(), "Boost(query=" + title_a + ", boost=0)");
  // A factor on a group wraps the group once and is not handed down to its terms.
  EXPECT_EQ(f.query("(title:a title:b)^1.5")->debug_string(),
            "Boost(query=BooleanQuery { subqueries: [(Should, " + title_a + "), (Should, TermQuery(" +
                f.term("title", "b") + "))] }, boost=1.5)");
  // A single required clause in the text gives the bare term. The tree built by hand below keeps
  // its BooleanQuery, so the simplification happens before convert_to_query.
  EXPECT_EQ(f.query("+title:a")->debug_string(), title_a);
  // A clause of one child is never collapsed.
  LogicalAst::Clause one;
  one.children.push_back(
      {Occur::Must, LogicalAst::leaf(LogicalLiteral{Term::from_field_text(f.field("title"), "a")})});
  EXPECT_EQ(convert_to_query({}, LogicalAst(std::move(one)))->debug_string(),
            "BooleanQuery { subqueries: [(Must, " + title_a + ")] }");
  EXPECT_EQ(convert_to_query({}, LogicalAst())->debug_string(), "EmptyQuery");

  // The parser is a parameter because the default operator is part of its state. The text must
  // parse to a BooleanQuery at the root, as neither the result nor the cast is checked.
  const auto occurs = [](const QueryParser& parser, std::string_view text) {
    std::vector<Occur> out;
    auto q = parser.parse_query(text);
    for (const auto& clause : (*q)->as<BooleanQuery>()->clauses()) out.push_back(clause.first);
    return out;
  };
  EXPECT_EQ(occurs(f.parser, "title:a title:b"), (std::vector<Occur>{Occur::Should, Occur::Should}));
  EXPECT_EQ(occurs(f.parser, "title:a -title:b +title:c"),
            (std::vector<Occur>{Occur::Should, Occur::MustNot, Occur::Must}));
  // Working on a copy keeps the shared fixture parser in its default, disjunctive mode.
  QueryParser conjunction = f.parser;
  conjunction.set_conjunction_by_default();
  EXPECT_EQ(occurs(conjunction, "title:a title:b"), (std::vector<Occur>{Occur::Must, Occur::Must}));
  // The default operator applies to unmarked clauses; an explicit minus still excludes.
  EXPECT_EQ(occurs(conjunction, "title:a -title:b"), (std::vector<Occur>{Occur::Must, Occur::MustNot}));
  // A written OR also wins over the conjunction default.
  EXPECT_EQ(occurs(conjunction, "title:a OR title:b"), (std::vector<Occur>{Occur::Should, Occur::Should}));

  EXPECT_EQ(f.query("*")->debug_string(), "AllQuery");
  // Bounds print as the bytes of the term's value: a is 97 and b is 98.
  EXPECT_EQ(f.query("title:[a TO b}")->debug_string(),
            "RangeQuery { field: \"title\", value_type: Str, lower_bound: Included([97]), upper_bound: Excluded([98]), "
            "limit: None }");
  EXPECT_NE(f.query("title: IN [b a]")->as<TermSetQuery>(), nullptr);
}

// A boost no 32-bit float holds would score every document NaN: the text is refused.
TEST(QueryParser, BoostsBeyondTheFloatsAreSyntaxErrors) {
  Fixture f;
  // Two sizes of overflow are covered: 400 nines exceed even a double, while a 1 with 39 zeros
  // fits a double but lies above the largest float, about 3.4e38.
  const std::string nines(400, '9');
  const std::string texts[] = {"title:a^" + nines, "title:a^1" + std::string(39, '0'), "(title:a title:b)^" + nines + ".5",
                               "title:a^inf", "title:a^nan", "title:a^-2"};
  for (const std::string& text : texts) {
    auto query = f.parser.parse_query(text);
    ASSERT_FALSE(query.has_value()) << text;
    // The error carries the whole query text, not just the factor.
    EXPECT_EQ(query.error(), QueryParserError::syntax_error(text));
  }
  // The largest float is still a boost.
  auto largest = f.parser.parse_query("title:a^340282346638528859811704183484516925440");
  ASSERT_TRUE(largest.has_value());
  // The digits spell the largest float exactly, so the comparison needs no tolerance.
  EXPECT_EQ((*largest)->as<BoostQuery>()->boost(), std::numeric_limits<float>::max());
}

TEST(QueryParser, FieldBoostsAndFuzzyFields) {
  Fixture f;
  QueryParser parser = f.parser;
  ASSERT_TRUE(parser.set_field_boost(f.field("title"), 2.0f));
  // The literal is already 1 as a float, so content appears below without a boost around its term.
  ASSERT_TRUE(parser.set_field_boost(f.field("content"), 1.00000001f));
  // In order: prefix matching, edit distance, and whether a transposition costs one. With the
  // first flag false the result is a plain FuzzyTermQuery; the last case below sets it and gets
  // new_prefix.
  parser.set_field_fuzzy(f.field("title"), false, 1, true);
  auto q = parser.parse_query("foo");
  ASSERT_TRUE(q.has_value());
  const Term title_foo = Term::from_field_text(f.field("title"), "foo");
  EXPECT_EQ((*q)->debug_string(), "BooleanQuery { subqueries: [(Should, Boost(query=" +
                                      FuzzyTermQuery(title_foo, 1, true).debug_string() +
                                      ", boost=2)), (Should, TermQuery(" + f.term("content", "foo") + "))] }");
  // A phrase of a fuzzy field is not fuzzy.
  auto phrase = parser.parse_query("title:\"foo bar\"");
  ASSERT_TRUE(phrase.has_value());
  const auto* boost = (*phrase)->as<BoostQuery>();
  ASSERT_NE(boost, nullptr);
  // The field boost still applies to the phrase; just the fuzzy setting is ignored.
  EXPECT_NE(boost->query().as<PhraseQuery>(), nullptr);
  // Ranges take no field boost.
  auto range = parser.compute_logical_ast_lenient(*parse_query("title:[a TO b]"));
  // title still has its boost of 2 here, so a boosted leaf would show up as another alternative of
  // the variant.
  EXPECT_TRUE(std::holds_alternative<LogicalLiteral>(range.first.value));

  QueryParser prefix = f.parser;
  prefix.set_field_fuzzy(f.field("content"), true, 2, false);
  auto p = prefix.parse_query("content:foo");
  EXPECT_EQ((*p)->debug_string(),
            FuzzyTermQuery::new_prefix(Term::from_field_text(f.field("content"), "foo"), 2, false).debug_string());
}

// A field boost is taken as a written factor is: finite and 0 or more. A negative or
// infinite one would score one field's documents −∞ or +∞, and a union over the fields NaN.
TEST(QueryParser, FieldBoostsThatAreNotFiniteOrAreNegativeAreRefused) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // Minus infinity is reported as not finite and not as negative, so finiteness is tested before
  // the sign. The smallest negative value is refused as well, so there is no tolerance around
  // zero.
  const struct {
    float boost;
    const char* refusal;  // nullptr: taken
  } cases[] = {
      {3.0f, nullptr},
      {0.0f, nullptr},
      {std::numeric_limits<float>::max(), nullptr},
      {std::numeric_limits<float>::denorm_min(), nullptr},
      {kInf, "Boost factor inf is not a finite number"},
      {-kInf, "Boost factor -inf is not a finite number"},
      {std::numeric_limits<float>::quiet_NaN(), "Boost factor nan is not a finite number"},
      {-2.0f, "Boost factor -2 is negative"},
      {-std::numeric_limits<float>::denorm_min(), "Boost factor -1e-45 is negative"},
  };
  Fixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "boost " << c.boost);
    QueryParser parser = f.parser;
    // Setting 2 first gives a refused call something to leave in place. It also ensures that a
    // BoostQuery exists to inspect in the refused cases.
    ASSERT_TRUE(parser.set_field_boost(f.field("title"), 2.0f));
    auto set = parser.set_field_boost(f.field("title"), c.boost);
    auto q = parser.parse_query("title:foo");
    ASSERT_TRUE(q.has_value());
    const auto* boost = (*q)->as<BoostQuery>();
    // This holds for the accepted values because none of them is 1, which would produce no
    // wrapper. Keep 1 out of the table.
    ASSERT_NE(boost, nullptr);
    if (c.refusal == nullptr) {
      ASSERT_TRUE(set.has_value()) << set.error().to_string();
      // Comparing bit patterns shows that the factor arrives unchanged, down to the smallest
      // denormal and the sign of zero.
      EXPECT_EQ(std::bit_cast<uint32_t>(boost->boost()), std::bit_cast<uint32_t>(c.boost));
      continue;
    }
    ASSERT_FALSE(set.has_value());
    EXPECT_EQ(set.error().kind(), SevrikError::Kind::InvalidArgument);
    EXPECT_EQ(set.error().text(), c.refusal);
    // The field keeps the boost it had.
    EXPECT_EQ(boost->boost(), 2.0f);
  }
}

}  // namespace
}  // namespace sevrik
