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
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/panic.h"
#include "common/utf8.h"
#include "schema/token.h"
#include "tokenizer/char_class.h"

namespace sevrik {

namespace detail {
// Byte classes for the simple tokenizer: ASCII separators, ASCII letters and digits, and
// bytes of multi-byte UTF-8 sequences (classified by code point).
enum : uint8_t { kSep = 0, kAlnum = 1, kNonAscii = 2 };
struct ByteClassTable {
  uint8_t cls[256] = {};
  constexpr ByteClassTable() {
    for (int c = '0'; c <= '9'; ++c) cls[c] = kAlnum;
    for (int c = 'a'; c <= 'z'; ++c) cls[c] = kAlnum;
    for (int c = 'A'; c <= 'Z'; ++c) cls[c] = kAlnum;
    for (int c = 0x80; c < 256; ++c) cls[c] = kNonAscii;
  }
};
inline constexpr ByteClassTable kByteClass;

#if defined(__SSE2__)
// Classifies 16 bytes at once: bit i of `alnum` is set when byte i is an ASCII letter or
// digit, bit i of `high` when it belongs to a multi-byte UTF-8 sequence.
inline void classify16(const unsigned char* p, uint32_t& alnum, uint32_t& high) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));  // 'A'..'Z' -> 'a'..'z'
  const __m128i letter =
      _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(folded, _mm_set1_epi8('z' + 1)));
  const __m128i digit =
      _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
  alnum = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(letter, digit)));
  high = static_cast<uint32_t>(_mm_movemask_epi8(v));
}
#endif

// Copies the token bytes data[0, len) into a token text, reusing its allocation. When at
// least 16 bytes are readable at `data` (`readable`), a short token is copied with one
// fixed 16-byte move into the text's buffer (whose capacity is at least 16) and the text is
// then cut to `len`.
inline void set_text(std::string& text, const char* data, size_t len, size_t readable) {
  if (len <= 16 && readable >= 16) {
    text.resize_and_overwrite(16, [&](char* out, size_t) {
      std::memcpy(out, data, 16);
      return len;
    });
    return;
  }
  text.assign(data, len);
}

// What the streams over a text share: the text, the read position and the token they write,
// and the ending of a token at [start, end).
class TextStream {
 public:
  TextStream(std::string_view text, Token& token) : text_(text), token_(&token) {}
  Token& token() const { return *token_; }

 protected:
  // Makes [start, end) of the text the token and continues the stream after it.
  void emit(size_t start, size_t end) {
    pos_ = end;
    token_->offset_from = start;
    token_->offset_to = end;
    set_text(token_->text, text_.data() + start, end - start, text_.size() - start);
  }

  std::string_view text_;
  size_t pos_ = 0;
  Token* token_;
};

// What the tokenizers over a text share: the one token their streams write into, reset to
// the default Token when a stream starts. `S` is built from the text and that token.
template <typename S>
class TokenizerOf {
 public:
  using Stream = S;

  Stream token_stream(std::string_view text) {
    token_.reset();
    return Stream(text, token_);
  }

 private:
  Token token_;
};
}  // namespace detail

// Tokens are maximal runs of alphanumeric characters (see char_class.h); everything else
// separates them. "don't" gives "don" and "t".
class SimpleTokenStream : public detail::TextStream {
 public:
  using TextStream::TextStream;
  bool advance() {
    Token& token = *token_;
    token.text.clear();
    ++token.position;  // wraps from the default to 0
    // Locals, so that byte reads (which may alias anything) do not force reloads.
    const unsigned char* data = reinterpret_cast<const unsigned char*>(text_.data());
    const size_t n = text_.size();
    size_t pos = pos_;
    // Skip separators (sixteen ASCII bytes at a time where possible).
    while (pos < n) {
#if defined(__SSE2__)
      if (pos + 16 <= n && data[pos] < 0x80) {
        uint32_t alnum, high;
        detail::classify16(data + pos, alnum, high);
        if ((alnum | high) == 0) {
          pos += 16;
          continue;
        }
        pos += static_cast<size_t>(__builtin_ctz(alnum | high));
      }
#endif
      const uint8_t cls = detail::kByteClass.cls[data[pos]];
      if (cls == detail::kAlnum) break;
      if (cls == detail::kSep) {
        ++pos;
        continue;
      }
      size_t next;
      if (non_ascii_is_alphanumeric(text_, pos, next)) break;
      pos = next;
    }
    if (pos >= n) {
      pos_ = n;
      return false;
    }
    const size_t start = pos;
    while (pos < n) {
#if defined(__SSE2__)
      if (pos + 16 <= n && data[pos] < 0x80) {
        uint32_t alnum, high;
        detail::classify16(data + pos, alnum, high);
        const uint32_t other = ~alnum & 0xFFFFu;
        if (other == 0) {
          pos += 16;
          continue;
        }
        pos += static_cast<size_t>(__builtin_ctz(other));
      }
#endif
      const uint8_t cls = detail::kByteClass.cls[data[pos]];
      if (cls == detail::kAlnum) {
        ++pos;
        continue;
      }
      if (cls == detail::kSep) break;
      size_t next;
      if (!non_ascii_is_alphanumeric(text_, pos, next)) break;
      pos = next;
    }
    emit(start, pos);
    return true;
  }
};

class SimpleTokenizer : public detail::TokenizerOf<SimpleTokenStream> {};

// Tokens are maximal runs of bytes other than U+0009, U+000A, U+000C, U+000D and U+0020;
// case and punctuation are kept.
class WhitespaceTokenStream : public detail::TextStream {
 public:
  using TextStream::TextStream;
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
    emit(start, pos);
    return true;
  }

 private:
  static bool is_separator(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
};

class WhitespaceTokenizer : public detail::TokenizerOf<WhitespaceTokenStream> {};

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
class FacetTokenStream {
 public:
  FacetTokenStream(std::string_view encoded, Token& token) : text_(encoded), token_(&token) {}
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

class FacetTokenizer : public detail::TokenizerOf<FacetTokenStream> {};

// The stored tokens of a pre-tokenized text, unchanged.
class PreTokenizedStream {
 public:
  explicit PreTokenizedStream(PreTokenizedString text) : text_(std::move(text)) {}
  bool advance() {
    ++index_;
    return index_ < static_cast<int64_t>(text_.tokens.size());
  }
  // Past the end, a default token. Asking before the first advance is a caller error: it
  // ends the process with a message, as a failed assertion would.
  Token& token() {
    if (index_ < 0) panic("TokenStream not initialized. You should call advance() at least once.");
    if (index_ >= static_cast<int64_t>(text_.tokens.size())) return fallback_;
    return text_.tokens[static_cast<size_t>(index_)];
  }
  const Token& token() const { return const_cast<PreTokenizedStream*>(this)->token(); }

 private:
  PreTokenizedString text_;
  int64_t index_ = -1;
  Token fallback_;
};

}  // namespace sevrik
