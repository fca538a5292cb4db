// The term-info store format (all integers little-endian):
//
//   store      := meta_len:u64 (M)  num_terms:u64  block_meta{M / 39}  packed
//   block_meta := packed_offset:u64  reference:TermInfo (28 bytes, term_info.h)
//                 doc_freq_bits:u8  postings_bits:u8  positions_bits:u8
//
// Ordinal o lives in block o / 256 at position o % 256. A block of n terms t0..t(n-1) keeps
// t0 whole in its meta (the reference) and packs, least significant bit first from
// `packed_offset` on:
//   for t1..t(n-1): postings start - t0's postings start   (postings_bits)
//                   positions start - t0's positions start (positions_bits)
//                   doc_freq                               (doc_freq_bits)
//   then:           t(n-1)'s postings end - t0's postings start, and likewise for positions
// so the end of entry i is the start of entry i + 1. Widths come from compute_num_bits of
// the largest value of the block (doc_freq: of t1..t(n-1) only) and never exceed 56; each
// block starts on a byte boundary.
//
// Worked example: (2, [0,10), [0,0)), (1, [10,15), [0,0)), (3, [15,31), [0,0)) is one block
// with offset 0, the reference (2, 0, 10, 0, 0), widths 2, 5, 0, and 19 packed bits
// 10|1, 15|3, 31 = the bytes AA F7 07.
#include "termdict/term_info_store.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "bitpacker/bit_packer.h"
#include "common/bytes.h"
#include "common/write.h"

namespace sevrik {
namespace {

IoError invalid_input(std::string text) { return IoError(IoErrorKind::InvalidInput, std::move(text)); }
IoError bad_meta() { return IoError(IoErrorKind::InvalidData, "Failed to deserialize terminfoblockmeta"); }

}  // namespace

TermInfoStoreWriter::TermInfoStoreWriter() { pending_.reserve(kTermInfoBlockLen); }

IoResult<void> TermInfoStoreWriter::push(const TermInfo& raw) {
  TermInfo info = raw;
  // An end below its start stands for an empty range.
  info.postings_range.end = std::max(info.postings_range.end, info.postings_range.start);
  info.positions_range.end = std::max(info.positions_range.end, info.positions_range.start);
  for (const ByteRange* r : {&info.postings_range, &info.positions_range}) {
    if (r->len() > UINT32_MAX) {
      return std::unexpected(invalid_input("term info range of " + std::to_string(r->len()) +
                                           " bytes does not fit in 32 bits"));
    }
  }
  if (!pending_.empty()) {
    const TermInfo& t0 = pending_.front();
    if (info.postings_range.start < t0.postings_range.start || info.positions_range.start < t0.positions_range.start) {
      return std::unexpected(invalid_input("term info ranges must not start before the block's first term"));
    }
    if (info.postings_range.end - t0.postings_range.start > (uint64_t{1} << kTermInfoMaxWidth) - 1 ||
        info.positions_range.end - t0.positions_range.start > (uint64_t{1} << kTermInfoMaxWidth) - 1) {
      return std::unexpected(invalid_input("term info ranges of one block span more than 2^56 bytes"));
    }
  }
  pending_.push_back(info);
  ++num_terms_;
  if (pending_.size() == kTermInfoBlockLen) return flush_block();
  return {};
}

IoResult<void> TermInfoStoreWriter::flush_block() {
  if (pending_.empty()) return {};
  const TermInfo& t0 = pending_.front();
  const TermInfo& last = pending_.back();
  uint32_t max_doc_freq = 0;
  for (size_t i = 1; i < pending_.size(); ++i) max_doc_freq = std::max(max_doc_freq, pending_[i].doc_freq);
  const uint8_t df_bits = compute_num_bits(max_doc_freq);
  const uint8_t post_bits = compute_num_bits(last.postings_range.end - t0.postings_range.start);
  const uint8_t pos_bits = compute_num_bits(last.positions_range.end - t0.positions_range.start);

  put_le(block_metas_, packed_.size(), 8);
  if (auto r = t0.serialize(block_metas_); !r) return r;
  block_metas_.push_back(df_bits);
  block_metas_.push_back(post_bits);
  block_metas_.push_back(pos_bits);

  AppendWriter sink(packed_);
  BitPacker packer;
  for (size_t i = 1; i < pending_.size(); ++i) {
    const TermInfo& t = pending_[i];
    (void)packer.write(t.postings_range.start - t0.postings_range.start, post_bits, sink);
    (void)packer.write(t.positions_range.start - t0.positions_range.start, pos_bits, sink);
    (void)packer.write(t.doc_freq, df_bits, sink);
  }
  (void)packer.write(last.postings_range.end - t0.postings_range.start, post_bits, sink);
  (void)packer.write(last.positions_range.end - t0.positions_range.start, pos_bits, sink);
  (void)packer.flush(sink);
  pending_.clear();
  return {};
}

IoResult<uint64_t> TermInfoStoreWriter::serialize(Write& out) {
  if (auto r = flush_block(); !r) return std::unexpected(r.error());
  std::vector<uint8_t> header;
  put_le(header, block_metas_.size(), 8);
  put_le(header, num_terms_, 8);
  for (const auto* part : {&header, &block_metas_, &packed_}) {
    if (auto r = out.write_all(*part); !r) return std::unexpected(r.error());
  }
  return uint64_t{header.size() + block_metas_.size() + packed_.size()};
}

IoResult<TermInfo> TermInfoStore::get(uint64_t ord) const {
  if (ord >= num_terms_) {
    return std::unexpected(
        invalid_input("term ordinal " + std::to_string(ord) + " is out of range (" + std::to_string(num_terms_) + " terms)"));
  }
  const uint64_t block = ord / kTermInfoBlockLen;
  const uint64_t inner = ord % kTermInfoBlockLen;
  if (block >= block_metas_.size() / kTermInfoBlockMetaLen) return std::unexpected(bad_meta());
  const uint8_t* meta = block_metas_.data() + block * kTermInfoBlockMetaLen;
  const uint64_t offset = get_le(meta, 8);
  const TermInfo ref = TermInfo::deserialize(meta + 8);
  const uint32_t df_bits = meta[36], post_bits = meta[37], pos_bits = meta[38];
  if (df_bits > kTermInfoMaxWidth || post_bits > kTermInfoMaxWidth || pos_bits > kTermInfoMaxWidth) {
    return std::unexpected(bad_meta());
  }
  if (inner == 0) return ref;
  if (offset > packed_.size()) return std::unexpected(bad_meta());
  const auto bits = packed_.as_span().subspan(offset);
  const uint64_t w = df_bits + post_bits + pos_bits;
  const uint64_t a = (inner - 1) * w;
  const uint64_t c = inner * w;
  if (c + post_bits + pos_bits > uint64_t{bits.size()} * 8) return std::unexpected(bad_meta());
  TermInfo t;
  t.postings_range.start = ref.postings_range.start + read_bits_zero_padded(bits, a, post_bits);
  t.postings_range.end = ref.postings_range.start + read_bits_zero_padded(bits, c, post_bits);
  t.positions_range.start = ref.positions_range.start + read_bits_zero_padded(bits, a + post_bits, pos_bits);
  t.positions_range.end = ref.positions_range.start + read_bits_zero_padded(bits, c + post_bits, pos_bits);
  t.doc_freq = static_cast<uint32_t>(read_bits_zero_padded(bits, a + post_bits + pos_bits, df_bits));
  return t;
}

}  // namespace sevrik
