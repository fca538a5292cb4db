/*
 * Runs text through the named analyzers and compares the tokens with their byte offsets and
 * positions. It covers the built-in chains, the facet and pre-tokenized streams, and the manager
 * that hands out analyzers by name and picks one per schema field. Analyzers are fetched from a
 * manager and asked for a stream, which is then drained into plain values, so that a whole result
 * can be compared at once.
 */
#include "tokenizer/tokenizer_manager.h"

#include <gtest/gtest.h>

#include <thread>

#include "schema/facet.h"
#include "tokenizer/filters.h"
#include "tokenizer/tokenizers.h"

namespace sevrik {
namespace {

// A copy of the token parts under test. from and to are byte offsets into the input, with to one
// past the end; position counts words.
struct Tok {
  std::string text;
  size_t from, to, position;
  bool operator==(const Tok&) const = default;
};

// Lets a failed comparison print tokens in readable form instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << "{" << t.text << " " << t.from << ".." << t.to << " @" << t.position << "}";
}

// Copies each token out inside the callback, so the results do not depend on the stream, which
// ends with this function.
std::vector<Tok> run(TextAnalyzer& analyzer, std::string_view text) {
  std::vector<Tok> out;
  auto stream = analyzer.token_stream(text);
  stream->process([&](const Token& t) { out.push_back({t.text, t.offset_from, t.offset_to, t.position}); });
  return out;
}

std::vector<std::string> texts(TextAnalyzer& analyzer, std::string_view text) {
  std::vector<std::string> out;
  for (const auto& t : run(analyzer, text)) out.push_back(t.text);
  return out;
}

TextAnalyzer get(const char* name) {
  auto a = TokenizerManager::create_default().get(name);
  EXPECT_TRUE(a) << name;
  return std::move(*a);
}

using S = std::vector<std::string>;

TEST(TokenizerTest, DefaultOffsetsAndPositions) {
  auto a = get("default");
  EXPECT_EQ(run(a, "Hello, World! 42"), (std::vector<Tok>{{"hello", 0, 5, 0}, {"world", 7, 12, 1}, {"42", 14, 16, 2}}));
  // A second stream on the same analyzer starts afresh.
  EXPECT_EQ(run(a, "again"), (std::vector<Tok>{{"again", 0, 5, 0}}));
  // Empty text gives no token here, whereas the raw analyzer below gives one empty token.
  EXPECT_EQ(run(a, ""), std::vector<Tok>{});
  EXPECT_EQ(texts(a, "don't"), (S{"don", "t"}));
  EXPECT_EQ(texts(a, "state-of-the-art"), (S{"state", "of", "the", "art"}));
}

TEST(TokenizerTest, LongTokensAreDroppedWithAPositionGap) {
  auto a = get("default");
  // One length on each side of the limit: 39 bytes is kept and 40 is dropped.
  const std::string w39(39, 'a'), w40(40, 'b');
  auto toks = run(a, "x " + w39 + " " + w40 + " y");
  ASSERT_EQ(toks.size(), 3u);
  EXPECT_EQ(toks[1].text, w39);
  EXPECT_EQ(toks[1].position, 1u);
  EXPECT_EQ(toks[2].text, "y");
  EXPECT_EQ(toks[2].position, 3u);  // the dropped word kept its position
  // The limit is measured before lower-casing, in bytes: 20 two-byte letters are 40 bytes.
  std::string e40;
  for (int i = 0; i < 20; ++i) e40 += "É";
  EXPECT_EQ(run(a, e40).size(), 0u);
}

TEST(TokenizerTest, UnicodeLetters) {
  auto a = get("default");
  // "É" takes two bytes in UTF-8, so the five letters end at offset 6.
  EXPECT_EQ(run(a, "ÉCOLE"), (std::vector<Tok>{{"école", 0, 6, 0}}));
  // Lower-casing can change the length: the two-byte "İ" becomes "i" and a combining dot, three
  // bytes in all.
  EXPECT_EQ(texts(a, "Straße ΣΟΦΊΑ İ"), (S{"straße", "σοφία", "i\xCC\x87"}));
  EXPECT_EQ(texts(a, "日本語 テスト"), (S{"日本語", "テスト"}));
  // Non-ASCII after a run of ASCII that was already lower-cased in place.
  EXPECT_EQ(texts(a, "ABCDEFGHIJKÉ QRSTUVWXYZ0123456789ABCDEF ÀBC"),
            (S{"abcdefghijké", "qrstuvwxyz0123456789abcdef", "àbc"}));
  // Numbers of every numeric category; punctuation and symbols separate.
  EXPECT_EQ(texts(a, "x²½ Ⅻ ٣ a—b €5"), (S{"x²½", "ⅻ", "٣", "a", "b", "5"}));
  // Invalid UTF-8 separates tokens instead of breaking the stream.
  EXPECT_EQ(texts(a, "ab\xFF" "cd"), (S{"ab", "cd"}));
}

TEST(TokenizerTest, Raw) {
  auto a = get("raw");
  EXPECT_EQ(run(a, ""), (std::vector<Tok>{{"", 0, 0, 0}}));
  EXPECT_EQ(run(a, "Foo Bar"), (std::vector<Tok>{{"Foo Bar", 0, 7, 0}}));
}

TEST(TokenizerTest, Whitespace) {
  auto a = get("whitespace");
  // Tab, newline, space, form feed and carriage return split; vertical tab and the no-break space
  // do not. The literal is cut before "C" because C is a hex digit and would be read as part of
  // the \xA0 escape.
  EXPECT_EQ(texts(a, "Hello,\tWorld!\nA\vB\xC2\xA0" "C  D\f\rE"), (S{"Hello,", "World!", "A\vB\xC2\xA0" "C", "D", "E"}));
  const auto toks = run(a, " ab  c");
  // Offsets count the blanks, positions do not: the double blank moves "c" to byte 5 but its
  // position is still 1.
  EXPECT_EQ(toks, (std::vector<Tok>{{"ab", 1, 3, 0}, {"c", 5, 6, 1}}));
}

TEST(TokenizerTest, EnglishStemmer) {
  auto a = get("en_stem");
  EXPECT_EQ(texts(a, "running jumps"), (S{"run", "jump"}));
  EXPECT_EQ(texts(a, "Generously CONNECTIONS"), (S{"generous", "connect"}));
  // A copy of the chain has its own stemmer and buffers.
  TextAnalyzer copy = a;
  auto s1 = a.token_stream("cats");
  auto s2 = copy.token_stream("dogs");
  ASSERT_TRUE(s1->advance());
  ASSERT_TRUE(s2->advance());
  // Both tokens are read only after both streams have moved, so a buffer shared by the two chains
  // would show "dog" here.
  EXPECT_EQ(s1->token().text, "cat");
  EXPECT_EQ(s2->token().text, "dog");
}

TEST(TokenizerTest, FacetPrefixes) {
  FacetTokenizer tokenizer;
  const Facet facet = *Facet::from_text("/a/b/c");
  auto stream = tokenizer.token_stream(facet.encoded());
  std::vector<std::string> out;
  while (stream.advance()) out.push_back(stream.token().text);
  // The stream starts with the root, an empty string, and adds one path step per token. Steps are
  // joined by a zero byte, which is why the expected strings are given with their lengths.
  EXPECT_EQ(out, (S{"", "a", std::string("a\0b", 3), std::string("a\0b\0c", 5)}));
  // The root facet has an empty encoding and still yields its one token.
  auto root = tokenizer.token_stream("");
  ASSERT_TRUE(root.advance());
  EXPECT_EQ(root.token().text, "");
  EXPECT_FALSE(root.advance());
}

TEST(TokenizerTest, PreTokenizedStream) {
  // The second token's position jumps to 5, which shows that the stream passes stored positions on
  // and does not count for itself.
  PreTokenizedString pre{"a b", {Token{0, 1, 0, "a", 1}, Token{2, 3, 5, "b", 2}}};
  PreTokenizedStream stream(pre);
  // The statement runs in a child process, so the stream in this process has still not moved
  // afterwards. The message is a pattern, hence the escaped dots and brackets.
  EXPECT_DEATH((void)stream.token(), "TokenStream not initialized\\. You should call advance\\(\\) at least once\\.");
  ASSERT_TRUE(stream.advance());
  EXPECT_EQ(stream.token(), pre.tokens[0]);
  ASSERT_TRUE(stream.advance());
  EXPECT_EQ(stream.token().position, 5u);
  EXPECT_FALSE(stream.advance());
}

TEST(TokenizerManagerTest, RegisterAndShare) {
  TokenizerManager manager = TokenizerManager::create_default();
  // A copied manager works on the same set of analyzers: what is registered through the copy is
  // seen through the original below.
  TokenizerManager shared = manager;
  // Names are matched with their case, so "Default" does not find "default".
  EXPECT_FALSE(manager.get("Default"));
  EXPECT_FALSE(manager.get("nope"));
  shared.register_analyzer("default", make_raw_analyzer());
  auto replaced = manager.get("default");
  ASSERT_TRUE(replaced);
  EXPECT_EQ(texts(*replaced, "A b"), (S{"A b"}));

  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // i is captured by value because the loop changes it while the threads run. Thread 0 keeps
    // replacing five names while all four look up "en_stem".
    threads.emplace_back([&manager, i] {
      for (int j = 0; j < 200; ++j) {
        if (i == 0) manager.register_analyzer("t" + std::to_string(j % 5), make_whitespace_analyzer());
        auto a = manager.get("en_stem");
        ASSERT_TRUE(a);
        ASSERT_EQ(texts(*a, "jumping"), (S{"jump"}));
      }
    });
  }
  // The threads hold a reference to manager, so they must end before it goes out of scope.
  for (auto& t : threads) t.join();
}

TEST(TokenizerManagerTest, AnalyzersForSchema) {
  SchemaBuilder b;
  ASSERT_TRUE(b.add_text_field("title", TOKENIZED_TEXT | STORED_FLAG));
  ASSERT_TRUE(b.add_text_field("path", RAW_STRING | STORED_FLAG));
  ASSERT_TRUE(b.add_field(FieldEntry("n", FieldType::u64({}))));
  const Schema schema = std::move(b).build();
  auto analyzers = analyzers_for_schema(schema, TokenizerManager::create_default());
  ASSERT_TRUE(analyzers);
  // The numeric field has a slot as well, so the list can be indexed by field number. Slots follow
  // the field names and not the order of adding: "n" is 0, "path" 1 and "title" 2.
  ASSERT_EQ(analyzers->size(), 3u);
  EXPECT_EQ(texts((*analyzers)[1], "docs/A.md"), (S{"docs/A.md"}));
  EXPECT_EQ(texts((*analyzers)[2], "A b"), (S{"a", "b"}));

  TextOptions odd = TOKENIZED_TEXT;
  odd.indexing->tokenizer = "missing";
  SchemaBuilder b2;
  ASSERT_TRUE(b2.add_text_field("body", odd));
  auto err = analyzers_for_schema(std::move(b2).build(), TokenizerManager::create_default());
  ASSERT_FALSE(err);
  // An unknown tokenizer fails the whole call, and the message names the field, not the missing
  // tokenizer.
  EXPECT_EQ(err.error().to_string(), "Schema error: 'Error getting tokenizer for field: body'");
}

}  // namespace
}  // namespace sevrik
