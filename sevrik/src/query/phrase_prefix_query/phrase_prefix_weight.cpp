/*
 * Opens everything one segment needs for a phrase prefix search and hands it to the scorer. Both
 * scorer and explain go through phrase_scorer, which boosts a copy of the model, opens the fixed
 * terms' postings and expands the prefix from the term dictionary. The weight itself is not
 * changed, so each call starts with fresh postings.
 */
#include "query/phrase_prefix_query/phrase_prefix_weight.h"

#include <memory>
#include <vector>

#include "common/try.h"
#include "index/segment_reader.h"
#include "query/automaton/automaton_weight.h"
#include "query/empty_scorer.h"
#include "query/empty_weight.h"

namespace sevrik {

Result<FieldNormReader> PhrasePrefixWeight::fieldnorm_reader(const SegmentReader& reader) const {
  return phrase_fieldnorm_reader(reader, phrase_terms_.front().second.field(), bm25_.has_value());
}

Result<std::optional<PhrasePrefixScorer>> PhrasePrefixWeight::phrase_scorer(const SegmentReader& reader,
                                                                            float boost) const {
  std::optional<Bm25Weight> boosted;
  if (bm25_) boosted = bm25_->boost_by(boost);
  SEVRIK_TRY_ASSIGN(fieldnorms, fieldnorm_reader(reader));
  SEVRIK_TRY_ASSIGN(fixed, phrase_postings(reader, phrase_terms_));
  // One absent fixed term rules out every match, so the dictionary is not searched for expansions.
  if (!fixed) return std::optional<PhrasePrefixScorer>();

  const Term& prefix = prefix_.second;
  SEVRIK_TRY_ASSIGN(inverted_index, reader.inverted_index(prefix.field()));
  auto builder = inverted_index->terms().range();
  builder.ge(prefix.value_bytes());
  const std::optional<std::vector<uint8_t>> successor = prefix_successor(prefix.value_bytes());
  // Without a successor there is no upper limit, and the stream may run to the last term of the
  // dictionary.
  if (successor) builder.lt(*successor);
  SEVRIK_TRY_ASSIGN(stream, builder.into_stream());
  std::vector<SegmentPostings> expansions;
  expansions.reserve(max_expansions_);
  // The stream is moved once more than the expansions taken, as the loop checks the limit
  // after moving.
  while (stream.advance()) {
    if (expansions.size() >= max_expansions_) break;
    SEVRIK_TRY_ASSIGN(postings, inverted_index->read_postings_from_terminfo(stream.value(), IndexRecordOption::Position));
    expansions.push_back(std::move(postings));
  }
  // The loop also ends when the stream fails, so this check tells a failure from a normal end. If
  // no term begins with the prefix, the scorer is still built but finds no match.
  if (const auto& error = stream.error()) return fail(SevrikError(*error));
  return std::optional<PhrasePrefixScorer>(PhrasePrefixScorer::create(
      std::move(*fixed), std::move(boosted), std::move(fieldnorms), std::move(expansions), prefix_.first));
}

Result<ScorerPtr> PhrasePrefixWeight::scorer(const SegmentReader& reader, float boost) const {
  SEVRIK_TRY_ASSIGN(scorer, phrase_scorer(reader, boost));
  if (!scorer) return std::make_unique<EmptyScorer>();
  return std::make_unique<PhrasePrefixScorer>(std::move(*scorer));
}

Result<Explanation> PhrasePrefixWeight::explain(const SegmentReader& reader, DocId doc) const {
  SEVRIK_TRY_ASSIGN(scorer, phrase_scorer(reader, 1.0f));
  // The scorer starts on its first match and cannot move back, so a document before that is
  // rejected without seeking. With a first match at 12, document 5 fails at once, while document
  // 20 is sought and must be hit exactly.
  if (!scorer || scorer->doc() > doc || scorer->seek(doc) != doc) return fail(does_not_match(doc));
  // Opened again because phrase_scorer moved its own reader into the scorer.
  SEVRIK_TRY_ASSIGN(fieldnorms, fieldnorm_reader(reader));
  Explanation explanation("Phrase Prefix Scorer", scorer->score());
  if (bm25_) explanation.add_detail(bm25_->explain(fieldnorms.fieldnorm_id(doc), scorer->prefix_freq()));
  return explanation;
}

}  // namespace sevrik
