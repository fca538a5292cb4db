/*
 * Parses a text and tests properties that any answer must have, without knowing the expected tree.
 * Checks on the whole answer come first, then a recursive walk over the nodes, and last a second
 * reading of the text in parentheses. The first violation ends the check with a message, while a
 * text that does not read passes once two parses agree.
 */
#include "grammar_input_check.h"

#include <cmath>
#include <limits>

#include "common/debug_format.h"
#include "query-grammar/query_grammar.h"

namespace sevrik::testing {

namespace {

std::optional<std::string> check_tree(const UserInputAst& node) {
  if (const auto* clause = std::get_if<UserInputAst::Clause>(&node.value)) {
    for (const ClauseChild& child : clause->children) {
      if (auto problem = check_tree(child.node)) return problem;
    }
    return std::nullopt;
  }
  if (const auto* boost = std::get_if<UserInputAst::Boost>(&node.value)) {
    // Written as a negation so that a NaN factor is reported too. 1.0000000000000002 differs from
    // 1 by exactly epsilon and still counts as 1.
    if (!(std::abs(boost->factor - 1.0) > std::numeric_limits<double>::epsilon())) return "a boost of factor 1";
    if (!std::isfinite(static_cast<float>(boost->factor))) return "a boost no 32-bit float holds";
    return check_tree(*boost->node);
  }
  const auto& leaf = std::get<UserInputLeaf>(node.value);
  // Stays null for match-all and existence leaves. An absent field is fine, and only one that is
  // present but empty is reported.
  const std::optional<std::string>* field = nullptr;
  if (const auto* l = std::get_if<UserInputLiteral>(&leaf.value)) field = &l->field_name;
  if (const auto* r = std::get_if<UserInputLeaf::Range>(&leaf.value)) field = &r->field;
  if (const auto* s = std::get_if<UserInputLeaf::Set>(&leaf.value)) field = &s->field;
  if (field != nullptr && *field && (*field)->empty()) return "an empty field name";
  if (const auto* e = std::get_if<UserInputLeaf::Exists>(&leaf.value); e != nullptr && e->field.empty()) {
    return "an existence test without a field";
  }
  return std::nullopt;
}

// Counts high on purpose: marks inside quotes or words count too, so "NOTE" adds one.
size_t count_nesting_marks(std::string_view text) {
  size_t marks = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(' || text.substr(i).starts_with("NOT")) ++marks;
  }
  return marks;
}

}  // namespace

std::optional<std::string> check_query_text(std::string_view text) {
  const auto shown = debug_quote(text);
  const auto first = parse_query(text);
  const auto second = parse_query(text);
  if (first != second) return "two parses of " + shown + " differ";
  if (!first) return std::nullopt;

  const UserInputAst copy = *first;
  if (!(copy == *first)) return "a copy of the tree of " + shown + " differs";
  const std::string rendered = debug_string(*first);
  if (rendered.empty()) return "an empty debug form for " + shown;
  if (!(simplify_top_level(copy) == *first)) return "the tree of " + shown + " is not simplified";
  if (auto problem = check_tree(*first)) return *problem + " in " + rendered + " from " + shown;

  const bool empty = std::holds_alternative<UserInputAst::Clause>(first->value) &&
                     std::get<UserInputAst::Clause>(first->value).children.empty();
  // The parentheses add a level of nesting, so texts that might reach the limit are left out.
  // Empty queries are too, because "" reads but "()" does not.
  if (!empty && count_nesting_marks(text) + 1 < kMaxQueryNesting) {
    const std::string wrapped = "(" + std::string(text) + ")";
    const auto inner = parse_query(wrapped);
    if (!inner) return shown + " reads but not in parentheses";
    if (!(*inner == *first)) return shown + " reads to " + rendered + " but in parentheses to " + debug_string(*inner);
  }
  return std::nullopt;
}

}  // namespace sevrik::testing
