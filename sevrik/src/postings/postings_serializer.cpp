/*
 * Encodes postings lists term by term. write_doc collects documents in fixed arrays, each full
 * block moves to postings_ with its entry in skip_, and close_term adds the tail and emits
 * everything. Skip entries precede the blocks on disk but are known only after packing, which is
 * why both are buffered. Each term needs new_term, then write_doc per document, then close_term,
 * because the arrays and buffers are shared by all terms.
 */
#include "postings/postings_serializer.h"

#include <string>

#include "common/bytes.h"
#include "common/vint.h"

namespace sevrik {
namespace {

// Packs `values` at `num_bits` onto the end of `out`.
void append_packed(std::vector<uint8_t>& out, uint8_t num_bits, auto&& compress) {
  const size_t at = out.size();
  // Grow first, then take the span: resizing may reallocate and would invalidate an earlier one.
  out.resize(at + BlockBitPacker::compressed_block_size(num_bits));
  compress(std::span<uint8_t>(out).subspan(at));
}

}  // namespace

PostingsSerializer::PostingsSerializer(Write& output, float average_fieldnorm, IndexRecordOption mode,
                                       std::optional<FieldNormReader> fieldnorm_reader)
    : output_(output),
      mode_(mode),
      fieldnorm_reader_(std::move(fieldnorm_reader)),
      average_fieldnorm_(average_fieldnorm) {}

void PostingsSerializer::new_term(uint32_t term_doc_freq, bool record_term_freq) {
  block_len_ = 0;
  last_encoded_doc_ = 0;
  term_has_freq_ = has_freq(mode_) && record_term_freq;
  bm25_weight_.reset();
  // A reader without documents is treated like missing norms, so block_max_pair falls back to the
  // largest frequency.
  if (term_has_freq_ && fieldnorm_reader_ && fieldnorm_reader_->num_docs() > 0) {
    bm25_weight_ = Bm25Weight::for_one_term_unexplained(term_doc_freq, fieldnorm_reader_->num_docs(), average_fieldnorm_);
  }
}

void PostingsSerializer::write_doc(DocId doc, uint32_t term_freq) {
  docs_[block_len_] = doc;
  term_freqs_[block_len_] = term_freq;
  if (++block_len_ == kCompressionBlockSize) {
    write_block();
    block_len_ = 0;
  }
}

std::pair<uint8_t, uint32_t> PostingsSerializer::block_max_pair() const {
  if (!bm25_weight_) {
    // Without field norms: the shortest length and the largest frequency bound every
    // document's score from above.
    uint32_t max_tf = 0;
    // Scans the whole array, which is valid only because this runs on full blocks; a partial block
    // would still hold stale entries.
    for (uint32_t tf : term_freqs_) max_tf = std::max(max_tf, tf);
    return {0, max_tf};
  }
  size_t best = 0;
  float best_value = bm25_weight_->tf_factor(fieldnorm_reader_->fieldnorm_id(docs_[0]), term_freqs_[0]);
  for (size_t i = 1; i < kCompressionBlockSize; ++i) {
    const float v = bm25_weight_->tf_factor(fieldnorm_reader_->fieldnorm_id(docs_[i]), term_freqs_[i]);
    // The negated comparison lets an equal later value win: factors 0.4, 0.7, 0.7 select index 2.
    if (!(v < best_value)) {
      best = i;
      best_value = v;
    }
  }
  return {fieldnorm_reader_->fieldnorm_id(docs_[best]), term_freqs_[best]};
}

void PostingsSerializer::write_block() {
  // Zero can mean "no previous block" because 128 strictly increasing ids end at 127 or higher, so
  // no full block has 0 as its last document.
  const std::optional<uint32_t> initial =
      last_encoded_doc_ == 0 ? std::nullopt : std::optional<uint32_t>(last_encoded_doc_);
  const uint8_t doc_bits = packer_.num_bits_strictly_sorted(initial, docs_);
  append_packed(postings_, doc_bits,
                [&](std::span<uint8_t> out) { packer_.compress_strictly_sorted(initial, docs_, out, doc_bits); });
  last_encoded_doc_ = docs_[kCompressionBlockSize - 1];
  put_le(skip_, last_encoded_doc_, 4);
  skip_.push_back(doc_bits | kStrictDeltaFlag);
  if (!term_has_freq_) return;

  uint32_t tf_sum = 0;
  for (size_t i = 0; i < kCompressionBlockSize; ++i) {
    // Frequencies must be at least 1, since 0 would wrap to the largest u32. A block of all ones
    // becomes all zeros.
    scratch_[i] = term_freqs_[i] - 1;
    tf_sum += term_freqs_[i];
  }
  const uint8_t tf_bits = packer_.num_bits(scratch_);
  append_packed(postings_, tf_bits, [&](std::span<uint8_t> out) { packer_.compress(scratch_, out, tf_bits); });
  skip_.push_back(tf_bits);
  if (mode_ == IndexRecordOption::Position) put_le(skip_, tf_sum, 4);
  const auto [fieldnorm_id, tf] = block_max_pair();
  skip_.push_back(fieldnorm_id);
  skip_.push_back(static_cast<uint8_t>(std::min<uint32_t>(tf, kBlockMaxTermFreqCap)));
}

IoResult<void> PostingsSerializer::close_term(uint32_t doc_freq) {
  if (block_len_ > 0) {
    // The tail goes straight into the growing buffer (up to 127 values of 5 bytes, twice).
    DocId previous = last_encoded_doc_;
    for (size_t i = 0; i < block_len_; ++i) {
      // After a block ending at 200, tail documents 203 and 210 are stored as 3 and 7.
      VInt::serialize_into_vec(docs_[i] - previous, postings_);
      previous = docs_[i];
    }
    if (term_has_freq_) {
      for (size_t i = 0; i < block_len_; ++i) VInt::serialize_into_vec(term_freqs_[i], postings_);
    }
    block_len_ = 0;
  }
  uint8_t skip_len[VInt::kMaxLen];
  size_t skip_len_len = 0;
  // The choice rests on doc_freq, not on skip_, so doc_freq must equal the number of write_doc
  // calls; otherwise the skip data written would not match the blocks.
  if (doc_freq >= kCompressionBlockSize) skip_len_len = VInt::serialize_into(skip_.size(), skip_len);
  const uint64_t total = skip_len_len + (skip_len_len ? skip_.size() : 0) + postings_.size();

  IoResult<void> result;
  // Checked before the first write: 4,294,967,295 bytes still pass, one more is refused.
  if (total > UINT32_MAX) {
    result = std::unexpected(
        IoError(IoErrorKind::InvalidInput, "postings list of " + std::to_string(total) + " bytes exceeds 4 GiB"));
  } else {
    std::span<const uint8_t> parts[3] = {{}, {}, postings_};
    if (skip_len_len) {
      parts[0] = std::span<const uint8_t>(skip_len, skip_len_len);
      parts[1] = skip_;
    }
    for (auto part : parts) {
      if (part.empty()) continue;
      result = output_.write_all(part);
      if (!result) break;
    }
  }
  // Runs after a failure too, because new_term does not clear these buffers and the next term
  // would otherwise begin with this one's bytes.
  postings_.clear();
  skip_.clear();
  bm25_weight_.reset();
  return result;
}

}  // namespace sevrik
