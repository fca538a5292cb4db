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
}  // namespace detail

namespace detail {
// The classes of the 64 bytes of a text from `base` on, as two bit masks (bit i for byte
// base + i): `alnum` for ASCII letters and digits, `high` for bytes of multi-byte UTF-8
// sequences. Bytes past the end of the text are separators (in neither mask).
struct ByteWindow {
  size_t base = 0;
  uint64_t alnum = 0;
  uint64_t high = 0;

  void load(const unsigned char* data, size_t n, size_t at) {
    base = at;
    alnum = 0;
    high = 0;
#if defined(__SSE2__)
    if (at + 64 <= n) {
      for (int k = 0; k < 4; ++k) {
        uint32_t a, h;
        classify16(data + at + 16 * k, a, h);
        alnum |= static_cast<uint64_t>(a) << (16 * k);
        high |= static_cast<uint64_t>(h) << (16 * k);
      }
      return;
    }
#endif
    const size_t end = at + 64 < n ? at + 64 : n;
    for (size_t i = at; i < end; ++i) {
      const uint8_t cls = kByteClass.cls[data[i]];
      alnum |= static_cast<uint64_t>(cls == kAlnum) << (i - at);
      high |= static_cast<uint64_t>(cls == kNonAscii) << (i - at);
    }
  }
  bool covers(size_t pos) const { return pos - base < 64; }
};
}  // namespace detail

// Tokens are maximal runs of alphanumeric characters (see char_class.h); everything else
// separates them. "don't" gives "don" and "t".
//
// The stream classifies the text 64 bytes at a time into bit masks (detail::ByteWindow) and
// finds the start and the end of each token by counting zero bits; only bytes of multi-byte
// characters are decoded one character at a time.
class SimpleTokenizer {
 public:
  class Stream {
   public:
    Stream(std::string_view text, Token& token) : text_(text), token_(&token) {
      window_.base = static_cast<size_t>(-64);  // covers nothing
    }
    bool advance() {
      Token& token = *token_;
      token.text.clear();
      ++token.position;  // wraps from the default to 0
      // Locals, so that byte reads (which may alias anything) do not force reloads.
      const unsigned char* data = reinterpret_cast<const unsigned char*>(text_.data());
      const size_t n = text_.size();
      size_t pos = pos_;
      // Skip separators.
      while (true) {
        if (pos >= n) {
          pos_ = n;
          return false;
        }
        if (!window_.covers(pos)) window_.load(data, n, pos);
        const unsigned shift = static_cast<unsigned>(pos - window_.base);
        const uint64_t word = (window_.alnum | window_.high) >> shift;
        if (word == 0) {
          pos = window_.base + 64;
          continue;
        }
        pos += static_cast<size_t>(__builtin_ctzll(word));
        if ((window_.alnum >> (pos - window_.base)) & 1) break;
        size_t next;
        if (non_ascii_is_alphanumeric(text_, pos, next)) break;
        pos = next;
      }
      const size_t start = pos;
      // Find the end: the first separator, or a multi-byte character that is not
      // alphanumeric.
      while (pos < n) {
        if (!window_.covers(pos)) window_.load(data, n, pos);
        const unsigned shift = static_cast<unsigned>(pos - window_.base);
        // Bits shifted in from the top read as alphanumeric; they lie past the window.
        const uint64_t other = ~window_.alnum >> shift;
        if (other == 0) {
          pos = window_.base + 64;
          continue;
        }
        pos += static_cast<size_t>(__builtin_ctzll(other));
        if (pos >= n || !((window_.high >> (pos - window_.base)) & 1)) break;
        size_t next;
        if (!non_ascii_is_alphanumeric(text_, pos, next)) break;
        pos = next;
      }
      if (pos > n) pos = n;
      pos_ = pos;
      token.offset_from = start;
      token.offset_to = pos;
      detail::set_text(token.text, text_.data() + start, pos - start, n - start);
      return true;
    }
    Token& token() const { return *token_; }

   private:
    std::string_view text_;
    size_t pos_ = 0;
    detail::ByteWindow window_;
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
      detail::set_text(token_->text, text_.data() + start, pos - start, n - start);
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
