#include "tokenizer/filters.h"

#include <libstemmer.h>

#include "common/utf8.h"

namespace sevrik {

void detail::lowercase_unicode(std::string& text, std::string& buffer) {
  buffer.clear();
  buffer.reserve(std::max<size_t>(50, text.size()));
  size_t pos = 0;
  while (pos < text.size()) append_lowercase(decode_utf8(text, pos), buffer);
  text.swap(buffer);
}

SnowballStemmer::SnowballStemmer(std::string algorithm)
    : algorithm_(std::move(algorithm)),
      stemmer_(sb_stemmer_new(algorithm_.c_str(), "UTF_8")) {}

SnowballStemmer SnowballStemmer::english() { return SnowballStemmer("english"); }

SnowballStemmer::SnowballStemmer(const SnowballStemmer& other) : SnowballStemmer(other.algorithm_) {}

SnowballStemmer::~SnowballStemmer() = default;

void SnowballStemmer::Deleter::operator()(sb_stemmer* s) const { sb_stemmer_delete(s); }

void SnowballStemmer::stem(std::string& word) {
  if (!stemmer_) return;
  CacheSlot* slot = nullptr;
  if (word.size() <= kMaxCachedLen) {
    if (!cache_) cache_ = std::make_unique<CacheSlot[]>(kCacheSlots);
    // FNV-1a over the word.
    uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : word) h = (h ^ c) * 1099511628211ULL;
    slot = &cache_[(h ^ (h >> 29)) & (kCacheSlots - 1)];
    if (slot->used && slot->word == word) {
      word.assign(slot->stem);
      return;
    }
  }
  const sb_symbol* out =
      sb_stemmer_stem(stemmer_.get(), reinterpret_cast<const sb_symbol*>(word.data()), static_cast<int>(word.size()));
  if (out == nullptr) return;
  const std::string_view stem(reinterpret_cast<const char*>(out), static_cast<size_t>(sb_stemmer_length(stemmer_.get())));
  if (slot != nullptr) {
    slot->word.assign(word);
    slot->stem.assign(stem);
    slot->used = true;
  }
  word.assign(stem);
}

}  // namespace sevrik
