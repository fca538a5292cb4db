// Scorer: a document set that also gives the score of its current document.
//
// Weights build one per segment and hand it over owned through the interface
// (ScorerPtr). `score` is asked only while the current document is not TERMINATED.
//
// The concrete type of a scorer held through the interface can be recovered with
// `downcast<T>`: the boolean weight takes the term scorers out of a list this way so that
// block-max pruning can drive them directly.
//
// Thread safety: a scorer belongs to the one thread that collects its segment.
#pragma once

#include <memory>
#include <variant>

#include "postings/doc_set.h"

namespace sevrik {

class Scorer : public DocSet {
 public:
  // The score of the current document.
  virtual float score() = 0;
};

using ScorerPtr = std::unique_ptr<Scorer>;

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
