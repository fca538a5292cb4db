// InvertedIndexReader: one field of one segment as the query side and the merger read it —
// the field's term dictionary, its postings and its positions.
//
// The field's `.idx` section starts with the number of tokens indexed in the field over the
// segment (u64 little-endian); the TermInfo postings ranges count from the byte after it.
// The TermInfo positions ranges count from the start of the field's `.pos` section.
//
//   auto reader = segment_reader.inverted_index(field);
//   auto postings = (*reader)->read_postings(term, IndexRecordOption::Freq);
//   if (*postings) for (DocId d = (*postings)->doc(); d != TERMINATED; d = (*postings)->advance()) ...
//
// What a read gives is the lesser of what was asked for and what the field recorded: asking
// a frequencies-only field for positions gives no positions; asking a positions field for
// basic postings gives doc ids only.
//
// Results: a term that is absent is none, not an error. A damaged dictionary or postings
// list gives the I/O error or DataCorruption of the reader below (term_dictionary.h,
// block_segment_postings.h, position_reader.h); a TermInfo range outside the field's
// sections gives the range error of FileSlice.
//
// Thread safety: immutable; shared freely between threads. Each postings cursor it hands
// out belongs to the thread that asked for it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "common/error.h"
#include "common/file_slice.h"
#include "postings/block_segment_postings.h"
#include "postings/doc_set.h"
#include "postings/segment_postings.h"
#include "schema/field_type.h"
#include "schema/term.h"
#include "termdict/term_dictionary.h"
#include "termdict/term_info.h"

namespace sevrik {

class InvertedIndexReader {
 public:
  // Over one field's sections: splits the u64 token count off the front of
  // `postings_section`. Fails with UnexpectedEof "failed to fill whole buffer" when the
  // section is shorter than 8 bytes. Postings are checked to hold doc ids below `max_doc`;
  // their damage names `postings_file` when it is given.
  static IoResult<InvertedIndexReader> create(TermDictionary termdict, const FileSlice& postings_section,
                                              FileSlice positions_section, IndexRecordOption record_option,
                                              DocId max_doc = TERMINATED,
                                              std::shared_ptr<const std::filesystem::path> postings_file = nullptr);
  // A field without terms: every lookup finds nothing, no token was indexed.
  static InvertedIndexReader empty(IndexRecordOption record_option);

  const TermDictionary& terms() const { return termdict_; }
  uint64_t total_num_tokens() const { return total_num_tokens_; }
  // What was recorded for the field.
  IndexRecordOption record_option() const { return record_option_; }
  // The field's postings without the leading token count, and its positions.
  const FileSlice& postings_file_slice() const { return postings_file_slice_; }
  const FileSlice& positions_file_slice() const { return positions_file_slice_; }

  // The TermInfo of `term` (looked up by its value bytes; the field and type in its header
  // are not checked), or none when the field lacks it. Fails with InvalidData when the
  // TermInfo claims more documents than the segment has.
  IoResult<std::optional<TermInfo>> get_term_info(const Term& term) const;
  // The TermInfo of term ordinal `term_ord` (TermDictionary::term_info_from_ord), with the
  // same check of its document count.
  IoResult<TermInfo> term_info_from_ord(uint64_t term_ord) const;

  // The postings of `term`, reading what `option` asks for as far as the field has it;
  // none when the field lacks the term.
  Result<std::optional<SegmentPostings>> read_postings(const Term& term, IndexRecordOption option) const;
  // The same operation; the name says that deletes are not applied (postings never apply
  // them: the caller checks the segment's alive set).
  Result<std::optional<SegmentPostings>> read_postings_no_deletes(const Term& term, IndexRecordOption option) const {
    return read_postings(term, option);
  }
  Result<SegmentPostings> read_postings_from_terminfo(const TermInfo& term_info, IndexRecordOption option) const;
  // The same postings read into `postings`, which must be fresh from SegmentPostings::empty()
  // (BlockSegmentPostings::open_into), for a cursor that already stands where it is kept.
  Result<void> read_postings_into(const TermInfo& term_info, IndexRecordOption option,
                                  SegmentPostings& postings) const;
  Result<BlockSegmentPostings> read_block_postings_from_terminfo(const TermInfo& term_info,
                                                                 IndexRecordOption option) const;

 private:
  InvertedIndexReader(TermDictionary termdict, FileSlice postings, FileSlice positions, IndexRecordOption record_option,
                      uint64_t total_num_tokens, DocId max_doc,
                      std::shared_ptr<const std::filesystem::path> postings_file)
      : termdict_(std::move(termdict)),
        postings_file_slice_(std::move(postings)),
        positions_file_slice_(std::move(positions)),
        record_option_(record_option),
        total_num_tokens_(total_num_tokens),
        max_doc_(max_doc),
        postings_file_(std::move(postings_file)) {}

  // InvalidData when `info` claims more documents than the segment has.
  IoResult<void> check_doc_freq(const TermInfo& info) const;

  TermDictionary termdict_;
  FileSlice postings_file_slice_;
  FileSlice positions_file_slice_;
  IndexRecordOption record_option_;
  uint64_t total_num_tokens_;
  DocId max_doc_;
  std::shared_ptr<const std::filesystem::path> postings_file_;  // the segment's postings file, if known
};

}  // namespace sevrik
