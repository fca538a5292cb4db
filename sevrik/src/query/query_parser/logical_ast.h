// LogicalAst: a query tree whose fields are resolved and whose values are terms — what the
// query parser lowers the grammar's syntax tree into before it builds query objects.
//
//   Clause   (occur, node) children in order; may be empty (matches nothing, and is
//            dropped when the tree becomes queries)
//   Leaf     one LogicalLiteral
//   Boost    (node, factor)
//
//   LogicalLiteral
//     Term     one term
//     Phrase   (token position, term) pairs (at least two), a slop, and whether the last
//              term is a prefix
//     Range    the field's name and value type, and a lower and upper term bound (never
//              both unbounded)
//     Set      terms of one field, with the field's value type
//     All      every document
//
// Debug form (for tests and error reports): a clause is its children in parentheses
// separated by blanks, each preceded by "+" (Must), "-" (MustNot) or nothing (Should); a
// term is the term's debug form; a phrase "\"<term> <term>\"~slop" with a "*" when prefixed;
// a range "<field>:<lower> TO <upper>"; a set "<field>: IN [<term> <term>]"; all "*"; a
// boost "(<node>)^<factor>".
//
// Thread safety: plain values; every node owns its children.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "query-grammar/occur.h"
#include "query-grammar/user_input_ast.h"
#include "query/bound.h"
#include "schema/field_type.h"
#include "schema/term.h"

namespace sevrik {

struct LogicalLiteral {
  struct Phrase {
    std::vector<std::pair<size_t, Term>> terms;
    uint32_t slop = 0;
    bool prefix = false;
  };
  struct Range {
    std::string field;
    Type value_type;
    Bound<Term> lower;
    Bound<Term> upper;
  };
  struct Set {
    std::vector<Term> elements;
    Field field;
    Type value_type;
  };
  struct All {};
  using Value = std::variant<Term, Phrase, Range, Set, All>;

  Value value;
};

struct LogicalAst;

struct LogicalClauseChild;

struct LogicalAst {
  struct Clause {
    std::vector<LogicalClauseChild> children;
  };
  struct Boost {
    Owned<LogicalAst> node;
    float factor;
  };
  using Value = std::variant<Clause, LogicalLiteral, Boost>;

  Value value;

  LogicalAst();
  explicit LogicalAst(Value v);
  static LogicalAst leaf(LogicalLiteral literal);
  static LogicalAst boost(LogicalAst node, float factor);

  bool is_empty_clause() const;
};

struct LogicalClauseChild {
  Occur occur;
  LogicalAst node;
};

// Defined here, where a clause's children are complete: making or dropping a clause needs
// them.
inline LogicalAst::LogicalAst() : value(Clause{}) {}
inline LogicalAst::LogicalAst(Value v) : value(std::move(v)) {}
inline LogicalAst LogicalAst::leaf(LogicalLiteral literal) { return LogicalAst(Value(std::move(literal))); }
inline LogicalAst LogicalAst::boost(LogicalAst node, float factor) {
  return LogicalAst(Value(Boost{Owned<LogicalAst>(std::move(node)), factor}));
}

// Whether a boost factor is so close to 1 (within the f32 epsilon) that no boost node is
// made for it.
inline bool is_unit_boost(float factor) {
  return std::fabs(factor - 1.0f) < std::numeric_limits<float>::epsilon();
}

// Whether the tree matches only by exclusion: a leaf never; a boost as its node; a clause
// when it is empty or every child is MustNot or itself all negative.
bool all_negative(const LogicalAst& node);

std::string debug_string(const LogicalAst& node);

}  // namespace sevrik
