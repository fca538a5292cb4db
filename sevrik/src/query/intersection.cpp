/*
 * Builds one scorer for the documents that all the given scorers hold. Zero and one member are
 * answered directly; otherwise the members are sorted by size hint and moved to their first common
 * document, so the intersection is handed over already standing on a match.
 */
#include "query/intersection.h"

#include <variant>

#include "query/empty_scorer.h"
#include "query/term_scorer.h"

namespace sevrik {

ScorerPtr intersect_scorers(std::vector<ScorerPtr> members) {
  if (members.empty()) return std::make_unique<EmptyScorer>();
  if (members.size() == 1) return std::move(members[0]);
  // With hints 500, 3 and 40 the order becomes 3, 40, 500: the first two lead and the third goes
  // into the others.
  std::stable_sort(members.begin(), members.end(),
                   [](const ScorerPtr& a, const ScorerPtr& b) { return a->size_hint() < b->size_hint(); });
  const DocId first = align_to_common_doc(members.size(), [&](size_t i) -> DocSet& { return *members[i]; });
  if (first == TERMINATED) {
    // A member may have run out through damage: the empty result keeps its error.
    std::optional<SevrikError> damage;
    for (const ScorerPtr& m : members) {
      if (!damage) damage = m->error();
    }
    return std::make_unique<EmptyScorer>(std::move(damage));
  }

  ScorerPtr left = std::move(members[0]);
  ScorerPtr right = std::move(members[1]);
  std::vector<ScorerPtr> others(std::make_move_iterator(members.begin() + 2), std::make_move_iterator(members.end()));
  // One template type holds both leads, so both must be term scorers; a mixed pair stays behind
  // the interface.
  if (dynamic_cast<TermScorer*>(left.get()) != nullptr && dynamic_cast<TermScorer*>(right.get()) != nullptr) {
    auto left_term = std::get<0>(downcast<TermScorer>(std::move(left)));
    auto right_term = std::get<0>(downcast<TermScorer>(std::move(right)));
    return std::make_unique<Intersection<TermScorer, ScorerPtr>>(std::move(*left_term), std::move(*right_term),
                                                                 std::move(others));
  }
  return std::make_unique<Intersection<ScorerPtr, ScorerPtr>>(std::move(left), std::move(right), std::move(others));
}

}  // namespace sevrik
