// Turns a flat run of leaves joined by "AND" / "OR" and signed "+" / "-" into a tree of clauses.
//
// The result is in disjunctive form: groups separated by `Or`, each group a conjunction of
// children joined by `And` (so AND binds tighter than OR; there is no other precedence). An
// occurrence written on a leaf is never overridden; where none was written, the operators on
// either side of the leaf decide the default:
//
//   written        result
//   a b            Clause [(-, a), (-, b)]
//   a AND b        Clause [(Must, a), (Must, b)]
//   a OR b         Clause [(Should, a), (Should, b)]
//   a AND b OR c   Clause [(Should, Clause [(Must, a), (Must, b)]), (Should, c)]
//   a b AND c      Clause [(-, a), (Should, Clause [(Must, b), (Must, c)])]
//   a OR -b        Clause [(Should, a), (Should, Clause [(MustNot, b)])]
//   +a OR b        Clause [(Must, a), (Should, b)]
//
// Thread safety: pure functions over owned values.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "query-grammar/user_input_ast.h"

namespace sevrik {

// The error text recorded when the first leaf carries an operator (the wording is part of the
// engine's interface and kept as it has always read).
inline constexpr std::string_view kUnexpectedOperatorMessage = "Found unexpeted boolean operator before term";

// A problem the aggregation noted. `pos` is a character position in the query text; the
// aggregation itself always records 0.
struct LenientErrorInternal {
  size_t pos = 0;
  std::string message;
  bool operator==(const LenientErrorInternal&) const = default;
};

// One leaf of the run: the operator written before it, the sign written on it, and the leaf
// itself (absent when it could not be read).
struct AggregationEntry {
  std::optional<BinaryOperand> op;
  std::optional<Occur> occur;
  std::optional<UserInputAst> node;
};

// Builds the clause tree of `entries`; never fails. Entries without a node are skipped; none
// left gives the empty query. When the first remaining entry carries an operator, the error
// above is recorded and the tree is still built.
std::pair<UserInputAst, std::vector<LenientErrorInternal>> aggregate_infallible_expressions(
    std::vector<AggregationEntry> entries);

// A leaf that follows the first one: its operator, its sign and the leaf.
struct JoinedEntry {
  std::optional<BinaryOperand> op;
  std::optional<Occur> occur;
  UserInputAst node;
};

// The strict form: `first` (sign, leaf) without an operator, then `rest` in order. Returns the
// tree, or the first recorded error (which cannot happen, since `first` carries no operator).
std::expected<UserInputAst, LenientErrorInternal> aggregate_binary_expressions(
    std::pair<std::optional<Occur>, UserInputAst> first, std::vector<JoinedEntry> rest);

}  // namespace sevrik
