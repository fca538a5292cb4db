/*
 * Builds one segment's scorer from the clauses' scorers and chooses the loop that runs over it.
 * The scorers are grouped by occur: should clauses become a union, must clauses an intersection,
 * and must-not clauses an exclusion around the result. A union of frequency-reading terms stays a
 * plain vector of TermScorer as long as possible, so that for_each_pruning can give it to
 * block_wand; the other paths turn it into a scorer with into_scorer. What find_should_terms
 * records lets scorer and for_each_pruning skip the grouping, and lets known_empty answer without
 * building scorers.
 */
#include "query/boolean_query/boolean_weight.h"

#include <algorithm>
#include <array>
#include <optional>
#include <type_traits>

#include "common/try.h"
#include "index/segment_reader.h"
#include "query/boolean_query/block_wand.h"
#include "query/candidate_pruning.h"
#include "query/boolean_query/max_score_union.h"
#include "query/boolean_query/required_optional_scorer.h"
#include "query/empty_scorer.h"
#include "query/empty_weight.h"
#include "query/exclude.h"
#include "query/intersection.h"
#include "query/term_pair_union.h"
#include "query/union.h"

namespace sevrik {
namespace {

// Each group keeps its scorers in clause order, and the occur's numeric value is the group's
// index. The first clause that fails ends the build and its error is returned.
Result<OccurScorers> per_occur_scorers(const std::vector<std::pair<Occur, std::shared_ptr<const Weight>>>& clauses,
                                       const SegmentReader& reader, float boost) {
  OccurScorers groups;
  for (const auto& [occur, weight] : clauses) {
    SEVRIK_TRY_ASSIGN(scorer, weight->scorer(reader, boost));
    groups[static_cast<size_t>(occur)].push_back(std::move(scorer));
  }
  return groups;
}

// Segments with fewer documents are collected by the plain union even where the max-score
// loop applies: every list there is short, and the loop's ranges, bounds and sorting cost
// more than scoring each document (measured on documentation sets of 60 and 171 files,
// against segments of about 1,000 documents where the loop does a third less work).
constexpr uint32_t kMaxScoreMinDocs = 512;

// The union of term scorers as one scorer: a summing pair is merged directly
// (TermPairUnion scores as the Union would), anything else is a Union.
template <class Combiner>
ScorerPtr term_union(std::vector<TermScorer> terms, Combiner combiner) {
  if constexpr (std::is_same_v<Combiner, SumWithCoordsCombiner>) {
    if (terms.size() == 2) return std::make_unique<TermPairUnion>(std::move(terms[0]), std::move(terms[1]));
  }
  return std::make_unique<Union<TermScorer, Combiner>>(std::move(terms), combiner);
}

}  // namespace

// The result is either a vector of term scorers, left open for block_wand, or a finished scorer. A
// lone scorer is handed back as it is, so even a single TermScorer comes out in the finished form.
// Callers pass at least one scorer.
template <class Combiner>
SpecializedScorer scorer_union(std::vector<ScorerPtr> scorers, Combiner combiner) {
  if (scorers.size() == 1) return std::move(scorers[0]);
  // The types are checked before anything is moved, because one scorer of another kind sends the
  // whole list to a union over ScorerPtr.
  const bool all_terms = std::all_of(scorers.begin(), scorers.end(),
                                     [](const ScorerPtr& s) { return dynamic_cast<TermScorer*>(s.get()) != nullptr; });
  if (!all_terms) return std::make_unique<Union<ScorerPtr, Combiner>>(std::move(scorers), combiner);
  std::vector<TermScorer> terms;
  terms.reserve(scorers.size());
  bool all_read_freqs = true;
  for (ScorerPtr& s : scorers) {
    auto term = std::get<0>(downcast<TermScorer>(std::move(s)));
    all_read_freqs = all_read_freqs && term->reads_freqs();
    terms.push_back(std::move(*term));
  }
  // Block bounds are sound only for terms that read frequencies. One term without them is enough
  // to close the list into a union here, which keeps it away from block_wand.
  if (all_read_freqs) return terms;
  return term_union(std::move(terms), combiner);
}

// The combiner matters only for the vector form; a finished scorer was already built with its own.
// Pass the combiner that was given to scorer_union.
template <class Combiner>
ScorerPtr into_scorer(SpecializedScorer scorer, Combiner combiner) {
  if (auto* terms = std::get_if<0>(&scorer)) return term_union(std::move(*terms), combiner);
  return std::move(std::get<1>(scorer));
}

// C is separate from the weight's own Combiner so that a summing weight can also build a scorer
// that combines no scores.
template <class Combiner>
template <class C>
Result<SpecializedScorer> BooleanWeight<Combiner>::complex_scorer(const SegmentReader& reader, float boost,
                                                                  C combiner) const {
  SEVRIK_TRY_ASSIGN(groups, per_occur_scorers(clauses_, reader, boost));
  return complex_scorer_of(std::move(groups), combiner);
}

// Consumes the groups. The vector form survives only when there are should clauses alone; a must
// or must-not clause leads to a finished scorer.
template <class Combiner>
template <class C>
SpecializedScorer BooleanWeight<Combiner>::complex_scorer_of(OccurScorers groups, C combiner) const {
  auto& should = groups[static_cast<size_t>(Occur::Should)];
  auto& must = groups[static_cast<size_t>(Occur::Must)];
  auto& must_not = groups[static_cast<size_t>(Occur::MustNot)];

  std::optional<SpecializedScorer> should_part;
  if (!should.empty()) should_part = scorer_union(std::move(should), combiner);
  ScorerPtr exclusion;
  // An exclusion is only asked which documents it holds, so its scores are not combined.
  if (!must_not.empty()) exclusion = into_scorer(scorer_union(std::move(must_not), DoNothingCombiner()), DoNothingCombiner());
  ScorerPtr must_part;
  if (!must.empty()) must_part = intersect_scorers(std::move(must));

  SpecializedScorer positive;
  if (should_part && must_part) {
    // Once a must clause is present, should clauses can raise a score but cannot add or remove a
    // document. Without scoring they are therefore dropped and the must part stands alone.
    if (scoring_on_) {
      positive = std::make_unique<RequiredOptionalScorer<C>>(std::move(must_part),
                                                             into_scorer(std::move(*should_part), combiner), combiner);
    } else {
      positive = std::move(must_part);
    }
  } else if (must_part) {
    positive = std::move(must_part);
  } else if (should_part) {
    positive = std::move(*should_part);
  } else {
    // Must-not clauses alone select nothing, so an exclusion built above is discarded here.
    return SpecializedScorer(std::make_unique<EmptyScorer>());
  }
  // Exclude wraps a single scorer, so a vector of terms is closed into a union first and no longer
  // reaches block_wand.
  if (exclusion) return SpecializedScorer(std::make_unique<Exclude>(into_scorer(std::move(positive), combiner), std::move(exclusion)));
  return positive;
}

// Records the clauses' concrete types when all are should clauses over a term or a boolean weight
// with the same Combiner. For a should term followed by a must term it returns at the second
// clause and records nothing. The raw pointers stay valid because clauses_ shares ownership of the
// weights.
template <class Combiner>
void BooleanWeight<Combiner>::find_should_terms() {
  if (clauses_.empty()) return;
  std::vector<std::pair<const TermWeight*, const BooleanWeight*>> parts;
  parts.reserve(clauses_.size());
  for (const auto& [occur, weight] : clauses_) {
    if (occur != Occur::Should) return;
    const auto* term = dynamic_cast<const TermWeight*>(weight.get());
    const auto* group = term == nullptr ? dynamic_cast<const BooleanWeight*>(weight.get()) : nullptr;
    if (term == nullptr && group == nullptr) return;
    parts.emplace_back(term, group);
  }
  should_parts_ = std::move(parts);
  // A single term is not counted, since scorer passes a lone clause straight through.
  should_terms_ = clauses_.size() >= 2 && std::all_of(should_parts_.begin(), should_parts_.end(),
                                                      [](const auto& part) { return part.first != nullptr; });
}

// True only when every term below is known to be absent from the segment. An empty should_parts_
// means that nothing was recorded, not that nothing matches, so the answer is false; a nested
// group with a must clause thus makes the whole query "not known".
template <class Combiner>
bool BooleanWeight<Combiner>::known_empty(const SegmentReader& reader) const {
  if (should_parts_.empty()) return false;
  return std::all_of(should_parts_.begin(), should_parts_.end(), [&](const auto& part) {
    return part.first != nullptr ? part.first->known_absent(reader) : part.second->known_empty(reader);
  });
}

// Call only when should_terms_ is set: a part that is a nested group has a null first pointer,
// which would be dereferenced here.
template <class Combiner>
Result<std::vector<TermScorer>> BooleanWeight<Combiner>::should_term_scorers(const SegmentReader& reader,
                                                                             float boost) const {
  std::vector<TermScorer> terms;
  terms.reserve(should_parts_.size());
  for (const auto& part : should_parts_) {
    if (auto added = part.first->add_scorer_to(terms, reader, boost); !added) return fail(std::move(added.error()));
  }
  return terms;
}

template <class Combiner>
Result<ScorerPtr> BooleanWeight<Combiner>::scorer(const SegmentReader& reader, float boost) const {
  if (clauses_.empty()) return std::make_unique<EmptyScorer>();
  if (clauses_.size() == 1) {
    // A lone must-not clause has nothing to exclude from and matches nothing.
    if (clauses_[0].first == Occur::MustNot) return std::make_unique<EmptyScorer>();
    return clauses_[0].second->scorer(reader, boost);
  }
  if (should_terms_) {
    // What complex_scorer makes of should term scorers, whether they read frequencies or not.
    SEVRIK_TRY_ASSIGN(terms, should_term_scorers(reader, boost));
    if (scoring_on_) return term_union(std::move(terms), combiner_);
    return term_union(std::move(terms), DoNothingCombiner());
  }
  if (scoring_on_) {
    SEVRIK_TRY_ASSIGN(combined, complex_scorer(reader, boost, combiner_));
    return into_scorer(std::move(combined), combiner_);
  }
  SEVRIK_TRY_ASSIGN(combined, complex_scorer(reader, boost, DoNothingCombiner()));
  return into_scorer(std::move(combined), DoNothingCombiner());
}

template <class Combiner>
Result<Explanation> BooleanWeight<Combiner>::explain(const SegmentReader& reader, DocId doc) const {
  SEVRIK_TRY_ASSIGN(s, scorer(reader, 1.0f));
  // seek stops on a later document when this one does not match, so any other result is reported
  // as a mismatch.
  if (s->seek(doc) != doc) return fail(does_not_match(doc));
  if (!scoring_on_) return Explanation("BooleanQuery with no scoring", 1.0f);
  Explanation explanation("BooleanClause. sum of ...", s->score());
  for (const auto& [occur, weight] : clauses_) {
    if (occur == Occur::MustNot) continue;
    // A clause whose explain fails, as a should clause that does not hold the document can, is
    // left out of the details. The total comes from the scorer, not from adding up the children.
    if (auto child = weight->explain(reader, doc)) explanation.add_detail(std::move(*child));
  }
  return explanation;
}

template <class Combiner>
Result<void> BooleanWeight<Combiner>::for_each(const SegmentReader& reader, const ScoredDocCallback& callback) const {
  SEVRIK_TRY_ASSIGN(combined, complex_scorer(reader, 1.0f, combiner_));
  ScorerPtr s = into_scorer(std::move(combined), combiner_);
  for_each_scorer(*s, callback);
  // Damage met while iterating shows up only in the scorer's status, so the callback may already
  // have received documents when an error is returned.
  return scorer_status(*s);
}

template <class Combiner>
Result<void> BooleanWeight<Combiner>::for_each_no_score(const SegmentReader& reader,
                                                        const DocBlockCallback& callback) const {
  // Scores are not combined here even if the weight has scoring on, because the callback receives
  // documents only.
  SEVRIK_TRY_ASSIGN(combined, complex_scorer(reader, 1.0f, DoNothingCombiner()));
  ScorerPtr s = into_scorer(std::move(combined), DoNothingCombiner());
  for_each_doc_block(*s, callback);
  return scorer_status(*s);
}

template <class Combiner>
Result<void> BooleanWeight<Combiner>::for_each_pruning(float threshold, const SegmentReader& reader,
                                                       const PruningCallback& callback) const {
  // A segment without any of the terms reports nothing: no scorer is built for it.
  if (known_empty(reader)) return {};
  if (should_terms_) {
    // Term scorers only: block_wand when all read frequencies; otherwise neither pruned
    // union below takes them, and they go through the plain loop over their union.
    SEVRIK_TRY_ASSIGN(terms, should_term_scorers(reader, 1.0f));
    if (std::all_of(terms.begin(), terms.end(), [](const TermScorer& t) { return t.reads_freqs(); })) {
      return block_wand(std::move(terms), threshold, callback);
    }
    ScorerPtr s = term_union(std::move(terms), combiner_);
    for_each_pruning_scorer(*s, threshold, callback);
    return scorer_status(*s);
  }
  SEVRIK_TRY_ASSIGN(groups, per_occur_scorers(clauses_, reader, 1.0f));
  if constexpr (std::is_same_v<Combiner, SumWithCoordsCombiner>) {
    // Only optional clauses, not all of them term scorers (a word over several fields is
    // a union of its own): pruned by the terms' bounds. (A single word's two field terms
    // stay with block_wand, which measured faster for them.)
    auto& should = groups[static_cast<size_t>(Occur::Should)];
    // The two loops below see only the should scorers, so a must or must-not clause, which could
    // reject their documents, rules them out.
    const bool only_should = groups[static_cast<size_t>(Occur::Must)].empty() &&
                             groups[static_cast<size_t>(Occur::MustNot)].empty();
    // The scorers can all be terms even though should_terms_ is false: a nested group with one
    // term clause returns that term's own scorer. Such a list is left for block_wand further down.
    const bool all_terms = std::all_of(should.begin(), should.end(), [](const ScorerPtr& s) {
      const auto* term = dynamic_cast<const TermScorer*>(s.get());
      return term != nullptr && term->reads_freqs();
    });
    // For example, a term beside a two-field union takes this loop in a segment of 1,000 documents
    // if prunable_members accepts them, but not in one of 500.
    if (only_should && should.size() >= 2 && !all_terms && reader.max_doc() >= kMaxScoreMinDocs &&
        prunable_members(should)) {
      return max_score_union(std::move(should), threshold, callback);
    }
    // A phrase over one or two fields: positions compared only where the threshold can be beaten.
    if (only_should && candidate_members(should)) return prune_candidate_union(std::move(should), threshold, callback);
  }
  SpecializedScorer combined = complex_scorer_of(std::move(groups), combiner_);
  // A vector arrives here only when scorer_union found that every term reads frequencies, which is
  // what block_wand requires.
  if (auto* terms = std::get_if<0>(&combined)) return block_wand(std::move(*terms), threshold, callback);
  Scorer& s = *std::get<1>(combined);
  for_each_pruning_scorer(s, threshold, callback);
  return scorer_status(s);
}

// The templates are defined in this file, so each combiner used from other files must be
// instantiated here.
template SpecializedScorer scorer_union(std::vector<ScorerPtr>, SumWithCoordsCombiner);
template SpecializedScorer scorer_union(std::vector<ScorerPtr>, DoNothingCombiner);
template ScorerPtr into_scorer(SpecializedScorer, SumWithCoordsCombiner);
template ScorerPtr into_scorer(SpecializedScorer, DoNothingCombiner);
template class BooleanWeight<SumWithCoordsCombiner>;
template class BooleanWeight<DoNothingCombiner>;
// Instantiating the class does not instantiate its member templates, so complex_scorer is listed
// separately. The summing weight needs both combiners, because it switches to DoNothingCombiner
// when scores are not wanted.
template Result<SpecializedScorer> BooleanWeight<SumWithCoordsCombiner>::complex_scorer(const SegmentReader&, float,
                                                                                        SumWithCoordsCombiner) const;
template Result<SpecializedScorer> BooleanWeight<SumWithCoordsCombiner>::complex_scorer(const SegmentReader&, float,
                                                                                        DoNothingCombiner) const;
template Result<SpecializedScorer> BooleanWeight<DoNothingCombiner>::complex_scorer(const SegmentReader&, float,
                                                                                    DoNothingCombiner) const;

}  // namespace sevrik
