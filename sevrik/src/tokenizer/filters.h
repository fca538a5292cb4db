// Token filters: remove-long (drops tokens of `limit` bytes or more, keeping the position
// gap), lower-caser (ASCII in place, Unicode through a reusable buffer) and the Snowball
// English stemmer. Each filter wraps a tokenizer and yields a stream over the inner one.
//
// Thread safety: one thread at a time per chain and its stream.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "schema/token.h"
#include "tokenizer/char_class.h"

struct sb_stemmer;

namespace sevrik {

template <typename Inner>
class RemoveLongFilter {
 public:
  using InnerStream = decltype(std::declval<Inner&>().token_stream(std::string_view()));

  class Stream {
   public:
    Stream(InnerStream inner, size_t limit) : inner_(std::move(inner)), limit_(limit) {}
    bool advance() {
      while (inner_.advance()) {
        if (inner_.token().text.size() < limit_) return true;
      }
      return false;
    }
    Token& token() const { return inner_.token(); }

   private:
    InnerStream inner_;
    size_t limit_;
  };

  RemoveLongFilter(Inner inner, size_t limit) : inner_(std::move(inner)), limit_(limit) {}
  Stream token_stream(std::string_view text) { return Stream(inner_.token_stream(text), limit_); }

 private:
  Inner inner_;
  size_t limit_;
};

namespace detail {
// Lower-cases `text` through `buffer` (swapped in) when it is not ASCII.
void lowercase_unicode(std::string& text, std::string& buffer);
// Lower-cases eight ASCII bytes at once: 'A'..'Z' get the 0x20 bit.
inline uint64_t lowercase_ascii8(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  const uint64_t ge_a = w + kOnes * (0x80 - 'A');      // high bit set where byte >= 'A'
  const uint64_t gt_z = w + kOnes * (0x80 - 'Z' - 1);  // high bit set where byte > 'Z'
  const uint64_t upper = (ge_a & ~gt_z) & (kOnes * 0x80);
  return w | (upper >> 2);
}

// Lower-cases `text`: ASCII in place (sixteen bytes at once for short tokens, else eight at
// a time), otherwise through `buffer`. One pass: the bytes lower-cased before a non-ASCII
// byte is met are ASCII, whose Unicode lower-case is the same, so the Unicode path can
// start over from the beginning.
inline void lowercase_token_text(std::string& text, std::string& buffer) {
  const size_t n = text.size();
#if defined(__SSE2__)
  if (n <= 16) {
    // The text is widened to 16 bytes for one load and one store, then cut back to n;
    // the bytes past n take no part in the result.
    bool ascii = true;
    text.resize_and_overwrite(16, [&](char* p, size_t) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const uint32_t in_text = (uint32_t{1} << n) - 1;
      if (static_cast<uint32_t>(_mm_movemask_epi8(v)) & in_text) {
        ascii = false;
        return n;
      }
      const __m128i upper =
          _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('A' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('Z' + 1)));
      v = _mm_or_si128(v, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
      return n;
    });
    if (!ascii) lowercase_unicode(text, buffer);
    return;
  }
#endif
  char* p = text.data();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ULL) return lowercase_unicode(text, buffer);
    w = lowercase_ascii8(w);
    std::memcpy(p + i, &w, 8);
  }
  for (; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c >= 0x80) return lowercase_unicode(text, buffer);
    p[i] = static_cast<char>(c + (static_cast<unsigned>(c - 'A') < 26u ? 32 : 0));
  }
}
}  // namespace detail

template <typename Inner>
class LowerCaser {
 public:
  using InnerStream = decltype(std::declval<Inner&>().token_stream(std::string_view()));

  class Stream {
   public:
    Stream(InnerStream inner, std::string& buffer) : inner_(std::move(inner)), buffer_(&buffer) {}
    bool advance() {
      if (!inner_.advance()) return false;
      detail::lowercase_token_text(inner_.token().text, *buffer_);
      return true;
    }
    Token& token() const { return inner_.token(); }

   private:
    InnerStream inner_;
    std::string* buffer_;
  };

  explicit LowerCaser(Inner inner) : inner_(std::move(inner)) {}
  LowerCaser(const LowerCaser& other) : inner_(other.inner_) {}
  LowerCaser& operator=(const LowerCaser&) = delete;
  LowerCaser(LowerCaser&&) noexcept = default;

  Stream token_stream(std::string_view text) {
    buffer_.clear();
    return Stream(inner_.token_stream(text), buffer_);
  }

 private:
  Inner inner_;
  std::string buffer_;
};

// A Snowball stemmer instance (not shareable between threads; each chain copy has its own).
class SnowballStemmer {
 public:
  // The English stemmer.
  static SnowballStemmer english();
  SnowballStemmer(const SnowballStemmer& other);
  SnowballStemmer& operator=(const SnowballStemmer&) = delete;
  SnowballStemmer(SnowballStemmer&&) noexcept = default;
  ~SnowballStemmer();

  // Replaces `word` by its stem (unchanged when the stemmer is unavailable).
  void stem(std::string& word);

 private:
  explicit SnowballStemmer(std::string algorithm);
  // Recent stems, direct-mapped by a hash of the word: text repeats its words, and a
  // cache hit costs far less than running the stemmer. Allocated on first use, so that
  // copying a chain (once per query) stays cheap.
  // One cache line per slot, the texts inline: a lookup costs one memory access.
  static constexpr size_t kMaxCachedLen = 31;
  struct alignas(64) CacheSlot {
    uint8_t word_len = 0;  // 0: unused (empty words are not cached)
    uint8_t stem_len = 0;
    char word[kMaxCachedLen];
    char stem[kMaxCachedLen];
  };
  static_assert(sizeof(CacheSlot) == 64);
  static constexpr size_t kCacheSlots = 8192;
  std::string algorithm_;
  std::unique_ptr<CacheSlot[]> cache_;
  struct Deleter {
    void operator()(sb_stemmer* s) const;
  };
  std::unique_ptr<sb_stemmer, Deleter> stemmer_;
};

template <typename Inner>
class StemmerFilter {
 public:
  using InnerStream = decltype(std::declval<Inner&>().token_stream(std::string_view()));

  class Stream {
   public:
    Stream(InnerStream inner, SnowballStemmer& stemmer) : inner_(std::move(inner)), stemmer_(&stemmer) {}
    bool advance() {
      if (!inner_.advance()) return false;
      stemmer_->stem(inner_.token().text);
      return true;
    }
    Token& token() const { return inner_.token(); }

   private:
    InnerStream inner_;
    SnowballStemmer* stemmer_;
  };

  StemmerFilter(Inner inner, SnowballStemmer stemmer) : inner_(std::move(inner)), stemmer_(std::move(stemmer)) {}
  Stream token_stream(std::string_view text) { return Stream(inner_.token_stream(text), stemmer_); }

 private:
  Inner inner_;
  SnowballStemmer stemmer_;
};

}  // namespace sevrik
