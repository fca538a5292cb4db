/*
 * Builds the clause tree in one pass over the leaves, looking at the operator before each leaf and
 * the one after it. A leaf after AND joins the last group and any other leaf opens a new one, so
 * groups must be filled in written order. The groups are then flattened into the children of one
 * clause, with a nested clause for each group of several leaves. The strict form runs the same
 * pass and turns a recorded error into a failure.
 */
#include "query-grammar/clause_aggregation.h"

namespace sevrik {

namespace {

using Group = std::vector<ClauseChild>;

void append_to_last_group(std::vector<Group>& groups, ClauseChild child) {
  // No group exists yet when the very first leaf carries AND.
  if (groups.empty()) groups.emplace_back();
  groups.back().push_back(std::move(child));
}

void start_group(std::vector<Group>& groups, ClauseChild child) {
  groups.emplace_back();
  groups.back().push_back(std::move(child));
}

// A leaf joined by OR (or by nothing) whose default came out as Should: an excluded leaf
// becomes an optional negation, anything else takes its written occurrence or the default.
void start_optional_group(std::vector<Group>& groups, std::optional<Occur> occur, std::optional<Occur> fallback,
                          UserInputAst node) {
  // A plain MustNot beside the other groups would exclude its matches from the whole clause, not
  // just from this alternative. With a fallback of Must, as for b in "a OR -b AND c", the leaf
  // keeps MustNot inside its AND group.
  if (occur == Occur::MustNot && fallback == Occur::Should) {
    start_group(groups, ClauseChild{Occur::Should, negate(std::move(node))});
  } else {
    start_group(groups, ClauseChild{occur ? occur : fallback, std::move(node)});
  }
}

}  // namespace

std::pair<UserInputAst, std::vector<LenientErrorInternal>> aggregate_infallible_expressions(
    std::vector<AggregationEntry> entries) {
  std::vector<LenientErrorInternal> errors;
  // A dropped entry takes its operator with it, and the neighbours then meet directly. This must
  // come before the emptiness check, which keeps `last` below from wrapping around.
  std::erase_if(entries, [](const AggregationEntry& e) { return !e.node.has_value(); });
  if (entries.empty()) return {UserInputAst::empty_query(), std::move(errors)};
  if (entries.front().op) errors.push_back(LenientErrorInternal{0, std::string(kUnexpectedOperatorMessage)});

  std::vector<Group> groups;
  const size_t last = entries.size() - 1;
  for (size_t i = 0; i < last; ++i) {
    AggregationEntry& e = entries[i];
    const std::optional<BinaryOperand> next = entries[i + 1].op;
    if (e.op == BinaryOperand::And) {
      append_to_last_group(groups, ClauseChild{e.occur.value_or(Occur::Must), std::move(*e.node)});
      continue;
    }
    std::optional<Occur> fallback;
    // A following AND outranks a preceding OR: in "a OR b AND c", b gets Must and opens the group
    // that c then joins.
    if (next == BinaryOperand::And) {
      fallback = Occur::Must;
    } else if (e.op == BinaryOperand::Or || next == BinaryOperand::Or) {
      fallback = Occur::Should;
    }
    start_optional_group(groups, e.occur, fallback, std::move(*e.node));
  }

  AggregationEntry& e = entries[last];
  if (e.op == BinaryOperand::And) {
    append_to_last_group(groups, ClauseChild{e.occur.value_or(Occur::Must), std::move(*e.node)});
  } else if (e.op == BinaryOperand::Or) {
    start_optional_group(groups, e.occur, Occur::Should, std::move(*e.node));
  } else {
    // Without an operator before it, the last leaf gets no default, so c in "a OR b c" stays
    // unmarked. A lone leaf also comes through here.
    start_group(groups, ClauseChild{e.occur, std::move(*e.node)});
  }

  if (groups.size() == 1) {
    Group& only = groups.front();
    // A lone leaf needs no clause around it, so "+a" gives just a. "-a" keeps its clause, since
    // the bare node would lose the exclusion.
    if (only.size() == 1 && only.front().occur != Occur::MustNot) {
      return {std::move(only.front().node), std::move(errors)};
    }
    return {UserInputAst::clause(std::move(only)), std::move(errors)};
  }
  std::vector<ClauseChild> children;
  children.reserve(groups.size());
  for (Group& group : groups) {
    if (group.size() == 1) {
      children.push_back(std::move(group.front()));
    } else {
      // Should applies even when no OR was written, as with the second group of "a b AND c".
      children.push_back(ClauseChild{Occur::Should, UserInputAst::clause(std::move(group))});
    }
  }
  return {UserInputAst::clause(std::move(children)), std::move(errors)};
}

std::expected<UserInputAst, LenientErrorInternal> aggregate_binary_expressions(
    std::pair<std::optional<Occur>, UserInputAst> first, std::vector<JoinedEntry> rest) {
  std::vector<AggregationEntry> entries;
  entries.reserve(rest.size() + 1);
  entries.push_back(AggregationEntry{std::nullopt, first.first, std::move(first.second)});
  for (JoinedEntry& j : rest) entries.push_back(AggregationEntry{j.op, j.occur, std::move(j.node)});
  auto [tree, errors] = aggregate_infallible_expressions(std::move(entries));
  if (!errors.empty()) return std::unexpected(std::move(errors.front()));
  // `tree` is a structured binding, which a plain return would copy.
  return std::move(tree);
}

}  // namespace sevrik
