// The default chain against a plain reference written from its definition: tokens are
// maximal runs of alphanumeric characters (decoded one at a time), tokens of 40 bytes or
// more are dropped with their position, and what is left is lower-cased per character.
// The chain's stream works on 64-byte windows of bit masks and lower-cases 16 bytes at
// once; the texts here put tokens, multi-byte characters and broken UTF-8 across every
// window and block edge, and real Markdown shows the two agree on ordinary text. The
// en_stem chain, which keeps recent stems in a cache, must give what the stemmer itself
// gives for every token.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <libstemmer.h>

#include "common/utf8.h"
#include "tokenizer/char_class.h"
#include "tokenizer/tokenizer_manager.h"

namespace sevrik {
namespace {

struct Tok {
  std::string text;
  size_t from, to, position;
  bool operator==(const Tok&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << "{" << t.text << " " << t.from << ".." << t.to << " @" << t.position << "}";
}

bool alnum_at(std::string_view text, size_t pos, size_t& next) {
  next = pos;
  const char32_t cp = decode_utf8(text, next);
  if (cp < 0x80) return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  return is_alphanumeric_non_ascii(cp);
}

std::vector<Tok> reference(std::string_view text) {
  std::vector<Tok> out;
  size_t pos = 0;
  size_t position = 0;
  while (pos < text.size()) {
    size_t next;
    if (!alnum_at(text, pos, next)) {
      pos = next;
      continue;
    }
    const size_t start = pos;
    while (pos < text.size() && alnum_at(text, pos, next)) pos = next;
    const std::string_view raw = text.substr(start, pos - start);
    if (raw.size() < kDefaultMaxTokenLen) {
      std::string lower;
      for (size_t i = 0; i < raw.size();) append_lowercase(decode_utf8(raw, i), lower);
      out.push_back({lower, start, pos, position});
    }
    ++position;
  }
  return out;
}

std::vector<Tok> chain(std::string_view text) {
  TextAnalyzer analyzer = make_default_analyzer();
  std::vector<Tok> out;
  auto stream = analyzer.token_stream(text);
  while (stream->advance()) {
    const Token& t = stream->token();
    out.push_back({t.text, t.offset_from, t.offset_to, t.position});
  }
  return out;
}

// Compares the first differing token, so that a failure prints one line, not thousands.
void expect_same(std::string_view text, const std::string& what) {
  const std::vector<Tok> want = reference(text);
  const std::vector<Tok> got = chain(text);
  const size_t common = std::min(want.size(), got.size());
  for (size_t i = 0; i < common; ++i) {
    ASSERT_EQ(got[i], want[i]) << what << ": token " << i;
  }
  ASSERT_EQ(got.size(), want.size()) << what;
}

TEST(DefaultChainReferenceTest, RandomTextsAcrossWindowEdges) {
  // Pieces that matter at an edge: ASCII of both cases, separators, multi-byte letters
  // (2, 3 and 4 bytes), multi-byte non-letters, a letter whose lower case grows (U+0130),
  // and broken UTF-8 (a lone continuation byte, a truncated sequence, an invalid lead).
  const std::vector<std::string> pieces = {
      "a", "Z", "q", "M", "7", " ", ".", "\n", "-", "_", "\xC3\xA9", "\xC3\x89", "\xE6\x97\xA5",
      "\xF0\x9D\x90\x80", "\xE2\x80\x94", "\xC2\xA0", "\xC4\xB0", "\x80", "\xE6\x97", "\xFF",
      "Ab", "xyzXYZ0123456789"};
  std::mt19937 rng(20261216);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const size_t target = rng() % 200;
    // Long runs of one class now and then, so that tokens span whole windows.
    const bool runs = rng() % 4 == 0;
    while (text.size() < target) {
      const std::string& p = pieces[rng() % pieces.size()];
      const size_t repeat = runs ? 1 + rng() % 70 : 1;
      for (size_t r = 0; r < repeat; ++r) text += p;
    }
    expect_same(text, "round " + std::to_string(round));
    if (HasFatalFailure()) return;
  }
}

TEST(DefaultChainReferenceTest, TokensEndingAtEveryOffsetOfTheText) {
  for (size_t len = 0; len <= 130; ++len) {
    const std::string word(len, 'W');
    expect_same(word, "one word of " + std::to_string(len));
    expect_same(" " + word + "\xC3\xA9", "padded word of " + std::to_string(len));
    expect_same(std::string(len, ' ') + "Ok", "word after " + std::to_string(len) + " blanks");
    if (HasFatalFailure()) return;
  }
}

std::string real_markdown() {
  std::string text;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/doc", ec);
       !ec && it != std::filesystem::recursive_directory_iterator() && text.size() < (4u << 20); it.increment(ec)) {
    if (it->is_regular_file(ec) && it->path().extension() == ".md") {
      std::ifstream in(it->path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      text += ss.str() + "\n";
    }
  }
  return text;
}

TEST(DefaultChainReferenceTest, RealMarkdown) {
  const std::string text = real_markdown();
  if (text.empty()) GTEST_SKIP() << "no Markdown under /usr/share/doc";
  expect_same(text, "the Markdown of /usr/share/doc");
}

TEST(DefaultChainReferenceTest, EnStemGivesTheStemmersOwnAnswers) {
  std::string text = real_markdown();
  // Words longer than the cache keeps, and words that collide in it, next to short ones.
  for (int i = 0; i < 20000; ++i) {
    text += " nationalizations" + std::to_string(i % 97) + " internationalizationalisms running" +
            std::string(static_cast<size_t>(i % 40), 'e') + "s";
  }
  std::unique_ptr<sb_stemmer, void (*)(sb_stemmer*)> stemmer(sb_stemmer_new("english", "UTF_8"), sb_stemmer_delete);
  ASSERT_TRUE(stemmer);
  std::vector<Tok> want = reference(text);
  for (Tok& t : want) {
    const sb_symbol* out =
        sb_stemmer_stem(stemmer.get(), reinterpret_cast<const sb_symbol*>(t.text.data()), static_cast<int>(t.text.size()));
    ASSERT_NE(out, nullptr);
    t.text.assign(reinterpret_cast<const char*>(out), static_cast<size_t>(sb_stemmer_length(stemmer.get())));
  }
  TextAnalyzer analyzer = make_en_stem_analyzer();
  auto stream = analyzer.token_stream(text);
  size_t i = 0;
  while (stream->advance()) {
    const Token& t = stream->token();
    ASSERT_LT(i, want.size());
    ASSERT_EQ((Tok{t.text, t.offset_from, t.offset_to, t.position}), want[i]) << "token " << i;
    ++i;
  }
  EXPECT_EQ(i, want.size());
}

}  // namespace
}  // namespace sevrik
