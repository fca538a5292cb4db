// Scorer: a document set that also gives the score of its current document.
//
// Weights build one per segment and hand it over owned through the interface
// (ScorerPtr). `score` is asked only while the current document is not TERMINATED.
//
// The concrete type of a scorer held through the interface can be recovered with
// `downcast<T>`: the boolean weight takes the term scorers out of a list this way so that
// block-max pruning can drive them directly.
//
// Damage: a scorer over a damaged postings list ends early (it reports TERMINATED) and
// keeps the DataCorruption it met; `error` gives it, and combinators give the first error
// of their members (members dropped on exhaustion included). Loops that run a scorer to the
// end check it once when they are done, so damage deep in a tree fails the search instead
// of silently shortening its results.
//
// Thread safety: a scorer belongs to the one thread that collects its segment.
#pragma once

#include <memory>
#include <optional>
#include <variant>

#include "common/error.h"
#include "postings/doc_set.h"

namespace sevrik {

class Scorer : public DocSet {
 public:
  // The score of the current document.
  virtual float score() = 0;
  // The damage met so far, none for an intact scorer (the default).
  virtual std::optional<SevrikError> error() const { return std::nullopt; }
};

using ScorerPtr = std::unique_ptr<Scorer>;

// The damage `scorer` (a scorer of any type) met, as the result of the loop that ran it.
template <class S>
Result<void> scorer_status(const S& scorer) {
  if (auto e = scorer.error()) return fail(std::move(*e));
  return {};
}

// The damage `inner` (a document set or scorer held by a wrapping scorer) met; none for a
// kind of set that never meets any. Wrapping scorers report it as their own.
template <class Inner>
std::optional<SevrikError> inner_error(const Inner& inner) {
  if constexpr (requires { inner.error(); }) {
    if (const auto& e = inner.error()) return *e;
  }
  return std::nullopt;
}

// `scorer` as a T when that is its concrete type (index 0), otherwise the same scorer,
// unchanged (index 1). Nothing but the type is inspected; the cursor stays where it is.
template <class T>
std::variant<std::unique_ptr<T>, ScorerPtr> downcast(ScorerPtr scorer) {
  if (auto* concrete = dynamic_cast<T*>(scorer.get())) {
    scorer.release();
    return std::variant<std::unique_ptr<T>, ScorerPtr>(std::in_place_index<0>, concrete);
  }
  return std::variant<std::unique_ptr<T>, ScorerPtr>(std::in_place_index<1>, std::move(scorer));
}

}  // namespace sevrik
