/*
 * Rewrites token text in place for the lower-casing and stemming filters. Lower-casing decodes the
 * text into a second buffer and swaps the two. Stemming first tries a direct-mapped cache, runs
 * libstemmer on a miss and stores the result in the slot it probed, replacing whatever word was
 * there.
 */
#include "tokenizer/filters.h"

#include <libstemmer.h>

#include <cstring>

#include "common/utf8.h"

namespace sevrik {

void detail::lowercase_unicode(std::string& text, std::string& buffer) {
  buffer.clear();
  buffer.reserve(std::max<size_t>(50, text.size()));
  size_t pos = 0;
  while (pos < text.size()) append_lowercase(decode_utf8(text, pos), buffer);
  // The swap hands the old storage of `text` to `buffer`, ready for reuse by the next call.
  text.swap(buffer);
}

SnowballStemmer::SnowballStemmer(std::string algorithm)
    : algorithm_(std::move(algorithm)),
      stemmer_(sb_stemmer_new(algorithm_.c_str(), "UTF_8")) {}

SnowballStemmer SnowballStemmer::english() { return SnowballStemmer("english"); }

// A copy creates its own stemmer from the algorithm name and starts with an empty cache.
SnowballStemmer::SnowballStemmer(const SnowballStemmer& other) : SnowballStemmer(other.algorithm_) {}

SnowballStemmer::~SnowballStemmer() = default;

void SnowballStemmer::Deleter::operator()(sb_stemmer* s) const { sb_stemmer_delete(s); }

void SnowballStemmer::stem(std::string& word) {
  if (!stemmer_) return;
  CacheSlot* slot = nullptr;
  if (!word.empty() && word.size() <= kMaxCachedLen) {
    if (!cache_) cache_ = std::make_unique<CacheSlot[]>(kCacheSlots);
    // FNV-1a over the word.
    uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : word) h = (h ^ c) * 1099511628211ULL;
    // The mask works because kCacheSlots is a power of two: 8192 - 1 keeps the low 13 bits, and
    // the shift mixes higher bits into them.
    slot = &cache_[(h ^ (h >> 29)) & (kCacheSlots - 1)];
    // Different words can share a slot, so the whole word is compared; an unused slot has length 0
    // and cannot match a non-empty word.
    if (slot->word_len == word.size() && std::memcmp(slot->word, word.data(), word.size()) == 0) {
      word.assign(slot->stem, slot->stem_len);
      return;
    }
  }
  const sb_symbol* out =
      sb_stemmer_stem(stemmer_.get(), reinterpret_cast<const sb_symbol*>(word.data()), static_cast<int>(word.size()));
  if (out == nullptr) return;
  const std::string_view stem(reinterpret_cast<const char*>(out), static_cast<size_t>(sb_stemmer_length(stemmer_.get())));
  if (slot != nullptr) {
    if (stem.size() <= kMaxCachedLen) {
      // The slot must be filled while `word` still holds the unstemmed text, which is the cache
      // key.
      std::memcpy(slot->word, word.data(), word.size());
      slot->word_len = static_cast<uint8_t>(word.size());
      std::memcpy(slot->stem, stem.data(), stem.size());
      slot->stem_len = static_cast<uint8_t>(stem.size());
    } else {
      slot->word_len = 0;  // a stem longer than the word: not kept
    }
  }
  // The stem lies in memory owned by the stemmer, valid only until its next call, so it is copied
  // out.
  word.assign(stem);
}

}  // namespace sevrik
