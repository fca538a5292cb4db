// How a clause's child takes part in the match (`Occur`) and the operator written between two
// leaves of a query text (`BinaryOperand`). Shared by the syntax tree, the query parser and the
// boolean query.
//
// Thread safety: plain values.
#pragma once

#include <cstdint>
#include <string_view>

namespace sevrik {

// The order of the values is part of the interface (the query side compares and stores them).
enum class Occur : uint8_t {
  Should,   // optional: may match, contributes to the score
  Must,     // required
  MustNot,  // excluded
};

enum class BinaryOperand : uint8_t { Or, And };

// "Should", "Must", "MustNot".
std::string_view occur_name(Occur occur);
// "Or", "And".
std::string_view binary_operand_name(BinaryOperand op);

}  // namespace sevrik
