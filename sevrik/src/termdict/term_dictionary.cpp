// The term dictionary section of one field (all integers little-endian):
//
//   section := transducer  store  store_len:u64  version:u32 (1)  dict_type:u32 (1)
//
// `transducer` maps each term key to its term ordinal (0, 1, 2, ... in key order; format in
// fst/format.h); `store` is the term-info store (term_info_store.cpp) and `store_len` its
// length. The dictionary type word is written by the postings serializer after `finish`.
//
// Worked example, a field without terms (67 bytes):
//   02 00.. 00 00.. | 00 00 00 | 00.. 12 00..   the 35-byte empty transducer
//   00.. 00..                                   store: M = 0, num_terms = 0
//   10 00 00 00 00 00 00 00  01 00 00 00        store length 16, version 1
//   01 00 00 00                                 dictionary type 1
// Without the type word this is the shared 63-byte image of `TermDictionary::empty`.
#include "termdict/term_dictionary.h"

#include <algorithm>
#include <string>

#include "common/byte_reader.h"
#include "common/bytes.h"

namespace sevrik {
namespace {

IoError from_fst_error(const fst::Error& e) { return IoError(IoErrorKind::Other, e.to_string()); }

IoError corrupted_fst(const std::string& what) {
  return IoError(IoErrorKind::InvalidData, "Fst data is corrupted: " + what);
}

uint64_t read_le(const SharedBytes& b, size_t n) { return get_le(b.data(), n); }

}  // namespace

IoResult<std::unique_ptr<TermDictionaryBuilder>> TermDictionaryBuilder::create(Write& sink) {
  auto fst = fst::MapBuilder::create(sink);
  if (!fst) return std::unexpected(from_fst_error(fst.error()));
  return std::unique_ptr<TermDictionaryBuilder>(new TermDictionaryBuilder(sink, std::move(*fst)));
}

// The ordinal moves on only after a successful insert, so ordinals have no gaps and can serve as
// positions in the term-info store.
IoResult<void> TermDictionaryBuilder::add_term(std::span<const uint8_t> key) {
  if (auto r = fst_->insert(key, next_ord_); !r) return std::unexpected(from_fst_error(r.error()));
  ++next_ord_;
  return {};
}

// Takes no key or ordinal: the n-th call describes the n-th added term, so callers make one call
// per add_term, in the same order.
IoResult<void> TermDictionaryBuilder::add_term_info(const TermInfo& info) { return store_.push(info); }

// Both parts go to the same sink, so the transducer has to be completed before the store is
// written. The store's length is known only after that and goes into the trailer, from which
// open_without_type works out where the transducer ends.
IoResult<void> TermDictionaryBuilder::finish() {
  if (auto r = fst_->into_inner(); !r) return std::unexpected(from_fst_error(r.error()));
  auto written = store_.serialize(sink_);
  if (!written) return std::unexpected(written.error());
  const uint64_t store_len = *written;
  uint8_t trailer[12];
  store_le(trailer, store_len, 8);
  store_le(trailer + 8, kTermDictVersion, 4);
  return sink_.write_all(std::span<const uint8_t>(trailer, sizeof trailer));
}

IoResult<TermDictionary> TermDictionary::open(const FileSlice& section) {
  auto split = section.split_from_end(4);
  if (!split) return std::unexpected(split.error());
  auto type_bytes = split->second.read_bytes();
  if (!type_bytes) return std::unexpected(type_bytes.error());
  const auto type = static_cast<uint32_t>(read_le(*type_bytes, 4));
  if (type != kTermDictType) {
    return std::unexpected(IoError(IoErrorKind::Other, "Unsuported dictionary type, expected " +
                                                           std::to_string(kTermDictType) + ", found " +
                                                           std::to_string(type)));
  }
  return open_without_type(split->first);
}

// Peels the parts off from the end, as no length is stored for the transducer. For the 63-byte
// empty image, the 12 trailer bytes leave 51, the store takes 16 of these, and the remaining 35
// are the transducer.
IoResult<TermDictionary> TermDictionary::open_without_type(const FileSlice& rest) {
  auto split = rest.split_from_end(12);
  if (!split) return std::unexpected(split.error());
  auto footer = split->second.read_bytes();
  if (!footer) return std::unexpected(footer.error());
  const uint64_t store_len = read_le(*footer, 8);
  const auto version = static_cast<uint32_t>(read_le(footer->slice(8, 12), 4));
  // Checked before store_len is used, so a section of another version is turned away before its
  // layout is relied on.
  if (version != kTermDictVersion) {
    return std::unexpected(IoError(IoErrorKind::Other, "Unsuported fst version, expected " +
                                                           std::to_string(kTermDictVersion) + ", found " +
                                                           std::to_string(version)));
  }
  auto parts = split->first.split_from_end(store_len);
  if (!parts) return std::unexpected(parts.error());
  auto fst_bytes = parts->first.read_bytes();
  if (!fst_bytes) return std::unexpected(fst_bytes.error());
  auto fst = fst::Fst::open(std::move(*fst_bytes));
  if (!fst) return std::unexpected(corrupted_fst(fst.error().debug()));

  // The store opens with 16 bytes: the length of the metas, then the number of terms. What follows
  // the metas is the packed part, so a 100-byte store with metas_len 40 has 100 - 16 - 40 = 44
  // packed bytes.
  auto header = parts->second.split(16);
  if (!header) return std::unexpected(header.error());
  auto header_bytes = header->first.read_bytes();
  if (!header_bytes) return std::unexpected(header_bytes.error());
  const uint64_t metas_len = read_le(*header_bytes, 8);
  const uint64_t num_terms = read_le(header_bytes->slice(8, 16), 8);
  auto body = header->second.split(metas_len);
  if (!body) return std::unexpected(body.error());
  auto metas = body->first.read_bytes();
  if (!metas) return std::unexpected(metas.error());
  auto packed = body->second.read_bytes();
  if (!packed) return std::unexpected(packed.error());
  return TermDictionary(std::move(*fst), TermInfoStore(num_terms, std::move(*metas), std::move(*packed)));
}

// The image is built on the first call, and initialisation of a static local is thread-safe; later
// calls open the same bytes again. finish writes no type word, so the image goes to
// open_without_type.
TermDictionary TermDictionary::empty() {
  static const SharedBytes image = [] {
    VecWriter out;
    auto builder = TermDictionaryBuilder::create(out);
    // Writing to memory cannot fail.
    (void)(*builder)->finish();
    return SharedBytes(out.take());
  }();
  auto dict = open_without_type(FileSlice(image));
  return std::move(*dict);
}

IoResult<std::optional<TermInfo>> TermDictionary::get(std::span<const uint8_t> key) const {
  bool corrupt = false;
  const auto ord = fst_.get(key, &corrupt);
  // A damaged node also gives no ordinal, so the flag has to be looked at before a missing ordinal
  // is taken to mean a missing key.
  if (corrupt) return std::unexpected(damaged_transducer_error());
  if (!ord) return std::optional<TermInfo>();
  auto info = store_.get(*ord);
  if (!info) return std::unexpected(info.error());
  return std::optional<TermInfo>(*info);
}

TermStreamerBuilder<fst::MatchAll> TermDictionary::stream() const { return range(); }

TermStreamerBuilder<fst::MatchAll> TermDictionary::range() const {
  return TermStreamerBuilder<fst::MatchAll>(*this, fst_.range());
}

IoError damaged_transducer_error() { return corrupted_fst("a transducer node lies outside its bytes"); }

bool TermStreamer::advance() {
  if (error_ || !stream_) return false;
  auto item = stream_->next();
  if (!item) {
    // The stream yields nothing both after its last term and on damage, so corrupted() decides
    // whether an error is recorded.
    if (stream_->corrupted()) error_ = damaged_transducer_error();
    return false;
  }
  // Copied into the streamer's own buffer, which the next advance overwrites; a span from key() is
  // good only until then.
  key_.assign(item->key.begin(), item->key.end());
  term_ord_ = item->output;
  auto info = store_.get(term_ord_);
  // key_ and term_ord_ already belong to the failing term here while info_ is still the previous
  // one, so the three match only after advance returns true.
  if (!info) {
    error_ = info.error();
    return false;
  }
  info_ = *info;
  return true;
}

}  // namespace sevrik
