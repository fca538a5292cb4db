// BooleanWeight: a query made of clauses — sub-weights, each should, must or must not —
// compiled for one search. Per segment it combines the clause scorers:
//
//   should clauses     a union (scorer_union); plain term scorers that read frequencies
//                      stay unwrapped as a term list, so that top-k collection can run
//                      block-max WAND over them. When every clause is a should term
//                      weight (a word over several fields) that list is built directly,
//                      each scorer in its place, with no scorer allocated on its own
//   must clauses       an intersection (intersect_scorers)
//   both               a RequiredOptionalScorer (scoring on), or the must part alone (off)
//   must-not clauses   a union (do-nothing combiner) excluded from the rest (Exclude)
//
// Scores are summed in a fixed order (clause order within an occurrence, then the order
// of each combinator), so every path gives the same f32, whatever the threshold of a
// pruning loop and its moves. The combiner decides how should
// scores combine: SumWithCoordsCombiner for the boolean query, DoNothingCombiner (every
// document 1.0) for the term-set query. With scoring off the do-nothing combiner is used
// throughout.
//
// Thread safety: immutable after construction; any number of segments may use it at once.
// The scorers it builds belong to the thread that asked for them.
#pragma once

#include <array>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "query-grammar/occur.h"
#include "query/score_combiner.h"
#include "query/term_scorer.h"
#include "query/term_weight.h"
#include "query/weight.h"

namespace sevrik {

// A combination of clause scorers before it is turned into one general scorer: should-only
// term scorers that all read frequencies (index 0), or one general scorer (index 1).
using SpecializedScorer = std::variant<std::vector<TermScorer>, ScorerPtr>;

// The union of `scorers` (never empty): the scorer itself when alone; a term list when all
// are term scorers reading frequencies; otherwise one scorer as into_scorer makes it.
template <class Combiner>
SpecializedScorer scorer_union(std::vector<ScorerPtr> scorers, Combiner combiner = Combiner());

// One general scorer: a term list becomes a Union of its scorers with `combiner` (a
// TermPairUnion for two scorers summed).
template <class Combiner>
ScorerPtr into_scorer(SpecializedScorer scorer, Combiner combiner = Combiner());

// The clause scorers by occurrence (Should, Must, MustNot), each list in clause order; an
// occurrence without clauses has an empty list.
using OccurScorers = std::array<std::vector<ScorerPtr>, 3>;

template <class Combiner>
class BooleanWeight final : public Weight {
 public:
  using Clause = std::pair<Occur, std::shared_ptr<const Weight>>;

  BooleanWeight(std::vector<Clause> clauses, bool scoring_on, Combiner combiner = Combiner())
      : clauses_(std::move(clauses)), scoring_on_(scoring_on), combiner_(combiner) {
    find_should_terms();
  }

  // No clause or a lone must-not clause: the empty scorer. One other clause: that clause's
  // scorer, unwrapped. Otherwise complex_scorer made into one scorer.
  Result<ScorerPtr> scorer(const SegmentReader& reader, float boost) const override;
  // "BooleanClause. sum of ..." with the explanations of the positive clauses that hold
  // `doc` (a clause that cannot explain it is left out); "BooleanQuery with no scoring"
  // (1.0) with scoring off; InvalidArgument "Document #(<doc>) does not match" when the
  // query does not match `doc`.
  Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override;
  Result<void> for_each(const SegmentReader& reader, const ScoredDocCallback& callback) const override;
  Result<void> for_each_no_score(const SegmentReader& reader, const DocBlockCallback& callback) const override;
  // Block-max WAND over a term list; with only should clauses whose scorers are term
  // scorers or pairs of them, the bound-pruned union (max_score_union); with only should
  // clauses that are one or two phrases (besides empty ones), the candidate-pruned union
  // (query/candidate_pruning.h); the plain pruning loop over anything else.
  Result<void> for_each_pruning(float threshold, const SegmentReader& reader,
                                const PruningCallback& callback) const override;

  // The clauses' scorers combined as the header says, with `combiner` for should scores.
  // The first error of a clause's scorer is returned.
  template <class C>
  Result<SpecializedScorer> complex_scorer(const SegmentReader& reader, float boost, C combiner) const;

  const std::vector<Clause>& clauses() const { return clauses_; }

  // Whether the look-ups made with the weight show that the segment of `reader` holds none
  // of its documents: every clause is a should clause, each a term weight whose term the
  // segment lacks or a boolean weight of this kind for which this holds.
  bool known_empty(const SegmentReader& reader) const;

 private:
  // Fills should_parts_ when every clause is a should term or boolean weight, and sets
  // should_terms_ when there are two clauses or more, all should term weights.
  void find_should_terms();
  // The scorers of the should term weights in clause order, built in one list (no scorer
  // is moved or allocated on its own). The first error of a clause's scorer is returned.
  Result<std::vector<TermScorer>> should_term_scorers(const SegmentReader& reader, float boost) const;
  // complex_scorer over scorers already built.
  template <class C>
  SpecializedScorer complex_scorer_of(OccurScorers groups, C combiner) const;

  std::vector<Clause> clauses_;
  // The clauses as term weights (first) or boolean weights of this kind (second) when every
  // clause is a should clause of either kind, else empty: for known_empty.
  std::vector<std::pair<const TermWeight*, const BooleanWeight*>> should_parts_;
  // Whether the clauses are all should term weights (two or more): their scorers are then
  // combined as complex_scorer would, from one list.
  bool should_terms_ = false;
  bool scoring_on_;
  Combiner combiner_;
};

extern template class BooleanWeight<SumWithCoordsCombiner>;
extern template class BooleanWeight<DoNothingCombiner>;

}  // namespace sevrik
