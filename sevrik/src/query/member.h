// Members of the combinators (union, intersection): held directly as values of a concrete
// scorer type (a TermScorer, so that its calls are direct) or through the interface
// (ScorerPtr). `deref` gives the document set itself in both cases, so each combinator is
// written once for both kinds.
//
// Thread safety: none needed (plain functions).
#pragma once

#include <memory>

namespace sevrik {

template <class T>
T& deref(T& member) {
  return member;
}
template <class T>
T& deref(std::unique_ptr<T>& member) {
  return *member;
}
template <class T>
const T& deref(const T& member) {
  return member;
}
template <class T>
const T& deref(const std::unique_ptr<T>& member) {
  return *member;
}

}  // namespace sevrik
