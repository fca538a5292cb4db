// The query language: texts and the trees they read to, texts that do not read, and where
// words and clauses end.
#include <gtest/gtest.h>

#include "common/debug_format.h"
#include "query-grammar/query_grammar.h"

namespace sevrik {
namespace {

// The tree's debug form, or "syntax error".
std::string read(std::string_view text) {
  auto tree = parse_query(text);
  return tree ? debug_string(*tree) : "syntax error";
}

struct Case {
  const char* text;
  const char* tree;
};

void expect_reads(std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(read(c.text), c.tree) << "text: " << debug_quote(c.text);
}

TEST(QueryGrammar, WorkedExamples) {
  expect_reads({
      {"", "Clause []"},
      {" \t\r\n ", "Clause []"},
      {"a", "a"},
      {"title:a", "title:a"},
      {"\"a b\"~2", "\"a b\"~2"},
      {"'a b'*", "'a b'*"},
      {"a*", "a*"},
      {"a NOT b", "Clause [(-, a), (MustNot, b)]"},
      {"NOT a", "Clause [(MustNot, a)]"},
      {"(a b)^2", "Boost (Clause [(-, a), (-, b)], 2)"},
      {"a^1", "a"},
      {"title:(a -c)", "Clause [(-, title:a), (MustNot, title:c)]"},
      {"*", "*"},
      {"title:*", "Exists (title)"},
      {"price:[1 TO 10}", "Range (price, Inclusive \"1\", Exclusive \"10\")"},
      {"price:>=-5", "Range (price, Inclusive \"-5\", Unbounded)"},
      {"price:[* TO 3]", "Range (price, Unbounded, Inclusive \"3\")"},
      {"id: IN [a b -1]", "Set (id, [\"a\", \"b\", \"-1\"])"},
      {"\\*name\\::x", "\\*name\\::x"},
      {"price:-5", "price:-5"},
  });
  // The literal behind "a*" is the bare word "a*", not a prefix.
  auto tree = parse_query("a*");
  ASSERT_TRUE(tree.has_value());
  EXPECT_EQ(std::get<UserInputLiteral>(std::get<UserInputLeaf>(tree->value).value),
            (UserInputLiteral{std::nullopt, "a*", QuoteStyle::Bare, 0, false}));
  tree = parse_query("\\*name\\::x");
  ASSERT_TRUE(tree.has_value());
  EXPECT_EQ(std::get<UserInputLiteral>(std::get<UserInputLeaf>(tree->value).value).field_name, "*name:");
}

TEST(QueryGrammar, OperatorsAndSigns) {
  expect_reads({
      {"a b", "Clause [(-, a), (-, b)]"},
      {"a AND b", "Clause [(Must, a), (Must, b)]"},
      {"a OR b", "Clause [(Should, a), (Should, b)]"},
      {"a and b", "Clause [(-, a), (-, and), (-, b)]"},
      {"a AND b OR c", "Clause [(Should, Clause [(Must, a), (Must, b)]), (Should, c)]"},
      {"a AND  b", "Clause [(Must, a), (Must, b)]"},
      {"a OR -b", "Clause [(Should, a), (Should, Clause [(MustNot, b)])]"},
      {"+a OR b", "Clause [(Must, a), (Should, b)]"},
      {"+a", "a"},
      {"-a", "Clause [(MustNot, a)]"},
      {"+a -b c", "Clause [(Must, a), (MustNot, b), (-, c)]"},
      {"-NOT a", "Clause [(MustNot, Clause [(MustNot, a)])]"},
      {"NOT a b", "Clause [(MustNot, a), (-, b)]"},
      {"NOT NOT a", "Clause [(MustNot, Clause [(MustNot, a)])]"},
      {"a AND NOT b", "Clause [(Must, a), (Must, Clause [(MustNot, b)])]"},
      {"NOTE", "NOTE"},
      {"ANDa ORb INx", "Clause [(-, ANDa), (-, ORb), (-, INx)]"},
      {"-5", "Clause [(MustNot, 5)]"},
      {"--5", "Clause [(MustNot, -5)]"},
      {"-*", "Clause [(MustNot, *)]"},
      {"+*", "*"},
      // After the first leaf, leaves need no blank between them.
      {"a b(c)\"d\"", "Clause [(-, a), (-, b), (-, c), (-, \"d\")]"},
      {" ( a ) ", "a"},
      {"(-a)", "Clause [(MustNot, a)]"},
      {"(a (b c))", "Clause [(-, a), (-, Clause [(-, b), (-, c)])]"},
  });
}

TEST(QueryGrammar, LiteralsAndSuffixes) {
  expect_reads({
      {"'a \"b\"'", "'a \"b\"'"},
      {"\"a 'b'\"", "\"a 'b'\""},
      {"'it\\'s'", "'it\\'s'"},
      {"\"a\\\\b\\x\"", "\"a\\\\bx\""},
      {"\"\"", "\"\""},
      {"\"a\"*", "\"a\"*"},
      {"\"a\"~0", "\"a\""},
      {"\"a\"~4294967295", "\"a\"~4294967295"},
      {"\"a\"~007", "\"a\"~7"},
      {"-5*", "Clause [(MustNot, 5*)]"},
      {"x:-5*", "x:-5*"},
      {"x:-5.25~3", "x:-5.25~3"},
      {"a~b!c'd", "a~b!c'd"},
      {"a\\b", "a\\b"},
      {"a-b`c", "a-b`c"},
      {"'x", "'x"},
      {"'a b", "Clause [(-, 'a), (-, b)]"},  // an apostrophe may start a bare word
      {"\"a b\"^1.5", "Boost (\"a b\", 1.5)"},
      {"a^0", "Boost (a, 0)"},
      {"a^1.0", "a"},
      {"a^1.0000000000000002", "a"},
      {"a^1.0000000000000004", "Boost (a, 1.0000000000000004)"},
      {"a^02.50", "Boost (a, 2.5)"},
      {"title:\"a b\"~2^3", "Boost (title:\"a b\"~2, 3)"},
      {"é:ü", "é:ü"},
  });
}

TEST(QueryGrammar, FieldPrefixesAndGroups) {
  expect_reads({
      {"a\tb:c", "a\tb:c"},
      {"a\tb", "Clause [(-, a), (-, b)]"},
      {"a\\ b:c", "a\\ b:c"},
      {"a\\b:c", "a\\\\b:c"},
      {"a\\\\:c", "a\\\\:c"},
      {"a\\:b:c", "a\\:b:c"},
      {"\\-x:y", "syntax error"},
      {"x-y:z", "x-y:z"},
      {"http://x", "http://x"},
      {"title:()", "Clause []"},
      {"title:( )", "Clause []"},
      {"title: (a)", "Clause [(-, title:a)]"},
      {"title:( +a  -'b c' \"d\"~1 )", "syntax error"},
      {"title:( +a  -'b c' \"d\"~1)", "Clause [(Must, title:a), (MustNot, title:'b c'), (-, title:\"d\"~1)]"},
      {"a title:(b c) d", "Clause [(-, a), (-, Clause [(-, title:b), (-, title:c)]), (-, d)]"},
      {"NOT:a", "NOT:a"},
      {"title: *", "Exists (title)"},
  });
  auto tree = parse_query("a\\\\:c");
  ASSERT_TRUE(tree.has_value());
  EXPECT_EQ(std::get<UserInputLiteral>(std::get<UserInputLeaf>(tree->value).value).field_name, "a\\");
}

TEST(QueryGrammar, RangesSetsAndExistence) {
  expect_reads({
      {"price:>5", "Range (price, Exclusive \"5\", Unbounded)"},
      {"price:<5", "Range (price, Unbounded, Exclusive \"5\")"},
      {"price:<=5", "Range (price, Unbounded, Inclusive \"5\")"},
      {"price: >=  5", "Range (price, Inclusive \"5\", Unbounded)"},
      {"price:>=*", "Range (price, Inclusive \"*\", Unbounded)"},
      {"price:[* TO *]", "Range (price, Unbounded, Unbounded)"},
      {"price:{1 TO 2]", "Range (price, Exclusive \"1\", Inclusive \"2\")"},
      {"price:[ -1.5  TO\t2 ]", "Range (price, Inclusive \"-1.5\", Inclusive \"2\")"},
      {"price:[** TO 2]", "Range (price, Inclusive \"**\", Inclusive \"2\")"},
      {"d:[2024-01-01T00:00:00Z TO *}", "Range (d, Inclusive \"2024-01-01T00:00:00Z\", Unbounded)"},
      {"[a TO b]", "Range (-, Inclusive \"a\", Inclusive \"b\")"},
      {">a", "Range (-, Exclusive \"a\", Unbounded)"},
      {"x:>`a", "x:>`a"},  // not a range value, so a bare word
      {"x:>a`b", "Range (x, Exclusive \"a`b\", Unbounded)"},
      {"id:IN []", "Set (id, [])"},
      {"id:IN [ 'a b' \"c\" d ]", "syntax error"},
      {"id:IN [ 'a b' \"c\" d]", "Set (id, [\"a b\", \"c\", \"d\"])"},
      {"IN [a]", "Set (-, [\"a\"])"},
      {"id: IN [a] x", "Clause [(-, Set (id, [\"a\"])), (-, x)]"},
      {"a:* b", "Clause [(-, Exists (a)), (-, b)]"},
  });
}

TEST(QueryGrammar, TextsThatDoNotRead) {
  const char* const texts[] = {
      // unbalanced parentheses and quotes
      "(a b", "a b)", "\"a b", "()", "\"a\\\"",
      // keywords standing as a term or operand
      "AND", "OR", "NOT", "IN", "a AND", "OR a", "a OR OR b", "NOT(a)", "NOT -a", "a AND (b", "a IN",
      // operators followed by a tab, carriage return or line feed instead of a space
      "a AND\tb", "a OR\rb", "a AND\nb",
      // a sign away from its leaf; a sign before an existence test without a field
      "a - b", "a + b", "- a", "- *", "+ *", "a - *",
      // a blank before the closing parenthesis of a group or bracket of a set
      "title:(a )", "id: IN [a ]",
      // a blank between a field prefix and a bracket range or a term
      "price: [1 TO 2]", "title: a",
      // suffixes without their digits
      "a^", "a^b", "\"a\"~", "\"a\"~b", "a^2.", "a^.5", "\"a\"~4294967296", "\"a\"~99999999999999999999",
      // an asterisk followed by a word, an existence test followed by one
      "*abc", "title:*abc",
      // other unreadable texts
      "a:", ":a", "-", "+", "^2", "[1 TO]", "[1 TO 2", "x:[1 to 2]", "x:[1TO 2]", "x:[-5x TO 2]", "a::b",
      "id:IN[a]", "id:IN [a", "title:(a", "title:((a))", "NOT\u00A0a", "\u00A0",
  };
  for (const char* text : texts) EXPECT_EQ(read(text), "syntax error") << "text: " << debug_quote(text);
}

// Boosts are 32-bit floats in every query: a boost number none can hold is not one, and the
// text fails like any other unreadable text.
TEST(QueryGrammar, BoostNumbersAreFinite32BitFloats) {
  const std::string nines(400, '9');
  const std::string zeros(400, '0');
  const struct {
    std::string text;
    std::string tree;
  } cases[] = {
      {"a^" + nines, "syntax error"},                                   // infinite as a double
      {"a^1" + std::string(39, '0'), "syntax error"},                   // 1e39: finite, not as a float
      {"a^" + nines + "." + nines, "syntax error"},
      {"(a b)^" + nines, "syntax error"},
      {"a^340282346638528859811704183484516925440", "Boost (a, 3.4028234663852886e+38)"},  // the largest float
      {"a^0." + zeros + "1", "Boost (a, 0)"},  // below the smallest double: 0
      {"a^0" + zeros + "2", "Boost (a, 2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.text), c.tree) << "text: " << debug_quote(c.text);
}

TEST(QueryGrammar, BlanksSeparateClausesAndOtherWhiteSpaceEndsWords) {
  for (const char* blank : {" ", "\t", "\r", "\n", " \t\r\n"}) {
    EXPECT_EQ(read(std::string("a") + blank + "b"), "Clause [(-, a), (-, b)]") << debug_quote(blank);
  }
  // Unicode white space that is not a blank ends the word, and nothing can read it.
  for (const char* space : {"\u00A0", "\u0085", "\u1680", "\u2000", "\u200A", "\u2028", "\u2029", "\u202F",
                            "\u205F", "\u3000", "\v", "\f"}) {
    EXPECT_EQ(read(std::string("a") + space + "b"), "syntax error") << debug_quote(space);
    EXPECT_EQ(read(std::string("x:a") + space), "syntax error") << debug_quote(space);
    EXPECT_EQ(read(std::string("\"a") + space + "b\""), std::string("\"a") + space + "b\"") << debug_quote(space);
  }
  // Characters that only look like space are part of the word.
  EXPECT_EQ(read("a\u200Bb"), "a\u200Bb");
  EXPECT_EQ(read("a\u180Eb"), "a\u180Eb");
  // A field name may hold white space other than the space character.
  EXPECT_EQ(read("a\u00A0b:c"), "a\u00A0b:c");
}

TEST(QueryGrammar, TextThatIsNotUtf8DoesNotRead) {
  EXPECT_EQ(read("a \xff"), "syntax error");
  EXPECT_EQ(read("\"\xc3\""), "syntax error");
  EXPECT_EQ(read(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

}  // namespace
}  // namespace sevrik
