/*
 * Renders logical trees as text and answers two questions about their shape: whether a node is a
 * clause without children, and whether it matches only by exclusion. The walks recurse through
 * clauses and boosts and stop at literals, without changing the tree. The parser asks both
 * questions, the emptiness one first, because an empty clause also counts as all negative.
 */
#include "query/query_parser/logical_ast.h"

#include "common/overloaded.h"
#include "query/query.h"

namespace sevrik {
namespace {

std::string term_bound(const Bound<Term>& bound) {
  return debug_bound(bound, [](const Term& t) { return t.debug(); });
}

// Token positions are not printed, so phrases that differ only in their gaps look alike. Terms a
// and b with slop 2 and a prefix give "a b"~2*.
std::string literal_debug(const LogicalLiteral& literal) {
  return std::visit(Overloaded{
                        [](const Term& t) { return t.debug(); },
                        [](const LogicalLiteral::Phrase& p) {
                          std::string out = "\"";
                          for (size_t i = 0; i < p.terms.size(); ++i) {
                            if (i > 0) out += " ";
                            out += p.terms[i].second.debug();
                          }
                          out += "\"~" + std::to_string(p.slop);
                          if (p.prefix) out += "*";
                          return out;
                        },
                        [](const LogicalLiteral::Range& r) {
                          return r.field + ":" + term_bound(r.lower) + " TO " + term_bound(r.upper);
                        },
                        [](const LogicalLiteral::Set& s) {
                          // A set holds the Field and not its name, so the ordinal is printed; a
                          // range holds the name and prints that.
                          std::string out = "Field(" + std::to_string(s.field.ordinal) + "): IN [";
                          for (size_t i = 0; i < s.elements.size(); ++i) {
                            if (i > 0) out += " ";
                            out += s.elements[i].debug();
                          }
                          return out + "]";
                        },
                        [](const LogicalLiteral::All&) { return std::string("*"); },
                    },
                    literal.value);
}

}  // namespace

bool LogicalAst::is_empty_clause() const {
  const auto* clause = std::get_if<Clause>(&value);
  return clause != nullptr && clause->children.empty();
}

// A boost changes scores, not matches, so its node decides. (-a) and (-a (-b)) are all negative;
// (-a b) is not, because the leaf b is neither excluded nor negative. A Must child counts as
// negative too when its own node is.
bool all_negative(const LogicalAst& node) {
  if (const auto* boost = std::get_if<LogicalAst::Boost>(&node.value)) return all_negative(*boost->node);
  if (const auto* clause = std::get_if<LogicalAst::Clause>(&node.value)) {
    for (const LogicalClauseChild& child : clause->children) {
      if (child.occur != Occur::MustNot && !all_negative(child.node)) return false;
    }
    return true;
  }
  return false;
}

std::string debug_string(const LogicalAst& node) {
  return std::visit(Overloaded{
                        [](const LogicalAst::Clause& c) {
                          std::string out = "(";
                          for (size_t i = 0; i < c.children.size(); ++i) {
                            if (i > 0) out += " ";
                            if (c.children[i].occur == Occur::Must) out += "+";
                            if (c.children[i].occur == Occur::MustNot) out += "-";
                            out += debug_string(c.children[i].node);
                          }
                          return out + ")";
                        },
                        [](const LogicalLiteral& l) { return literal_debug(l); },
                        [](const LogicalAst::Boost& b) {
                          // The node gets its own parentheses even when it is a clause, so a
                          // boosted clause shows two pairs: ((a b))^2.
                          return "(" + debug_string(*b.node) + ")^" + shortest_decimal(b.factor);
                        },
                    },
                    node.value);
}

}  // namespace sevrik
