// PhrasePrefixScorer: the documents of one segment in which the fixed terms of a phrase
// occur as an exact phrase and, at the prefix's place, one of the prefix's expansions (the
// dictionary terms beginning with it) occurs.
//
// The head matches the fixed terms:
//   OneTerm    one fixed term: its postings, its positions shifted to the prefix's place
//              (prefix offset − the term's offset), read once per document on demand;
//   ManyTerms  several: a PhraseScorer with slop 0 and base offset 1, whose phrase
//              positions are the place directly after the last fixed term (whatever gap
//              the query's offsets leave before the prefix).
// Each document of the head is kept when some expansion stands on it at one of the head's
// positions; `prefix_freq` counts those coincidences. Expansions already beyond the
// document are not moved.
//
// Score: OneTerm 1.0 for every match; ManyTerms the phrase scorer's own score (BM25 of the
// fixed phrase's occurrences, not of prefix_freq; 1.0 with scoring off).
//
// Damaged postings or positions end a list early or leave its positions empty; error()
// then holds the DataCorruption.
//
// Thread safety: belongs to one thread; its expansions move in step with it.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "fieldnorm/fieldnorm_reader.h"
#include "postings/segment_postings.h"
#include "query/bm25_weight.h"
#include "query/phrase_query/phrase_scorer.h"
#include "query/scorer.h"

namespace sevrik {

class PhrasePrefixScorer final : public Scorer {
 public:
  // Over the fixed terms' (offset, postings with positions) pairs (at least one; none stops
  // the process), the boosted model (absent with scoring off), the field norms, the
  // expansions' postings with positions in dictionary order and the prefix's offset
  // (at least every fixed offset). Stands on its first match.
  static PhrasePrefixScorer create(std::vector<std::pair<uint64_t, SegmentPostings>> fixed,
                                   std::optional<Bm25Weight> bm25, FieldNormReader fieldnorms,
                                   std::vector<SegmentPostings> expansions, uint64_t prefix_offset);

  // Whether an expansion occurs at one of the head's positions in the current document;
  // sets prefix_freq.
  bool matches_prefix();
  // The coincidences found in the current document.
  uint32_t prefix_freq() const { return prefix_freq_; }

  DocId advance() override;
  DocId seek(DocId target) override;
  size_t fill_buffer(DocBuffer buffer) override { return default_fill_buffer(*this, buffer); }
  DocId doc() const override;
  uint32_t size_hint() const override;
  uint32_t count(const AliveBitSet& alive) override { return default_count(*this, alive); }
  uint32_t count_including_deleted() override { return default_count_including_deleted(*this); }
  float score() override;
  // The damage met in the fixed terms' or the expansions' postings or positions, if any.
  std::optional<SevrikError> error() const override;

 private:
  struct OneTerm {
    SegmentPostings postings;
    uint32_t shift;
    std::vector<uint32_t> positions;  // of the current document; empty until first needed
  };
  using Head = std::variant<OneTerm, PhraseScorer>;

  PhrasePrefixScorer(Head head, std::vector<SegmentPostings> expansions, uint32_t expansion_shift);

  Head head_;
  std::vector<SegmentPostings> expansions_;
  uint32_t expansion_shift_;
  std::vector<uint32_t> expansion_positions_;
  uint32_t prefix_freq_ = 0;
};

}  // namespace sevrik
