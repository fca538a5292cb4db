// Token filters: remove-long (drops tokens of `limit` bytes or more, keeping the position
// gap), lower-caser (ASCII in place, Unicode through a reusable buffer) and the Snowball
// English stemmer. Each filter wraps a tokenizer and yields a stream over the inner one.
//
// Thread safety: one thread at a time per chain and its stream.
#pragma once

#include <cstring>
#include <memory>
#include <string>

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
inline bool is_ascii(const std::string& s) {
  const size_t n = s.size();
  const char* p = s.data();
  size_t i = 0;
  if (n > 7) {
    for (; i + 8 <= n; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      if (w & 0x8080808080808080ULL) return false;
    }
  }
  for (; i < n; ++i) {
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
  }
  return true;
}
// Lower-cases `text`, using `buffer` (swapped in) when it is not ASCII.
void lowercase_token_text(std::string& text, std::string& buffer);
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
  std::string algorithm_;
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
