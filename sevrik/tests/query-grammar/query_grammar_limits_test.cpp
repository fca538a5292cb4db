// The grammar against hostile texts: deep nesting, long texts, and random or mutated texts
// replayed through the same checks as the fuzz target.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "common/debug_format.h"
#include "grammar_input_check.h"
#include "query-grammar/query_grammar.h"

namespace sevrik {
namespace {

std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

std::string nested(size_t depth, std::string_view open, std::string_view inner, std::string_view close) {
  return repeat(open, depth) + std::string(inner) + repeat(close, depth);
}

TEST(QueryGrammarLimits, TenThousandNestedParenthesesAreASyntaxError) {
  EXPECT_FALSE(parse_query(nested(10000, "(", "a", ")")).has_value());
  EXPECT_FALSE(parse_query(repeat("(", 10000)).has_value());
  EXPECT_FALSE(parse_query(nested(10000, "NOT ", "a", "")).has_value());
  EXPECT_FALSE(parse_query(nested(5000, "(NOT ", "a", ")")).has_value());
  EXPECT_FALSE(parse_query(nested(10000, "-(a ", "b", ")")).has_value());
}

TEST(QueryGrammarLimits, NestingIsAllowedUpToTheLimit) {
  auto deepest = parse_query(nested(kMaxQueryNesting, "(", "a", ")^2"));
  ASSERT_TRUE(deepest.has_value());
  size_t boosts = 0;
  for (const UserInputAst* node = &*deepest; const auto* boost = std::get_if<UserInputAst::Boost>(&node->value);
       node = &*boost->node) {
    ++boosts;
  }
  EXPECT_EQ(boosts, kMaxQueryNesting);
  EXPECT_FALSE(parse_query(nested(kMaxQueryNesting + 1, "(", "a", ")")).has_value());

  EXPECT_TRUE(parse_query(nested(kMaxQueryNesting, "NOT ", "a", "")).has_value());
  EXPECT_FALSE(parse_query(nested(kMaxQueryNesting + 1, "NOT ", "a", "")).has_value());
  EXPECT_TRUE(parse_query(nested(kMaxQueryNesting / 2, "(NOT ", "a", ")")).has_value());
  EXPECT_FALSE(parse_query(nested(kMaxQueryNesting / 2, "(NOT ", "(a)", ")")).has_value());

  // Nesting is counted, not the number of groups side by side.
  EXPECT_TRUE(parse_query(repeat("(a) ", 10000)).has_value());
  EXPECT_TRUE(parse_query(repeat("NOT a ", 10000)).has_value());
}

TEST(QueryGrammarLimits, EveryLevelOfNestingIsReadOnce) {
  // Reading a leaf twice per level would double the work at every level: 2^200 here.
  auto tree = parse_query(nested(200, "(", "a", ")"));
  ASSERT_TRUE(tree.has_value());
  EXPECT_EQ(debug_string(*tree), "a");

  tree = parse_query(nested(200, "(x ", "a", ")"));
  ASSERT_TRUE(tree.has_value());
  std::string expected = "a";
  for (int i = 0; i < 200; ++i) expected = "Clause [(-, x), (-, " + expected + ")]";
  // The top level's single-child inner clauses are lifted; here there are two children.
  EXPECT_EQ(debug_string(*tree), expected);

  EXPECT_FALSE(parse_query(nested(200, "(", "a", ")") + ")").has_value());
  EXPECT_FALSE(parse_query(nested(200, "(", "a", "") + repeat(")", 199)).has_value());
  EXPECT_FALSE(parse_query(nested(200, "title:(a) (", "\"b", ")")).has_value());
}

TEST(QueryGrammarLimits, LongFlatTextsRead) {
  constexpr size_t kWords = 5000;
  for (const char* separator : {" ", "\t", "\n", " OR ", " AND "}) {
    auto tree = parse_query(repeat(std::string("w") + separator, kWords - 1) + "w");
    ASSERT_TRUE(tree.has_value()) << debug_quote(separator);
    ASSERT_TRUE(tree->is_clause());
    EXPECT_EQ(std::get<UserInputAst::Clause>(tree->value).children.size(), kWords) << debug_quote(separator);
  }
  // Words separated by tabs could each start one long field name (a name may hold tabs); the
  // name is looked for once, not once per word.
  constexpr size_t kTabbed = 10000;
  auto tabbed = parse_query(repeat("w\t", kTabbed) + "x");
  ASSERT_TRUE(tabbed.has_value());
  EXPECT_EQ(std::get<UserInputAst::Clause>(tabbed->value).children.size(), kTabbed + 1);
  EXPECT_FALSE(parse_query(repeat("w\t", kTabbed) + ":").has_value());
  EXPECT_FALSE(parse_query(repeat("w\\\t", kTabbed) + "(").has_value());
  auto one_field = parse_query(repeat("w\t", kTabbed) + "x:y");
  ASSERT_TRUE(one_field.has_value());
  EXPECT_EQ(std::get<UserInputLiteral>(std::get<UserInputLeaf>(one_field->value).value).field_name,
            repeat("w\t", kTabbed) + "x");
  EXPECT_FALSE(parse_query(repeat("'", 100001)).has_value());
  EXPECT_TRUE(parse_query("\"" + repeat("a ", kWords) + "\"").has_value());
}

// Pieces random texts are made of: the language's tokens, blanks, other white space and a few
// ordinary characters.
constexpr const char* kPieces[] = {
    "a", "b", "title", "é", "5", "-5", "1.5", ":", " ", "  ", "\t", "\n", "\r", "(", ")", "\"", "'", "\\", "*",
    "~", "~2", "^", "^2", ".", "-", "+", "AND ", "OR ", "NOT ", "NOT", "IN", " IN [", "[", "]", "{", "}", " TO ",
    "TO", ">=", "<=", "<", ">", "!", "`", "\u00A0", "\u3000", "\u200B", "x:", "\\:", "\\ ", "\xff",
};

std::string random_text(std::mt19937_64& rng) {
  std::string text;
  const size_t pieces = rng() % 24;
  for (size_t i = 0; i < pieces; ++i) text += kPieces[rng() % std::size(kPieces)];
  return text;
}

// Texts that read, to start the mutations from.
constexpr const char* kSeeds[] = {
    "a b",
    "a AND b OR c",
    "title:\"a b\"~2 -c",
    "(a b)^2 NOT c",
    "title:(a -c) price:[1 TO 10}",
    "price:>=-5 id: IN [a b -1]",
    "\\*name\\::x title:* 'it\\'s'*",
    "+a OR -(b AND NOT c^1.5)",
    "d:[2024-01-01T00:00:00Z TO *} x:<=*",
};

std::string mutate(std::string text, std::mt19937_64& rng) {
  const size_t edits = 1 + rng() % 4;
  for (size_t i = 0; i < edits; ++i) {
    const size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
    switch (rng() % 5) {
      case 0: text.insert(at, kPieces[rng() % std::size(kPieces)]); break;
      case 1:
        if (at < text.size()) text.erase(at, 1 + rng() % 3);
        break;
      case 2:
        if (at < text.size()) text[at] = static_cast<char>(rng());
        break;
      case 3: {  // duplicate a stretch
        const size_t from = text.empty() ? 0 : rng() % text.size();
        text.insert(at, text.substr(from, 1 + rng() % 8));
        break;
      }
      default:  // wrap in parentheses
        text = "(" + text + ")";
        break;
    }
  }
  return text;
}

// The corpus file holds one text per line, written with the escapes \\ \n \r \t and \xHH (for
// every other byte below 0x20 or from 0x7f); lines starting with "#" are comments.
std::vector<std::string> read_corpus(const std::string& path) {
  std::vector<std::string> texts;
  std::ifstream in(path, std::ios::binary);
  auto hex = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("#")) continue;
    std::string text;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] != '\\' || i + 1 == line.size()) {
        text.push_back(line[i]);
        continue;
      }
      switch (line[++i]) {
        case 'n': text.push_back('\n'); break;
        case 'r': text.push_back('\r'); break;
        case 't': text.push_back('\t'); break;
        case 'x':
          if (i + 2 < line.size()) {
            text.push_back(static_cast<char>(hex(line[i + 1]) * 16 + hex(line[i + 2])));
            i += 2;
          }
          break;
        default: text.push_back(line[i]); break;
      }
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

// Texts the fuzz target found interesting (new paths through the grammar), replayed in every
// build, the sanitizers' included.
TEST(QueryGrammarLimits, FuzzCorpusPassesTheChecks) {
  const std::vector<std::string> texts = read_corpus(SEVRIK_QUERY_GRAMMAR_CORPUS);
  ASSERT_GT(texts.size(), 100u) << SEVRIK_QUERY_GRAMMAR_CORPUS;
  for (const std::string& text : texts) {
    EXPECT_EQ(testing::check_query_text(text), std::nullopt) << "text: " << debug_quote(text);
  }
}

TEST(QueryGrammarLimits, SeedsPassTheChecks) {
  for (const char* seed : kSeeds) {
    ASSERT_TRUE(parse_query(seed).has_value()) << seed;
    EXPECT_EQ(testing::check_query_text(seed), std::nullopt);
  }
}

TEST(QueryGrammarLimits, RandomTextsPassTheChecks) {
  std::mt19937_64 rng(20261216);
  size_t read = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::string text = random_text(rng);
    auto problem = testing::check_query_text(text);
    ASSERT_EQ(problem, std::nullopt) << "text: " << debug_quote(text);
    read += parse_query(text).has_value() ? 1 : 0;
  }
  // The generator must reach texts that read, or the tree checks would test nothing.
  EXPECT_GT(read, 100u);
}

TEST(QueryGrammarLimits, MutatedTextsPassTheChecks) {
  std::mt19937_64 rng(7);
  size_t read = 0;
  for (int i = 0; i < 10000; ++i) {
    const std::string text = mutate(kSeeds[rng() % std::size(kSeeds)], rng);
    auto problem = testing::check_query_text(text);
    ASSERT_EQ(problem, std::nullopt) << "text: " << debug_quote(text);
    read += parse_query(text).has_value() ? 1 : 0;
  }
  EXPECT_GT(read, 250u);
}

}  // namespace
}  // namespace sevrik
