// PostingsSerializer: writes the postings lists of one field's terms into the field's `.idx`
// section (after the section's u64 token count, which the field serializer writes).
//
// Format of one term's list, n = doc_freq documents, B = n / 128 full blocks, r = n % 128
// tail documents (integers little-endian, VInt as in common/vint.h):
//
//   list       := [skip_len:VInt skip_entry ^ B   if n >= 128]  block ^ B  tail
//   block      := packed doc deltas (16 × doc_bits bytes)
//                 [packed term frequencies minus one (16 × tf_bits bytes)   with freqs]
//   tail       := doc_delta:VInt ^ r  [term_freq:VInt ^ r   with freqs]
//   skip_entry := last_doc:u32  (doc_bits | 0x40):u8
//                 [tf_bits:u8                                               with freqs]
//                 [tf_sum:u32        sum of the 128 frequencies, wrapping   "position" fields]
//                 [block_max_fieldnorm_id:u8  block_max_tf:u8 (capped at 255)   with freqs]
//
// Entries are 5 bytes ("basic" fields and terms without frequencies), 8 ("freq") or 12
// ("position"). Blocks pack with the block bit packer (bitpacker/block_bit_packer.h):
// doc deltas strictly increasing — d[i] = doc[i] - doc[i-1] - 1, with doc[-1] the previous
// block's last doc, and d[0] = doc[0] in a term's first block; frequencies plainly. Tail
// deltas are plain differences from the last doc of the last full block (or from 0).
// A term has frequencies when its field records them and the writer asks for them.
//
// The block-max pair of a full block is the fieldnorm id and (capped) frequency of the
// document with the best BM25 term-frequency factor under the segment's own statistics
// (ties go to the later document); without field norms it is (0, largest frequency), which
// no document's score can exceed.
//
// Example, a "freq" field: docs 3 and 7 with frequencies 2 and 1 → 83 84 82 81 (no skip
// data, tail deltas 3 and 4, then the frequencies). A "basic" field, docs 0 … 127 → 85,
// the entry 7F 00 00 00 40, then a block of width 0 (no bytes): 6 bytes in all.
//
// One pass: a term's skip entries and blocks are buffered and written when it closes, so a
// term costs at most three writes. A list that would reach 4 GiB cannot be addressed by
// its TermInfo: `close_term` refuses it with InvalidInput and writes nothing of it.
//
// Thread safety: belongs to the one thread that serializes the field.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "bitpacker/block_bit_packer.h"
#include "common/counting_writer.h"
#include "common/io_error.h"
#include "fieldnorm/fieldnorm_reader.h"
#include "postings/doc_set.h"
#include "postings/postings_format.h"
#include "query/bm25_weight.h"
#include "schema/field_type.h"

namespace sevrik {

class PostingsSerializer {
 public:
  // Writes into `output` (which must outlive the serializer). `fieldnorm_reader` holds the
  // new segment's field norms of the field, if it keeps them; `average_fieldnorm` is the
  // field's tokens per document.
  PostingsSerializer(Write& output, float average_fieldnorm, IndexRecordOption mode,
                     std::optional<FieldNormReader> fieldnorm_reader);
  PostingsSerializer(const PostingsSerializer&) = delete;
  PostingsSerializer& operator=(const PostingsSerializer&) = delete;

  // Starts a term of `term_doc_freq` documents; `record_term_freq` false writes it without
  // frequencies even in a field that records them. A term_doc_freq above the segment's
  // document count stops the process (it is only used for a term with frequencies).
  void new_term(uint32_t term_doc_freq, bool record_term_freq);
  // Adds the next document (increasing ids) of the current term.
  void write_doc(DocId doc, uint32_t term_freq);
  // Writes the current term's list of `doc_freq` documents. Returns the output's error, or
  // InvalidInput when the list would be 4 GiB or longer.
  IoResult<void> close_term(uint32_t doc_freq);
  // Bytes written so far (the offsets of the TermInfo postings ranges).
  uint64_t written_bytes() const { return output_.written_bytes(); }
  // Flushes the output.
  IoResult<void> close() { return output_.flush(); }

 private:
  void write_block();
  // The block-max pair of the full block: (fieldnorm id, term frequency).
  std::pair<uint8_t, uint32_t> block_max_pair() const;

  BlockBitPacker packer_;
  CountingWriter output_;
  IndexRecordOption mode_;
  std::optional<FieldNormReader> fieldnorm_reader_;
  float average_fieldnorm_;

  bool term_has_freq_ = false;
  std::optional<Bm25Weight> bm25_weight_;  // the current term's, when it has frequencies and norms
  DocId last_encoded_doc_ = 0;
  size_t block_len_ = 0;
  std::array<uint32_t, kCompressionBlockSize> docs_{};
  std::array<uint32_t, kCompressionBlockSize> term_freqs_{};
  std::array<uint32_t, kCompressionBlockSize> scratch_{};
  std::vector<uint8_t> postings_;  // the current term's blocks and tail
  std::vector<uint8_t> skip_;      // the current term's skip entries
};

}  // namespace sevrik
