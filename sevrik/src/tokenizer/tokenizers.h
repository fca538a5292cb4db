// The tokenizers: simple (runs of letters and digits), whitespace, raw (the whole text as
// one token), facet (every prefix of an encoded facet) and the stream over a
// pre-tokenized text.
//
// Every tokenizer but the raw one starts a stream with the default Token (position the
// largest value, so the first token gets position 0) and adds 1 to the position per token.
// Offsets are byte offsets into the text.
//
// Thread safety: one thread at a time per tokenizer and its stream.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/utf8.h"
#include "schema/token.h"
#include "tokenizer/char_class.h"

namespace sevrik {

namespace detail {
// ASCII letters and digits.
struct AsciiAlnumTable {
  bool is[128] = {};
  constexpr AsciiAlnumTable() {
    for (int c = '0'; c <= '9'; ++c) is[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) is[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) is[c] = true;
  }
};
inline constexpr AsciiAlnumTable kAsciiAlnum;
}  // namespace detail

// Tokens are maximal runs of alphanumeric characters (see char_class.h); everything else
// separates them. "don't" gives "don" and "t".
class SimpleTokenizer {
 public:
  class Stream {
   public:
    Stream(std::string_view text, Token& token) : text_(text), token_(&token) {}
    bool advance() {
      token_->text.clear();
      ++token_->position;  // wraps from the default to 0
      const size_t n = text_.size();
      size_t pos = pos_;
      // Skip separators.
      while (pos < n) {
        const auto c = static_cast<unsigned char>(text_[pos]);
        if (c < 0x80) {
          if (detail::kAsciiAlnum.is[c]) break;
          ++pos;
        } else {
          size_t next = pos;
          if (is_alphanumeric_non_ascii(decode_utf8(text_, next))) break;
          pos = next;
        }
      }
      if (pos >= n) {
        pos_ = n;
        return false;
      }
      const size_t start = pos;
      while (pos < n) {
        const auto c = static_cast<unsigned char>(text_[pos]);
        if (c < 0x80) {
          if (!detail::kAsciiAlnum.is[c]) break;
          ++pos;
        } else {
          size_t next = pos;
          if (!is_alphanumeric_non_ascii(decode_utf8(text_, next))) break;
          pos = next;
        }
      }
      pos_ = pos;
      token_->offset_from = start;
      token_->offset_to = pos;
      token_->text.assign(text_.data() + start, pos - start);
      return true;
    }
    Token& token() const { return *token_; }

   private:
    std::string_view text_;
    size_t pos_ = 0;
    Token* token_;
  };

  Stream token_stream(std::string_view text) {
    token_.reset();
    return Stream(text, token_);
  }

 private:
  Token token_;
};

// Tokens are maximal runs of bytes other than U+0009, U+000A, U+000C, U+000D and U+0020;
// case and punctuation are kept.
class WhitespaceTokenizer {
 public:
  class Stream {
   public:
    Stream(std::string_view text, Token& token) : text_(text), token_(&token) {}
    bool advance() {
      token_->text.clear();
      ++token_->position;
      const size_t n = text_.size();
      size_t pos = pos_;
      while (pos < n && is_separator(text_[pos])) ++pos;
      if (pos >= n) {
        pos_ = n;
        return false;
      }
      const size_t start = pos;
      while (pos < n && !is_separator(text_[pos])) ++pos;
      pos_ = pos;
      token_->offset_from = start;
      token_->offset_to = pos;
      token_->text.assign(text_.data() + start, pos - start);
      return true;
    }
    Token& token() const { return *token_; }

   private:
    static bool is_separator(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
    std::string_view text_;
    size_t pos_ = 0;
    Token* token_;
  };

  Stream token_stream(std::string_view text) {
    token_.reset();
    return Stream(text, token_);
  }

 private:
  Token token_;
};

// Exactly one token: the whole text (also when it is empty), at position 0.
class RawTokenizer {
 public:
  class Stream {
   public:
    explicit Stream(Token& token) : token_(&token) {}
    bool advance() {
      const bool had = has_token_;
      has_token_ = false;
      return had;
    }
    Token& token() const { return *token_; }

   private:
    Token* token_;
    bool has_token_ = true;
  };

  Stream token_stream(std::string_view text) {
    token_.offset_from = 0;
    token_.offset_to = text.size();
    token_.position = 0;
    token_.position_length = 1;
    token_.text.assign(text.data(), text.size());
    return Stream(token_);
  }

 private:
  Token token_;
};

// Over an encoded facet (segments joined by 0x00): the root, then every prefix. The path
// a/b/c gives "", "a", "a\0b", "a\0b\0c".
class FacetTokenizer {
 public:
  class Stream {
   public:
    Stream(std::string_view encoded, Token& token) : text_(encoded), token_(&token) {}
    bool advance() {
      switch (stage_) {
        case Stage::Root:
          stage_ = text_.empty() ? Stage::Done : Stage::UpTo;
          pos_ = 0;
          return true;
        case Stage::UpTo: {
          const size_t q = pos_ + 1 <= text_.size() ? text_.find('\0', pos_ + 1) : std::string_view::npos;
          if (q != std::string_view::npos) {
            token_->text.append(text_.data() + pos_, q - pos_);
            pos_ = q;
          } else {
            token_->text.append(text_.data() + pos_, text_.size() - pos_);
            stage_ = Stage::Done;
          }
          return true;
        }
        case Stage::Done: return false;
      }
      return false;
    }
    Token& token() const { return *token_; }

   private:
    enum class Stage : uint8_t { Root, UpTo, Done };
    std::string_view text_;
    Token* token_;
    Stage stage_ = Stage::Root;
    size_t pos_ = 0;
  };

  Stream token_stream(std::string_view encoded_facet) {
    token_.reset();
    return Stream(encoded_facet, token_);
  }

 private:
  Token token_;
};

// The stored tokens of a pre-tokenized text, unchanged.
class PreTokenizedStream {
 public:
  explicit PreTokenizedStream(PreTokenizedString text) : text_(std::move(text)) {}
  bool advance() {
    ++index_;
    return index_ < static_cast<int64_t>(text_.tokens.size());
  }
  // Before the first advance (a caller error) or past the end, a default token.
  Token& token() {
    if (index_ < 0 || index_ >= static_cast<int64_t>(text_.tokens.size())) return fallback_;
    return text_.tokens[static_cast<size_t>(index_)];
  }
  const Token& token() const { return const_cast<PreTokenizedStream*>(this)->token(); }

 private:
  PreTokenizedString text_;
  int64_t index_ = -1;
  Token fallback_;
};

}  // namespace sevrik
