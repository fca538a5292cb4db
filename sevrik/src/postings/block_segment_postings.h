// BlockSegmentPostings: a term's postings list (format in postings/postings_serializer.h)
// read a block of up to 128 documents at a time.
//
// The cursor walks the skip entries (SkipReader) and decodes a block only when its
// documents are asked for: `advance` and `seek` decode, `shallow_seek` only moves over skip
// entries, so block-max pruning can look at blocks without decoding them. Frequencies are
// decoded only when the field stores them, the caller asked for them and the list was
// written with them (reads_freqs).
//
// Damaged data: `open` checks the skip length and that the skip data holds exactly one
// entry per full block. A skip entry below the previous one plus 128, found when the walk
// reaches it, and a block found damaged when it is decoded — packed bytes or a VInt beyond
// the list, a width above 32, a last doc that disagrees with its skip entry, doc ids that do
// not rise, a doc id reaching TERMINATED or the segment's document count, a term frequency
// of 0 among the frequencies read — end the list early: the cursor shows TERMINATED and
// error() holds a DataCorruption. Callers that must know whether the list was read whole
// (merges, counts) check error() once they reach TERMINATED. No damage makes the cursor
// read outside the list's bytes.
//
// Thread safety: belongs to one thread; copies share the list's bytes and may be used on
// different threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "common/error.h"
#include "common/file_slice.h"
#include "common/shared_bytes.h"
#include "fieldnorm/fieldnorm_reader.h"
#include "postings/block_decoder.h"
#include "postings/doc_set.h"
#include "postings/skip_reader.h"
#include "query/bm25_weight.h"
#include "schema/field_type.h"

namespace sevrik {

enum class FreqReadingOption : uint8_t {
  NoFreq,    // the field or the list has no frequencies
  SkipFreq,  // it has them, but they were not asked for
  ReadFreq,
};

class BlockSegmentPostings {
 public:
  // Opens the list of `doc_freq` documents in `data` (its TermInfo postings range) of a
  // field recording `record_option`, reading what `requested_option` asks for. A list
  // whose skip entries are 5 bytes is read as "basic" (a term written without
  // frequencies). Fails with the slice's I/O error, with InvalidData "Reach end of buffer
  // while reading VInt" when the skip length is cut short, and with DataCorruption when
  // the skip data does not fit the list or its length matches no entry layout. Doc ids
  // at or above `max_doc` (the segment's document count) are damage like the rest. Each
  // DataCorruption names `file` (the segment's postings file) when it is given.
  static Result<BlockSegmentPostings> open(uint32_t doc_freq, const FileSlice& data, IndexRecordOption record_option,
                                           IndexRecordOption requested_option, DocId max_doc = TERMINATED,
                                           std::shared_ptr<const std::filesystem::path> file = nullptr);
  // A cursor over no documents (for a term absent from a segment); it reads_freqs.
  static BlockSegmentPostings empty();
  // `open` into this cursor, which must be fresh from empty() and read nothing yet, so that
  // a cursor kept inside a scorer decodes its blocks where it stays instead of being moved
  // there (its decoded blocks are large). Fails as `open` does, leaving the cursor fit only
  // to be destroyed.
  Result<void> open_into(uint32_t doc_freq, const FileSlice& data, IndexRecordOption record_option,
                         IndexRecordOption requested_option, DocId max_doc = TERMINATED,
                         std::shared_ptr<const std::filesystem::path> file = nullptr);

  // Decodes the current block unless it is decoded already.
  void load_block();
  // Moves to the next block and decodes it.
  void advance();
  // Moves over skip entries to the block that may hold `target` (at most TERMINATED)
  // without decoding it.
  void shallow_seek(DocId target);
  // shallow_seek, then load_block.
  void seek(DocId target);

  // The decoded docs and frequencies of the current block.
  std::span<const uint32_t> docs() const { return doc_decoder_.output_array(); }
  std::span<const uint32_t> freqs() const { return freq_decoder_.output_array(); }
  DocId doc(size_t i) const { return doc_decoder_.output(i); }
  uint32_t freq(size_t i) const { return freq_decoder_.output(i); }
  // All 128 doc slots, TERMINATED past the block's documents.
  const std::array<uint32_t, kCompressionBlockSize>& full_docs() const { return doc_decoder_.full_output(); }
  const std::array<uint32_t, kCompressionBlockSize>& full_freqs() const { return freq_decoder_.full_output(); }
  size_t block_len() const { return doc_decoder_.output_len(); }
  uint32_t doc_freq() const { return doc_freq_; }
  const SkipReader& skip_reader() const { return skip_reader_; }
  // Stream index of the current block's first position.
  uint64_t position_offset() const { return skip_reader_.position_offset(); }
  FreqReadingOption freq_reading_option() const { return freq_reading_; }
  // Whether frequencies are decoded. A term may be written without them in a field that
  // records them (a JSON field's number, bool and date leaves): a list with full blocks
  // shows it in its skip entries, a shorter one in what its one block holds, so this is
  // known once the cursor is open. Without them every document counts one occurrence and
  // no block bound is computed from frequencies.
  bool reads_freqs() const { return freq_reading_ == FreqReadingOption::ReadFreq; }
  bool block_is_loaded() const { return block_loaded_; }

  // A score no document of the current block exceeds under `weight`: from the skip entry's
  // block-max pair for a full block; for the tail, the weight's upper bound until it is
  // decoded, then the best score of its documents. Computed once per block.
  float block_max_score(const FieldNormReader& fieldnorm_reader, const Bm25Weight& weight);
  // A score no document from `first` through `last` exceeds under `weight`, looking at the
  // blocks from the current one up to the one holding `last` that end at or after `first`:
  // the current block's block_max_score when it reaches `first` and, for the blocks after
  // it, their skip entries' bounds (the weight's upper bound for the tail), read on a copy
  // of the skip reader so that the cursor does not move.
  float max_score_between(DocId first, DocId last, const FieldNormReader& fieldnorm_reader, const Bm25Weight& weight);

  // The damage that ended the list early, if any.
  const std::optional<SevrikError>& error() const { return error_; }

 private:
  BlockSegmentPostings() : doc_decoder_(TERMINATED), freq_decoder_(1) {}
  void mark_corrupted(const char* what);
  // The bound of a block from its skip entry alone.
  static float skip_entry_max_score(const BlockInfo& info, const Bm25Weight& weight);

  BlockDecoder doc_decoder_;
  BlockDecoder freq_decoder_;
  FreqReadingOption freq_reading_ = FreqReadingOption::NoFreq;
  std::optional<float> block_max_score_cache_;
  uint32_t doc_freq_ = 0;
  DocId max_doc_ = TERMINATED;     // every doc id is below it
  std::shared_ptr<const std::filesystem::path> file_;  // named by its errors, when known
  SharedBytes bytes_;              // keeps `data_` and the skip data alive
  std::span<const uint8_t> data_;  // the blocks and the tail
  SkipReader skip_reader_;
  bool block_loaded_ = false;
  std::optional<SevrikError> error_;
};

}  // namespace sevrik
