// The term dictionary of one field of a segment: a transducer from each term's key (its
// value bytes) to its term ordinal, beside the term-info store holding every ordinal's
// TermInfo. Written once per field while postings are serialised (TermDictionaryBuilder),
// then read for exact lookups and ordered term streams (TermDictionary, TermStreamer).
// Section format at the top of term_dictionary.cpp.
//
//   auto b = TermDictionaryBuilder::create(section);
//   b->add_term(key); ...; b->add_term_info(info);       // once per term, keys increasing
//   b->finish(); then write the u32 dictionary type 1 (kTermDictType) to `section`.
//
//   auto dict = TermDictionary::open(slice);
//   dict->get(key);                                     // the key's TermInfo, if any
//   auto s = dict->range().ge(lo).lt(hi).into_stream();   // fails on damaged data
//   while (s->advance()) use(s->key(), s->term_ord(), s->value());
//   if (s->error()) ...                                 // the stream met damaged data
//
// Results: builder operations return the sink's I/O error unchanged, and turn transducer
// errors (DuplicateKey, OutOfOrder, ...) into I/O errors of kind Other carrying their text.
// Readers return I/O errors: see `open`, `get`, `term_info_from_ord` and `into_stream`.
//
// Thread safety: a builder belongs to one thread. A TermDictionary is immutable and may be
// read from any number of threads; each TermStreamer belongs to one thread. Streamers hold
// shared references to the dictionary's bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/file_slice.h"
#include "common/io_error.h"
#include "common/write.h"
#include "fst/builder.h"
#include "fst/fst.h"
#include "fst/stream.h"
#include "termdict/term_info.h"
#include "termdict/term_info_store.h"

namespace sevrik {

inline constexpr uint32_t kTermDictVersion = 1;
inline constexpr uint32_t kTermDictType = 1;  // the transducer-based dictionary, the only type

class TermDictionaryBuilder {
 public:
  // Starts the field's transducer on `sink` (writing its 16-byte header). `sink` must
  // outlive the builder.
  static IoResult<std::unique_ptr<TermDictionaryBuilder>> create(Write& sink);

  // Inserts `key` with the next term ordinal. On failure the ordinal is not used up.
  IoResult<void> add_term(std::span<const uint8_t> key);
  IoResult<void> add_term(std::string_view key) {
    return add_term(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
  }
  // Records the TermInfo of the key added last. Fails (InvalidInput) on a range of 4 GiB
  // or more.
  IoResult<void> add_term_info(const TermInfo& info);
  // Finishes the transducer, then writes the term-info store, its length and the version.
  // The caller writes the dictionary type word after it.
  IoResult<void> finish();

 private:
  TermDictionaryBuilder(Write& sink, std::unique_ptr<fst::Builder> fst) : sink_(sink), fst_(std::move(fst)) {}
  Write& sink_;
  std::unique_ptr<fst::Builder> fst_;
  TermInfoStoreWriter store_;
  uint64_t next_ord_ = 0;
};

class TermStreamer;
template <typename A>
class TermStreamerBuilder;

class TermDictionary {
 public:
  // Opens a field's section. Fails with an I/O error of kind Other
  // "Unsuported dictionary type, expected 1, found {}" or
  // "Unsuported fst version, expected 1, found {}"; of kind InvalidData
  // "Fst data is corrupted: {debug form of the transducer error}"; or with the range error
  // of FileSlice when the section is too short for its trailing words or its store.
  static IoResult<TermDictionary> open(const FileSlice& section);
  // The dictionary without terms (for a field that has no section); shares one image.
  static TermDictionary empty();

  uint64_t num_terms() const { return store_.num_terms(); }
  const fst::Fst& fst() const { return fst_; }
  const TermInfoStore& store() const { return store_; }

  // The key's TermInfo, or none when the dictionary lacks the key. Fails with InvalidData
  // "Fst data is corrupted: ..." when a damaged transducer node stops the lookup, and as
  // term_info_from_ord does.
  IoResult<std::optional<TermInfo>> get(std::span<const uint8_t> key) const;
  IoResult<std::optional<TermInfo>> get(std::string_view key) const { return get(fst::as_key(key)); }
  // The key's term ordinal, or none (a damaged node also answers none).
  std::optional<uint64_t> term_ord(std::span<const uint8_t> key) const { return fst_.get(key); }
  // See TermInfoStore::get.
  IoResult<TermInfo> term_info_from_ord(uint64_t ord) const { return store_.get(ord); }

  // Streams over every term, a key range (set bounds on the builder), or the keys an
  // automaton accepts.
  TermStreamerBuilder<fst::MatchAll> stream() const;
  TermStreamerBuilder<fst::MatchAll> range() const;
  template <typename A>
  TermStreamerBuilder<A> search(A automaton) const;

 private:
  TermDictionary(fst::Fst fst, TermInfoStore store) : fst_(std::move(fst)), store_(std::move(store)) {}
  // Opens what precedes the dictionary type word.
  static IoResult<TermDictionary> open_without_type(const FileSlice& rest);

  fst::Fst fst_;
  TermInfoStore store_;
};

// A stream of (key, term ordinal, TermInfo) in increasing key order.
class TermStreamer {
 public:
  TermStreamer(TermInfoStore store, std::unique_ptr<fst::Streamer> stream)
      : store_(std::move(store)), stream_(std::move(stream)) {
    key_.reserve(100);
  }

  // Moves to the next term; false at the end or on damaged data (see `error`).
  bool advance();
  std::span<const uint8_t> key() const { return key_; }
  uint64_t term_ord() const { return term_ord_; }
  const TermInfo& value() const { return info_; }
  // The term-info store of the streamed dictionary.
  const TermInfoStore& store() const { return store_; }
  // Why the stream stopped early: a damaged transducer or term-info store; none otherwise.
  const std::optional<IoError>& error() const { return error_; }

 private:
  friend class TermMerger;
  TermInfoStore store_;
  std::unique_ptr<fst::Streamer> stream_;
  uint64_t term_ord_ = 0;
  std::vector<uint8_t> key_;
  TermInfo info_;
  std::optional<IoError> error_;
};

// InvalidData "Fst data is corrupted: a transducer node lies outside its bytes": what a
// lookup or a stream reports when it meets a damaged node.
IoError damaged_transducer_error();

template <typename A>
class TermStreamerBuilder {
 public:
  TermStreamerBuilder(const TermDictionary& dict, fst::StreamBuilder<A> builder)
      : store_(dict.store()), builder_(std::move(builder)) {}

  TermStreamerBuilder& ge(std::span<const uint8_t> k) { return builder_.ge(k), *this; }
  TermStreamerBuilder& gt(std::span<const uint8_t> k) { return builder_.gt(k), *this; }
  TermStreamerBuilder& le(std::span<const uint8_t> k) { return builder_.le(k), *this; }
  TermStreamerBuilder& lt(std::span<const uint8_t> k) { return builder_.lt(k), *this; }
  TermStreamerBuilder& ge(std::string_view k) { return ge(fst::as_key(k)); }
  TermStreamerBuilder& gt(std::string_view k) { return gt(fst::as_key(k)); }
  TermStreamerBuilder& le(std::string_view k) { return le(fst::as_key(k)); }
  TermStreamerBuilder& lt(std::string_view k) { return lt(fst::as_key(k)); }

  // A streamer positioned before its first term. Fails with InvalidData "Fst data is
  // corrupted: ..." when the transducer is damaged on the way to the lower bound.
  IoResult<TermStreamer> into_stream() {
    auto stream = builder_.into_streamer();
    if (stream->corrupted()) return std::unexpected(damaged_transducer_error());
    return TermStreamer(std::move(store_), std::move(stream));
  }

 private:
  TermInfoStore store_;
  fst::StreamBuilder<A> builder_;
};

template <typename A>
TermStreamerBuilder<A> TermDictionary::search(A automaton) const {
  return TermStreamerBuilder<A>(*this, fst_.search(std::move(automaton)));
}

}  // namespace sevrik
