/*
 * Opens a phrase's terms in one segment and runs scoring, top-k search and explanation over the
 * documents that match. The three entry points share phrase_scorer, which collects the postings,
 * the boosted model and the field norms and hands them to a PhraseScorer. A term without postings
 * yields no scorer, and each caller turns that into its own empty result.
 */
#include "query/phrase_query/phrase_weight.h"

#include <memory>

#include "common/try.h"
#include "index/segment_reader.h"
#include "query/empty_scorer.h"
#include "query/candidate_pruning.h"
#include "query/empty_weight.h"

namespace sevrik {

Result<FieldNormReader> phrase_fieldnorm_reader(const SegmentReader& reader, Field field, bool scoring_on) {
  if (scoring_on) {
    SEVRIK_TRY_ASSIGN(section, reader.fieldnorms_reader_if_any(field));
    if (section) return std::move(*section);
  }
  return FieldNormReader::constant(reader.max_doc(), 1);
}

// Keeps the order and offsets of `terms`. An error means a read failed; an empty optional means
// the phrase cannot occur in this segment.
Result<std::optional<std::vector<std::pair<uint64_t, SegmentPostings>>>> phrase_postings(const SegmentReader& reader,
                                                                                          const PhraseTerms& terms) {
  std::vector<std::pair<uint64_t, SegmentPostings>> out;
  out.reserve(terms.size());
  for (const auto& [offset, term] : terms) {
    SEVRIK_TRY_ASSIGN(inverted_index, reader.inverted_index(term.field()));
    SEVRIK_TRY_ASSIGN(postings, inverted_index->read_postings(term, IndexRecordOption::Position));
    // A phrase needs every term, so one missing term settles the segment and the remaining terms
    // are not opened.
    if (!postings) return std::nullopt;
    out.emplace_back(offset, std::move(*postings));
  }
  return out;
}

Result<FieldNormReader> PhraseWeight::fieldnorm_reader(const SegmentReader& reader) const {
  return phrase_fieldnorm_reader(reader, phrase_terms_.front().second.field(), bm25_.has_value());
}

Result<std::optional<PhraseScorer>> PhraseWeight::phrase_scorer(const SegmentReader& reader, float boost) const {
  std::optional<Bm25Weight> boosted;
  if (bm25_) boosted = bm25_->boost_by(boost);
  const Field field = phrase_terms_.front().second.field();
  // Kept optional rather than replaced at once by constant norms, because its presence also
  // decides whether block bounds are enabled.
  std::optional<FieldNormReader> section;
  if (bm25_) {
    SEVRIK_TRY_ASSIGN(found, reader.fieldnorms_reader_if_any(field));
    section = std::move(found);
  }
  SEVRIK_TRY_ASSIGN(postings, phrase_postings(reader, phrase_terms_));
  if (!postings) return std::optional<PhraseScorer>();
  // With field norms, block bounds from the model's bounds for this segment's lengths.
  std::optional<SegmentLengths> block_lengths;
  if (section) {
    SEVRIK_TRY_ASSIGN(inverted_index, reader.inverted_index(field));
    // Must read num_docs before `section` is moved from below.
    block_lengths = SegmentLengths{inverted_index->total_num_tokens(), section->num_docs()};
  }
  FieldNormReader fieldnorms = section ? std::move(*section) : FieldNormReader::constant(reader.max_doc(), 1);
  return std::optional<PhraseScorer>(PhraseScorer::new_with_offset(std::move(*postings), std::move(boosted),
                                                                   std::move(fieldnorms), slop_, 0,
                                                                   block_lengths));
}

Result<void> PhraseWeight::for_each_pruning(float threshold, const SegmentReader& reader,
                                            const PruningCallback& callback) const {
  SEVRIK_TRY_ASSIGN(scorer, phrase_scorer(reader, 1.0f));
  if (!scorer) return {};
  // False with scoring off or a negative weight, where upper bounds cannot be used to skip
  // documents.
  if (scorer->bounds_candidates()) {
    CandidateScorer* members[] = {&*scorer};
    prune_candidates(members, threshold, callback);
  } else {
    for_each_pruning_scorer(*scorer, threshold, callback);
  }
  // Damaged postings end the walk early just like a normal end, so the error is looked up
  // afterwards.
  return scorer_status(*scorer);
}

Result<ScorerPtr> PhraseWeight::scorer(const SegmentReader& reader, float boost) const {
  SEVRIK_TRY_ASSIGN(scorer, phrase_scorer(reader, boost));
  if (!scorer) return std::make_unique<EmptyScorer>();
  return std::make_unique<PhraseScorer>(std::move(*scorer));
}

Result<Explanation> PhraseWeight::explain(const SegmentReader& reader, DocId doc) const {
  SEVRIK_TRY_ASSIGN(scorer, phrase_scorer(reader, 1.0f));
  // The scorer already stands on its first match, so a later one rules `doc` out without seeking
  // backwards: with a first match at 7, document 3 fails here. A successful seek also leaves
  // phrase_freq set for `doc`.
  if (!scorer || scorer->doc() > doc || scorer->seek(doc) != doc) return fail(does_not_match(doc));
  SEVRIK_TRY_ASSIGN(fieldnorms, fieldnorm_reader(reader));
  Explanation explanation("Phrase Scorer", scorer->score());
  if (bm25_) explanation.add_detail(bm25_->explain(fieldnorms.fieldnorm_id(doc), scorer->phrase_freq()));
  return explanation;
}

}  // namespace sevrik
