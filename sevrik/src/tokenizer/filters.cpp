#include "tokenizer/filters.h"

#include <libstemmer.h>

#include "common/utf8.h"

namespace sevrik {

void detail::lowercase_token_text(std::string& text, std::string& buffer) {
  if (is_ascii(text)) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    return;
  }
  buffer.clear();
  buffer.reserve(std::max<size_t>(50, text.size()));
  size_t pos = 0;
  while (pos < text.size()) append_lowercase(decode_utf8(text, pos), buffer);
  text.swap(buffer);
}

SnowballStemmer::SnowballStemmer(std::string algorithm)
    : algorithm_(std::move(algorithm)), stemmer_(sb_stemmer_new(algorithm_.c_str(), "UTF_8")) {}

SnowballStemmer SnowballStemmer::english() { return SnowballStemmer("english"); }

SnowballStemmer::SnowballStemmer(const SnowballStemmer& other) : SnowballStemmer(other.algorithm_) {}

SnowballStemmer::~SnowballStemmer() = default;

void SnowballStemmer::Deleter::operator()(sb_stemmer* s) const { sb_stemmer_delete(s); }

void SnowballStemmer::stem(std::string& word) {
  if (!stemmer_) return;
  const sb_symbol* out =
      sb_stemmer_stem(stemmer_.get(), reinterpret_cast<const sb_symbol*>(word.data()), static_cast<int>(word.size()));
  if (out == nullptr) return;
  word.assign(reinterpret_cast<const char*>(out), static_cast<size_t>(sb_stemmer_length(stemmer_.get())));
}

}  // namespace sevrik
