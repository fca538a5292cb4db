// Overloaded: a visitor made of lambdas, one per alternative, for std::visit:
//   std::visit(Overloaded{[](const A&) { ... }, [](const B&) { ... }}, variant);
// The deduction guide is spelled out so that compilers without deduction for aggregates
// accept it too.
//
// Thread safety: a plain type.
#pragma once

namespace sevrik {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace sevrik
