/*
 * Turns a term into cursors over one field's postings. A lookup goes through the term dictionary
 * to a TermInfo, whose document count is checked against the segment; its byte ranges are then cut
 * out of the postings and positions slices and opened as cursors. read_postings chains these
 * steps, while the *_from_terminfo calls start from a TermInfo the caller already holds and use it
 * as given. Nothing is changed after construction, so calls may come in any order.
 */
#include "index/inverted_index_reader.h"

#include <algorithm>
#include <string>

#include "common/bytes.h"

namespace sevrik {

namespace {
// The length of the token count at the front of a field's postings section.
constexpr uint64_t kTotalNumTokensLen = 8;
}  // namespace

IoResult<InvertedIndexReader> InvertedIndexReader::create(TermDictionary termdict, const FileSlice& postings_section,
                                                          FileSlice positions_section, IndexRecordOption record_option,
                                                          DocId max_doc,
                                                          std::shared_ptr<const std::filesystem::path> postings_file) {
  // A section of exactly 8 bytes passes and leaves an empty postings slice behind the count.
  if (postings_section.len() < kTotalNumTokensLen) return std::unexpected(unexpected_eof_error());
  auto parts = postings_section.split(kTotalNumTokensLen);
  if (!parts) return std::unexpected(parts.error());
  auto head = parts->first.read_bytes();
  if (!head) return std::unexpected(head.error());
  const uint64_t total_num_tokens = get_le(head->data(), kTotalNumTokensLen);
  return InvertedIndexReader(std::move(termdict), std::move(parts->second), std::move(positions_section),
                             record_option, total_num_tokens, max_doc, std::move(postings_file));
}

InvertedIndexReader InvertedIndexReader::empty(IndexRecordOption record_option) {
  // TERMINATED as the document limit switches off check_doc_freq, and the null path leaves damage
  // reports without a file name.
  return InvertedIndexReader(TermDictionary::empty(), FileSlice::empty(), FileSlice::empty(), record_option, 0,
                             TERMINATED, nullptr);
}

// Equality is allowed, since a term may occur in every document: with max_doc_ at 10, a count of
// 10 passes and 11 fails. TERMINATED means the limit is unknown, so nothing is compared.
IoResult<void> InvertedIndexReader::check_doc_freq(const TermInfo& info) const {
  // A sound term is in at most every document; a larger count would mislead the scoring
  // statistics that sum it.
  if (max_doc_ != TERMINATED && info.doc_freq > max_doc_) {
    return std::unexpected(IoError(IoErrorKind::InvalidData, "term info claims " + std::to_string(info.doc_freq) +
                                                                 " documents, the segment has " +
                                                                 std::to_string(max_doc_)));
  }
  return {};
}

IoResult<std::optional<TermInfo>> InvertedIndexReader::get_term_info(const Term& term) const {
  auto info = termdict_.get(term.value_bytes());
  // The outer layer tells whether the read worked, the inner one whether the term exists. A failed
  // read or an absent term skips the check and is returned unchanged.
  if (info && *info) {
    if (auto checked = check_doc_freq(**info); !checked) return std::unexpected(checked.error());
  }
  return info;
}

IoResult<TermInfo> InvertedIndexReader::term_info_from_ord(uint64_t term_ord) const {
  auto info = termdict_.term_info_from_ord(term_ord);
  if (!info) return info;
  if (auto checked = check_doc_freq(*info); !checked) return std::unexpected(checked.error());
  return info;
}

Result<std::optional<SegmentPostings>> InvertedIndexReader::read_postings(const Term& term,
                                                                          IndexRecordOption option) const {
  auto info = get_term_info(term);
  if (!info) return fail(info.error());
  // An absent term ends here as a successful empty optional, so callers must test both layers
  // before using the cursor.
  if (!*info) return std::optional<SegmentPostings>();
  auto postings = read_postings_from_terminfo(**info, option);
  if (!postings) return fail(postings.error());
  return std::optional<SegmentPostings>(std::move(*postings));
}

Result<SegmentPostings> InvertedIndexReader::read_postings_from_terminfo(const TermInfo& term_info,
                                                                         IndexRecordOption option) const {
  // read_postings_into needs a fresh cursor, and a local one also means that a half-opened cursor
  // is dropped on failure instead of reaching the caller.
  SegmentPostings postings = SegmentPostings::empty();
  if (auto read = read_postings_into(term_info, option, postings); !read) return fail(std::move(read.error()));
  return postings;
}

Result<void> InvertedIndexReader::read_postings_into(const TermInfo& term_info, IndexRecordOption option,
                                                     SegmentPostings& postings) const {
  // Taking the minimum relies on the options being ordered from least to most detail: Freq asked
  // of a field recorded as Basic gives Basic.
  const IndexRecordOption effective = std::min(option, record_option_);
  auto slice = postings_file_slice_.slice(term_info.postings_range.start, term_info.postings_range.end);
  if (!slice) return fail(slice.error());
  // Both options are needed: record_option_ says what the stored bytes contain, effective what
  // this cursor is to deliver.
  if (auto opened = postings.block_cursor().open_into(term_info.doc_freq, *slice, record_option_, effective, max_doc_,
                                                      postings_file_);
      !opened) {
    return fail(std::move(opened.error()));
  }
  // The positions range is looked at only when positions will be delivered, so a lesser read does
  // not depend on it. If this part fails, the block cursor in postings is already open and the
  // caller should discard it.
  if (has_positions(effective)) {
    auto positions = positions_file_slice_.slice(term_info.positions_range.start, term_info.positions_range.end);
    if (!positions) return fail(positions.error());
    auto reader = PositionReader::open(*positions);
    if (!reader) return fail(reader.error());
    postings.set_position_reader(std::move(*reader));
  }
  return {};
}

// Gives the block cursor alone, with no position reader attached whatever option asks for. The
// option is handed on as asked, next to what the field recorded.
Result<BlockSegmentPostings> InvertedIndexReader::read_block_postings_from_terminfo(const TermInfo& term_info,
                                                                                   IndexRecordOption option) const {
  auto slice = postings_file_slice_.slice(term_info.postings_range.start, term_info.postings_range.end);
  if (!slice) return fail(slice.error());
  return BlockSegmentPostings::open(term_info.doc_freq, *slice, record_option_, option, max_doc_, postings_file_);
}

}  // namespace sevrik
