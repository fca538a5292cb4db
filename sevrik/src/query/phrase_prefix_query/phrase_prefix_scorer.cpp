/*
 * Walks the documents that match the fixed terms and keeps those where an expansion stands at the
 * expected position. The head, either one term's postings or a phrase scorer, decides which
 * document comes next; the expansions only follow it. Advance and seek both move the head first
 * and then call matches_prefix, which reads the positions and records the frequency. The lists
 * move only forward, so documents must be visited in increasing order.
 */
#include "query/phrase_prefix_query/phrase_prefix_scorer.h"

#include <algorithm>

#include "common/panic.h"

namespace sevrik {

PhrasePrefixScorer PhrasePrefixScorer::create(std::vector<std::pair<uint64_t, SegmentPostings>> fixed,
                                              std::optional<Bm25Weight> bm25, FieldNormReader fieldnorms,
                                              std::vector<SegmentPostings> expansions, uint64_t prefix_offset) {
  if (fixed.empty()) panic("PhrasePrefixScorer must have at least two terms");
  uint64_t top = 0;
  for (const auto& [offset, postings] : fixed) top = std::max(top, offset);
  // With fixed offsets 0 and 1 and the prefix at 2 this is max(1, 2) - 2 = 0. It is zero whenever
  // the prefix's offset is at least every fixed one.
  const auto expansion_shift = static_cast<uint32_t>(std::max(top, prefix_offset) - prefix_offset);
  Head head = [&]() -> Head {
    if (fixed.size() == 1) {
      // A term at offset 0 with the prefix at 2 gets shift 2, so its position 7 is compared with
      // an expansion at 9. The subtraction relies on the prefix's offset not being below the
      // term's. The model and the norms are not used on this path.
      OneTerm one{std::move(fixed[0].second), static_cast<uint32_t>(prefix_offset - fixed[0].first), {}};
      one.positions.reserve(kPhrasePositionListCapacity);
      return one;
    }
    return PhraseScorer::new_with_offset(std::move(fixed), std::move(bm25), std::move(fieldnorms), 0, 1);
  }();
  PhrasePrefixScorer scorer(std::move(head), std::move(expansions), expansion_shift);
  // The head already stands on its first document, which has not been tested against the
  // expansions yet; advancing without this test would skip it.
  if (scorer.doc() != TERMINATED && !scorer.matches_prefix()) scorer.advance();
  return scorer;
}

PhrasePrefixScorer::PhrasePrefixScorer(Head head, std::vector<SegmentPostings> expansions, uint32_t expansion_shift)
    : head_(std::move(head)), expansions_(std::move(expansions)), expansion_shift_(expansion_shift) {
  expansion_positions_.reserve(kPhrasePositionListCapacity);
}

bool PhrasePrefixScorer::matches_prefix() {
  const DocId d = doc();
  const std::vector<uint32_t>* phrase_positions;
  if (auto* one = std::get_if<OneTerm>(&head_)) {
    // An empty list means the positions have not been read for this document, so a repeated call
    // reuses them.
    if (one->positions.empty()) one->postings.positions_with_offset(one->shift, one->positions);
    phrase_positions = &one->positions;
  } else {
    phrase_positions = &std::get<PhraseScorer>(head_).phrase_positions();
  }
  uint32_t count = 0;
  for (SegmentPostings& expansion : expansions_) {
    if (expansion.doc() > d) continue;
    // The seek may overshoot, hence the second comparison. For document 8, an expansion at 5 that
    // lands on 11 does not count and then rests until the head reaches 11.
    if (expansion.doc() < d) expansion.seek(d);
    if (expansion.doc() != d) continue;
    expansion.positions_with_offset(expansion_shift_, expansion_positions_);
    // Sums over all expansions: head positions 3 and 9 against one expansion at 9 and another at 3
    // and 9 give 1 + 2 = 3.
    count += count_equal_pairs(*phrase_positions, expansion_positions_);
  }
  prefix_freq_ = count;
  return count > 0;
}

DocId PhrasePrefixScorer::advance() {
  for (;;) {
    DocId d;
    if (auto* one = std::get_if<OneTerm>(&head_)) {
      // Must be cleared with every move, or matches_prefix would compare the previous document's
      // positions.
      one->positions.clear();
      d = one->postings.advance();
    } else {
      d = std::get<PhraseScorer>(head_).advance();
    }
    if (d == TERMINATED || matches_prefix()) return d;
  }
}

DocId PhrasePrefixScorer::seek(DocId target) {
  DocId d;
  if (auto* one = std::get_if<OneTerm>(&head_)) {
    one->positions.clear();
    d = one->postings.seek(target);
  } else {
    d = std::get<PhraseScorer>(head_).seek(target);
  }
  if (d == TERMINATED || matches_prefix()) return d;
  // The target's document fits the head but not the prefix, so the search goes on to the next full
  // match.
  return advance();
}

DocId PhrasePrefixScorer::doc() const {
  if (const auto* one = std::get_if<OneTerm>(&head_)) return one->postings.doc();
  return std::get<PhraseScorer>(head_).doc();
}

uint32_t PhrasePrefixScorer::size_hint() const {
  if (const auto* one = std::get_if<OneTerm>(&head_)) return one->postings.size_hint();
  return std::get<PhraseScorer>(head_).size_hint();
}

float PhrasePrefixScorer::score() {
  // A match needs at least one head position, so the list is filled whenever the scorer stands on
  // a match.
  if (auto* one = std::get_if<OneTerm>(&head_)) return one->positions.empty() ? 0.0f : 1.0f;
  return std::get<PhraseScorer>(head_).score();
}

std::optional<SevrikError> PhrasePrefixScorer::error() const {
  if (const auto* one = std::get_if<OneTerm>(&head_)) {
    if (const auto& e = one->postings.error()) return e;
  } else if (auto e = std::get<PhraseScorer>(head_).error()) {
    return e;
  }
  for (const SegmentPostings& expansion : expansions_) {
    if (const auto& e = expansion.error()) return e;
  }
  return std::nullopt;
}

}  // namespace sevrik
