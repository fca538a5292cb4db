// The term-info store: the TermInfo of every term ordinal of a field, in blocks of 256.
// Each block keeps its first TermInfo whole in a 39-byte meta and the others as bit-packed
// offsets from it (format at the top of term_info_store.cpp). A lookup reads one meta and
// at most five 8-byte windows; nothing is decoded when the store is opened.
//
// Thread safety: the writer belongs to one serializer thread; a TermInfoStore is immutable
// and may be read from any number of threads.
#pragma once

#include <cstdint>
#include <vector>

#include "common/io_error.h"
#include "common/shared_bytes.h"
#include "common/write.h"
#include "termdict/term_info.h"

namespace sevrik {

inline constexpr uint64_t kTermInfoBlockLen = 256;
inline constexpr size_t kTermInfoBlockMetaLen = 39;
// Readers refuse wider fields: a field of up to 56 bits at any bit offset fits one 8-byte load.
inline constexpr uint8_t kTermInfoMaxWidth = 56;

class TermInfoStoreWriter {
 public:
  TermInfoStoreWriter();

  // Adds the TermInfo of the next ordinal; writes a block when 256 are pending. Fails with
  // InvalidInput when a range is 4 GiB or longer, when its start lies before the block's
  // first term, or when a block would need fields wider than 56 bits (the term is then not
  // added).
  IoResult<void> push(const TermInfo& info);
  uint64_t num_terms() const { return num_terms_; }

  // Writes the pending block, then the store: header (block-meta length, term count),
  // block metas, packed infos. Returns the number of bytes written; the caller appends the
  // store length and version (see TermDictionaryBuilder).
  IoResult<uint64_t> serialize(Write& out);

 private:
  IoResult<void> flush_block();

  std::vector<uint8_t> block_metas_;
  std::vector<uint8_t> packed_;
  std::vector<TermInfo> pending_;
  uint64_t num_terms_ = 0;
};

class TermInfoStore {
 public:
  TermInfoStore() = default;
  TermInfoStore(uint64_t num_terms, SharedBytes block_metas, SharedBytes packed)
      : num_terms_(num_terms), block_metas_(std::move(block_metas)), packed_(std::move(packed)) {}

  uint64_t num_terms() const { return num_terms_; }

  // The TermInfo of ordinal `ord`. Fails with InvalidInput for an ordinal at or above the
  // term count, and with InvalidData "Failed to deserialize terminfoblockmeta" when the
  // block's meta is missing or damaged (a width above 56, packed data beyond the store).
  IoResult<TermInfo> get(uint64_t ord) const;

 private:
  uint64_t num_terms_ = 0;
  SharedBytes block_metas_;
  SharedBytes packed_;
};

}  // namespace sevrik
