// PhraseScorer: the documents of one segment in which the terms of a phrase occur at their
// relative offsets — exactly (slop 0) or displaced by at most `slop` positions — scored by
// BM25 with the number of phrase occurrences in place of the term frequency.
//
// Positions are aligned first: each term's positions are shifted by (largest phrase offset
// + base offset − the term's own offset), so that in an exact occurrence every term lands
// on the same shifted position. The scorer walks the intersection of the terms' postings
// (rarest term first) and, for each document holding every term, compares the shifted
// position lists member by member in the intersection's order:
//   - slop 0: the candidates are intersected exactly, in place;
//   - slop > 0: each candidate carries the displacement it has used so far, and the
//     carried-slop intersection below keeps the candidates still within the slop;
//   - the last member is counted against the candidates (scoring on) or only tested for
//     one pair within the slop (scoring off, where carried displacements are not added).
// A document is reported only when the position test succeeded; the scorer is built
// standing on its first matching document.
//
// Carried displacements are kept as full 32-bit values, so that slops of 256 and more
// compare correctly over three terms and more.
//
// Damaged postings or positions end a member's list early or leave its positions empty;
// error() then holds the DataCorruption.
//
// Thread safety: belongs to one thread; the position lists are its private work space.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "fieldnorm/fieldnorm_reader.h"
#include "postings/segment_postings.h"
#include "query/bm25_weight.h"
#include "query/candidate_pruning.h"
#include "query/intersection.h"
#include "query/scorer.h"

namespace sevrik {

// One term of the phrase inside the scorer's intersection: its postings, and the shift its
// positions are read with.
class PostingsWithOffset final : public DocSet {
 public:
  PostingsWithOffset(SegmentPostings postings, uint32_t shift) : postings_(std::move(postings)), shift_(shift) {}

  DocId advance() override { return postings_.advance(); }
  DocId seek(DocId target) override { return postings_.seek(target); }
  DocId doc() const override { return postings_.doc(); }
  uint32_t size_hint() const override { return postings_.size_hint(); }

  // Replaces `output` with the term's positions in the current document, each plus the
  // shift.
  void positions(std::vector<uint32_t>& output) { postings_.positions_with_offset(shift_, output); }
  uint32_t shift() const { return shift_; }
  uint32_t term_freq() const { return postings_.term_freq(); }
  BlockSegmentPostings& block_cursor() { return postings_.block_cursor(); }
  const std::optional<SevrikError>& error() const { return postings_.error(); }

 private:
  SegmentPostings postings_;
  uint32_t shift_;
};

// The carried-slop intersection of the candidates `left` (each with the displacement in
// `left_slops` it has used so far; a missing entry counts as 0) with the shifted positions
// `right`, walked once with two indexes. A pair matches when its distance plus the left
// side's carried displacement is at most `slop`; each match consumes both sides. Returns
// the number of matches.
//
// With `emit`, `left` and `left_slops` are replaced by the surviving candidates, each with
// the smallest displacement seen for it, in the order produced (not necessarily sorted):
// for every match the positions from the lower side up to the higher one, and after the
// walk the unmatched rest of one side still within the slop of the other's last value.
// `out_positions` and `out_slops` are the work buffers swapped with the inputs; they are
// left empty. Example, slop 3: left [5, 6] and right [7] give 1 and the candidates
// [5, 6, 7, 6] with displacements [2, 1, 1, 1].
uint32_t intersection_count_with_carrying_slop(std::vector<uint32_t>& left, std::vector<uint32_t>& left_slops,
                                               const std::vector<uint32_t>& right, uint32_t slop, bool emit,
                                               std::vector<uint32_t>& out_positions,
                                               std::vector<uint32_t>& out_slops);

// Keeps in `left` (sorted) the values that also occur in `right` (sorted), pairing each
// value of one side with at most one of the other. Returns how many remain.
size_t intersection_exact_in_place(std::vector<uint32_t>& left, const std::vector<uint32_t>& right);

// The number of equal pairs of two sorted lists (each value paired at most once): what
// intersection_exact_in_place would keep, without changing either list. Safe on any thread
// (its work table is the thread's own).
uint32_t count_equal_pairs(const std::vector<uint32_t>& left, const std::vector<uint32_t>& right);

// A segment's stored token count for a field and its documents with field norms.
struct SegmentLengths {
  uint64_t tokens;
  uint32_t norm_docs;
};

// The room the phrase scorers' position lists start with; they are reused from document to
// document.
inline constexpr size_t kPhrasePositionListCapacity = 100;

class PhraseScorer final : public CandidateScorer {
 public:
  // Over the terms' (phrase offset, postings with positions) pairs, at least two (fewer
  // stops the process). `bm25` is the boosted model, absent when scoring is off;
  // `fieldnorms` gives each document's fieldnorm id. The phrase weight passes base offset
  // 0; the phrase prefix scorer passes slop 0 and base offset 1.
  // `block_lengths`, when given, are the segment's stored token count and field-norm
  // documents for the phrase's field: they enable the block bounds below, scored under
  // `bm25` with bounds for those lengths (Bm25Weight::for_segment_with_norms, made on the
  // first need).
  static PhraseScorer new_with_offset(std::vector<std::pair<uint64_t, SegmentPostings>> term_postings,
                                      std::optional<Bm25Weight> bm25, FieldNormReader fieldnorms, uint32_t slop,
                                      uint64_t base_offset,
                                      std::optional<SegmentLengths> block_lengths = std::nullopt);

  // The position test for the current document of the intersection; with scoring on it
  // also sets phrase_freq.
  bool phrase_match();
  // The occurrences counted by the last position test with scoring on.
  uint32_t phrase_freq() const { return phrase_freq_; }
  // With slop 0, after a successful phrase_match: the shifted positions at which the whole
  // phrase occurs in the current document (the same list when asked again).
  const std::vector<uint32_t>& phrase_positions();

  DocId advance() override;
  DocId seek(DocId target) override;
  size_t fill_buffer(DocBuffer buffer) override { return default_fill_buffer(*this, buffer); }
  DocId doc() const override { return members_.doc(); }
  uint32_t size_hint() const override { return members_.size_hint(); }
  uint32_t count(const AliveBitSet& alive) override { return default_count(*this, alive); }
  uint32_t count_including_deleted() override { return default_count_including_deleted(*this); }
  // BM25 of phrase_freq with the document's fieldnorm; 1.0 with scoring off.
  float score() override;

  // The damage met in any term's postings or positions, if any.
  std::optional<SevrikError> error() const override { return members_.error(); }

  // Top-k pruning (query/candidate_pruning.h): the candidates are the documents holding
  // every term, and the test compares their positions.
  bool scoring_on() const { return bm25_.has_value(); }
  // Scoring on with a non-negative model (a negative boost turns bounds around).
  bool bounds_candidates() const override { return bm25_ && bm25_->weight() >= 0.0f; }
  DocId advance_candidate() override { return members_.advance(); }
  DocId seek_candidate(DocId target) override { return members_.seek(target); }
  bool confirm_candidate() override { return phrase_match(); }
  // BM25 grows with the frequency, and the occurrences counted are at most the positions
  // of the least frequent bounding member (every member for an exact phrase or two terms,
  // the last member for a slop over more terms): the model's score of that frequency,
  // raised by a rounding margin.
  float candidate_bound() override;
  // A segment with field norms for the phrase's field (the block-max data is then scored
  // under them).
  bool has_block_bounds() const override { return block_lengths_.has_value(); }
  // The smallest of the bounding members' block-max bounds of their current blocks, raised
  // by the margin (the same members as for candidate_bound).
  float block_bound() override;
  // The last document the current blocks of every term cover.
  DocId block_last_doc() override;

 private:
  using Members = Intersection<PostingsWithOffset>;
  PhraseScorer(Members members, size_t term_count, std::optional<Bm25Weight> bm25, FieldNormReader fieldnorms,
               uint32_t slop);
  // Member i in the intersection's own order (rarest first).
  PostingsWithOffset& member(size_t i);
  // The members from which on every one bounds the occurrences counted (see
  // candidate_bound).
  size_t first_bounding_member() const;

  Members members_;
  size_t term_count_;
  std::vector<uint32_t> candidates_;
  std::vector<uint32_t> next_positions_;
  std::vector<uint32_t> carried_slops_;  // parallel to candidates_ when slop_ > 0
  std::vector<uint32_t> out_positions_;
  std::vector<uint32_t> out_slops_;
  std::optional<Bm25Weight> bm25_;
  std::optional<SegmentLengths> block_lengths_;
  std::optional<Bm25Weight> block_model_;  // made from block_lengths_ on the first need
  FieldNormReader fieldnorms_;
  uint32_t slop_;
  uint32_t phrase_freq_ = 0;
};

}  // namespace sevrik
