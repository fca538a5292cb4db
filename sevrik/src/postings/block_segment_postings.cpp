#include "postings/block_segment_postings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "common/vint.h"

namespace sevrik {
namespace {

SevrikError corrupt(const std::shared_ptr<const std::filesystem::path>& file, const std::string& what) {
  if (file) return DataCorruption(*file, "postings list: " + what);
  return SevrikError::data_corruption("postings list: " + what);
}

// Whether `docs` rise strictly, the first above `previous` (the previous block's last doc;
// 0 before the first block, whose first doc may be 0).
bool rises(const std::array<uint32_t, kCompressionBlockSize>& docs, DocId previous) {
  bool falls = previous != 0 && docs[0] <= previous;
  for (size_t i = 1; i < docs.size(); ++i) falls |= docs[i] <= docs[i - 1];
  return !falls;
}

}  // namespace

Result<BlockSegmentPostings> BlockSegmentPostings::open(uint32_t doc_freq, const FileSlice& data,
                                                        IndexRecordOption record_option,
                                                        IndexRecordOption requested_option, DocId max_doc,
                                                        std::shared_ptr<const std::filesystem::path> file) {
  BlockSegmentPostings p = empty();
  if (auto opened = p.open_into(doc_freq, data, record_option, requested_option, max_doc, std::move(file)); !opened) {
    return fail(std::move(opened.error()));
  }
  return p;
}

Result<void> BlockSegmentPostings::open_into(uint32_t doc_freq, const FileSlice& data, IndexRecordOption record_option,
                                             IndexRecordOption requested_option, DocId max_doc,
                                             std::shared_ptr<const std::filesystem::path> file) {
  auto bytes = data.read_bytes();
  if (!bytes) return fail(bytes.error());
  BlockSegmentPostings& p = *this;
  p.block_loaded_ = false;
  p.doc_freq_ = doc_freq;
  p.max_doc_ = std::min(max_doc, TERMINATED);
  p.file_ = std::move(file);
  p.bytes_ = std::move(*bytes);
  ByteReader in(p.bytes_.as_span());
  std::span<const uint8_t> skip_data;
  if (doc_freq >= kCompressionBlockSize) {
    auto skip_len = VInt::deserialize(in);
    if (!skip_len) return fail(skip_len.error());
    if (*skip_len > in.remaining()) {
      return fail(corrupt(p.file_, "skip data of " + std::to_string(*skip_len) + " bytes but " +
                          std::to_string(in.remaining()) + " bytes left"));
    }
    skip_data = in.rest().first(*skip_len);
    in.read_up_to(*skip_len);
    const uint64_t num_blocks = doc_freq / kCompressionBlockSize;
    if (skip_data.size() < kSkipEntryLenFreq * num_blocks) record_option = IndexRecordOption::Basic;
    if (skip_data.size() != skip_entry_len(record_option) * num_blocks) {
      return fail(corrupt(p.file_, "skip data of " + std::to_string(skip_data.size()) + " bytes for " +
                          std::to_string(num_blocks) + " blocks"));
    }
  }
  p.data_ = in.rest();
  if (record_option == IndexRecordOption::Basic) {
    p.freq_reading_ = FreqReadingOption::NoFreq;
  } else if (requested_option == IndexRecordOption::Basic) {
    p.freq_reading_ = FreqReadingOption::SkipFreq;
  } else {
    p.freq_reading_ = FreqReadingOption::ReadFreq;
  }
  p.skip_reader_ = SkipReader(skip_data, doc_freq, record_option);
  p.load_block();
  return {};
}

BlockSegmentPostings BlockSegmentPostings::empty() {
  // The private constructor already fills the slots with TERMINATED and 1. A list without
  // documents has no frequency to miss and no block whose bound could be wrong, so it
  // counts as reading them: a word absent from one field keeps the pruned loops.
  BlockSegmentPostings p;
  p.freq_reading_ = FreqReadingOption::ReadFreq;
  p.block_loaded_ = true;
  return p;
}

void BlockSegmentPostings::mark_corrupted(const char* what) {
  error_ = corrupt(file_, what);
  skip_reader_.terminate();
  doc_decoder_.clear(TERMINATED);
  freq_decoder_.clear(1);
  block_max_score_cache_.reset();
  block_loaded_ = true;
}

void BlockSegmentPostings::load_block() {
  if (block_loaded_) return;
  block_loaded_ = true;
  const BlockInfo& info = skip_reader_.block_info();
  const size_t offset = skip_reader_.byte_offset();
  const DocId previous = skip_reader_.last_doc_in_previous_block();

  if (!info.is_bit_packed()) {
    const size_t n = info.num_docs;
    if (n == 0) {
      // The walk also ends here when the skip reader refused an entry.
      if (skip_reader_.corrupted()) return mark_corrupted("skip entries not increasing");
      doc_decoder_.clear(TERMINATED);
      return;
    }
    if (offset > data_.size()) return mark_corrupted("tail beyond the list");
    const std::span<const uint8_t> tail = data_.subspan(offset);
    const auto consumed = doc_decoder_.uncompress_vint_sorted(tail, previous, n, TERMINATED);
    if (!consumed) return mark_corrupted("damaged tail doc ids");
    if (doc_decoder_.output(n - 1) >= max_doc_) return mark_corrupted("doc id beyond the segment");
    if (freq_reading_ != FreqReadingOption::NoFreq && *consumed == tail.size() && doc_freq_ < kCompressionBlockSize) {
      // A list of one short block written without frequencies (a JSON field's number, bool
      // and date leaves) shows it only here.
      freq_reading_ = FreqReadingOption::NoFreq;
    }
    if (freq_reading_ == FreqReadingOption::ReadFreq && *consumed < tail.size()) {
      if (!freq_decoder_.uncompress_vint_unsorted(tail.subspan(*consumed), n, TERMINATED)) {
        return mark_corrupted("damaged tail frequencies");
      }
    }
    return;
  }

  if (info.doc_num_bits > BlockBitPacker::kMaxNumBits || info.tf_num_bits > BlockBitPacker::kMaxNumBits) {
    return mark_corrupted("bit width above 32");
  }
  const size_t doc_bytes = BlockBitPacker::compressed_block_size(info.doc_num_bits);
  const size_t tf_bytes = BlockBitPacker::compressed_block_size(info.tf_num_bits);
  if (offset > data_.size() || data_.size() - offset < doc_bytes + tf_bytes) {
    return mark_corrupted("packed block beyond the list");
  }
  const std::span<const uint8_t> block = data_.subspan(offset);
  if (info.strict_delta_encoded) {
    doc_decoder_.uncompress_block_strictly_sorted(block, previous == 0 ? std::nullopt : std::optional(previous),
                                                  info.doc_num_bits);
  } else {
    doc_decoder_.uncompress_block_sorted(block, previous, info.doc_num_bits);
  }
  const DocId last = doc_decoder_.output(kCompressionBlockSize - 1);
  if (last != skip_reader_.last_doc_in_block() || last >= TERMINATED) {
    return mark_corrupted("block disagrees with its skip entry");
  }
  // A strictly sorted block rises by 1 to 2^width per document, so it can only fall where
  // its deltas can add up past 2^32 (a width above 24); a sorted one may repeat a document.
  // Only those are checked one by one: a block that rises throughout holds no doc id above
  // its last one.
  const bool may_fall = !info.strict_delta_encoded ||
                        uint64_t{previous} + (uint64_t{kCompressionBlockSize} << info.doc_num_bits) > UINT32_MAX;
  if (may_fall && !rises(doc_decoder_.full_output(), previous)) {
    return mark_corrupted("doc ids of a block not increasing");
  }
  if (last >= max_doc_) return mark_corrupted("doc id beyond the segment");
  if (freq_reading_ == FreqReadingOption::ReadFreq) {
    freq_decoder_.uncompress_block_unsorted(block.subspan(doc_bytes), info.tf_num_bits);
    std::array<uint32_t, kCompressionBlockSize>& freqs = freq_decoder_.full_output_mut();
    if (info.strict_delta_encoded) {
      for (uint32_t& tf : freqs) tf += 1;
    }
    // Stored minus one, a frequency is 0 only where 2^32 − 1 was stored and wrapped, which
    // takes a width of 32; a block of the older layout stores them as they are. Only those
    // blocks are searched for a 0.
    if ((info.tf_num_bits == BlockBitPacker::kMaxNumBits || !info.strict_delta_encoded) &&
        std::ranges::find(freqs, 0u) != freqs.end()) {
      return mark_corrupted("term frequency of 0 in a block");
    }
  }
}

void BlockSegmentPostings::advance() {
  skip_reader_.advance();
  block_max_score_cache_.reset();
  block_loaded_ = false;
  load_block();
}

void BlockSegmentPostings::shallow_seek(DocId target) {
  if (skip_reader_.seek(target)) {
    block_max_score_cache_.reset();
    block_loaded_ = false;
  }
}

void BlockSegmentPostings::seek(DocId target) {
  shallow_seek(target);
  load_block();
}

float BlockSegmentPostings::block_max_score(const FieldNormReader& fieldnorm_reader, const Bm25Weight& weight) {
  if (block_max_score_cache_) return *block_max_score_cache_;
  const BlockInfo& info = skip_reader_.block_info();
  float score;
  if (info.is_bit_packed() || !block_loaded_) {
    score = skip_entry_max_score(info, weight);
  } else {
    score = 0.0f;
    const size_t n = std::min(doc_decoder_.output_len(), freq_decoder_.output_len());
    for (size_t i = 0; i < n; ++i) {
      const DocId d = doc_decoder_.output(i);
      // A doc beyond the field norms can only come from a damaged list; bound it from above.
      const float s = d < fieldnorm_reader.num_docs() ? weight.score(fieldnorm_reader.fieldnorm_id(d), freq_decoder_.output(i))
                                                      : weight.upper_bound();
      score = std::fmax(score, s);
    }
  }
  block_max_score_cache_ = score;
  return score;
}

float BlockSegmentPostings::skip_entry_max_score(const BlockInfo& info, const Bm25Weight& weight) {
  return info.is_bit_packed() ? weight.block_bound(info.block_wand_fieldnorm_id, info.block_wand_term_freq)
                              : weight.upper_bound();
}

float BlockSegmentPostings::max_score_between(DocId first, DocId last, const FieldNormReader& fieldnorm_reader,
                                              const Bm25Weight& weight) {
  SkipReader walk = skip_reader_;
  float score;
  if (walk.last_doc_in_block() >= first) {
    score = block_max_score(fieldnorm_reader, weight);
  } else {
    walk.seek(first);
    score = skip_entry_max_score(walk.block_info(), weight);
  }
  while (walk.last_doc_in_block() < last) {
    walk.advance();
    score = std::fmax(score, skip_entry_max_score(walk.block_info(), weight));
  }
  return score;
}

}  // namespace sevrik
