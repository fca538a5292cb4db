/*
 * Turns query text into query objects in three stages: the grammar builds a syntax tree, the tree
 * is lowered to a LogicalAst with its errors collected beside it, and the LogicalAst is trimmed
 * and converted. Lowering never stops at an error: a part that fails leaves an empty clause, which
 * trimming removes later. The strict entry point returns the first collected error instead of a
 * query. Conversion consumes the tree, moving terms out of it into the queries.
 */
#include "query/query_parser/query_parser.h"

#include <cmath>
#include <optional>
#include <string>

#include "query-grammar/query_grammar.h"
#include "query/all_query.h"
#include "query/automaton/fuzzy_term_query.h"
#include "query/automaton/term_set_query.h"
#include "query/boolean_query/boolean_query.h"
#include "query/boost_query.h"
#include "query/empty_query.h"
#include "query/phrase_prefix_query/phrase_prefix_query.h"
#include "query/phrase_query/phrase_query.h"
#include "query/range_query/range_query.h"
#include "query/term_query.h"

namespace sevrik {
namespace {

void append(std::vector<QueryParserError>& to, std::vector<QueryParserError> from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// `tree` without its empty clauses; none when nothing is left. The inside of a boost is
// left for its own conversion.
std::optional<LogicalAst> trim(LogicalAst tree) {
  // Children are trimmed before their parent, so a clause holding only empty clauses vanishes as
  // well: (+a (() ())) becomes (+a). A child is dropped whatever its occur, and a non-clause node
  // is returned as it is.
  auto* clause = std::get_if<LogicalAst::Clause>(&tree.value);
  if (clause == nullptr) return tree;
  std::vector<LogicalClauseChild> kept;
  for (LogicalClauseChild& child : clause->children) {
    if (auto node = trim(std::move(child.node))) kept.push_back({child.occur, std::move(*node)});
  }
  if (kept.empty()) return std::nullopt;
  clause->children = std::move(kept);
  return tree;
}

// Takes the literal by value so that the visitor can move terms and names out of it.
QueryPtr convert_literal(const FuzzyFields& fuzzy_fields, LogicalLiteral literal) {
  struct Converter {
    const FuzzyFields& fuzzy_fields;

    QueryPtr operator()(Term& term) const {
      // Fuzzy settings apply to single terms only; a phrase on the same field is still matched
      // exactly. The field is read before the term is moved into the query.
      if (auto it = fuzzy_fields.find(term.field()); it != fuzzy_fields.end()) {
        const FuzzySetting& s = it->second;
        if (s.prefix) return std::make_unique<FuzzyTermQuery>(FuzzyTermQuery::new_prefix(std::move(term), s.distance,
                                                                                         s.transposition_cost_one));
        return std::make_unique<FuzzyTermQuery>(std::move(term), s.distance, s.transposition_cost_one);
      }
      // Freq asks for term frequencies but not positions, which a single term does not need.
      return std::make_unique<TermQuery>(std::move(term), IndexRecordOption::Freq);
    }
    QueryPtr operator()(LogicalLiteral::Phrase& phrase) const {
      if (phrase.prefix) {
        return std::make_unique<PhrasePrefixQuery>(PhrasePrefixQuery::new_with_offset(std::move(phrase.terms)));
      }
      return std::make_unique<PhraseQuery>(PhraseQuery::new_with_offset_and_slop(std::move(phrase.terms), phrase.slop));
    }
    // The bounds' payload is the terms' value bytes; no limit on the matched terms.
    QueryPtr operator()(LogicalLiteral::Range& range) const {
      return std::make_unique<RangeQuery>(std::move(range.field), range.value_type, map_bound(range.lower),
                                          map_bound(range.upper));
    }
    QueryPtr operator()(LogicalLiteral::Set& set) const {
      return std::make_unique<TermSetQuery>(std::move(set.elements));
    }
    QueryPtr operator()(LogicalLiteral::All&) const { return std::make_unique<AllQuery>(); }
  };
  return std::visit(Converter{fuzzy_fields}, literal.value);
}

// Expects a tree that trim has already been through, so its clauses have children at every level
// down to a boost.
QueryPtr convert_trimmed(const FuzzyFields& fuzzy_fields, LogicalAst tree) {
  if (auto* clause = std::get_if<LogicalAst::Clause>(&tree.value)) {
    std::vector<BooleanQuery::Clause> subqueries;
    subqueries.reserve(clause->children.size());
    for (LogicalClauseChild& child : clause->children) {
      subqueries.emplace_back(child.occur, convert_trimmed(fuzzy_fields, std::move(child.node)));
    }
    return std::make_unique<BooleanQuery>(std::move(subqueries));
  }
  if (auto* boost = std::get_if<LogicalAst::Boost>(&tree.value)) {
    // trim does not look inside a boost, so the full conversion starts again here. A boost over an
    // empty clause thus becomes a BoostQuery around an EmptyQuery.
    return std::make_unique<BoostQuery>(convert_to_query(fuzzy_fields, std::move(*boost->node)), boost->factor);
  }
  return convert_literal(fuzzy_fields, std::move(std::get<LogicalLiteral>(tree.value)));
}

}  // namespace

std::expected<QueryPtr, QueryParserError> QueryParser::parse_query(std::string_view text) const {
  // The qualification selects the grammar's free function; the bare name would find this member.
  auto ast = sevrik::parse_query(text);
  if (!ast) return std::unexpected(QueryParserError::syntax_error(std::string(text)));
  auto [tree, errors] = compute_logical_ast_lenient(*ast);
  // Errors stand in the order the tree was walked, with only_excluding_terms last, so a bad value
  // is reported ahead of it.
  if (!errors.empty()) return std::unexpected(std::move(errors.front()));
  return convert_to_query(fuzzy_fields_, std::move(tree));
}

Lenient<LogicalAst> QueryParser::compute_logical_ast_lenient(const UserInputAst& ast) const {
  auto [tree, errors] = compute_logical_ast_with_occur_lenient(ast);
  // Must come before the all_negative test, which is true for an empty clause: otherwise an empty
  // query would gain the All child below and match every document.
  if (tree.is_empty_clause()) return {std::move(tree), std::move(errors)};
  if (all_negative(tree)) {
    errors.push_back(QueryParserError::only_excluding_terms());
    // A clause of exclusions has nothing to exclude from, so an All child supplies the documents.
    // It goes inside any boosts, into the clause itself: (-a)^2 becomes (-a *)^2. An all-negative
    // tree always has a clause under its boosts, since a leaf is never negative.
    LogicalAst* innermost = &tree;
    while (auto* boost = std::get_if<LogicalAst::Boost>(&innermost->value)) innermost = &*boost->node;
    if (auto* clause = std::get_if<LogicalAst::Clause>(&innermost->value)) {
      clause->children.push_back({Occur::Should, LogicalAst::leaf(LogicalLiteral{LogicalLiteral::All{}})});
    }
  }
  return {std::move(tree), std::move(errors)};
}

// A child without an explicit occur becomes Must when conjunction is the default and Should
// otherwise; an explicit one is kept. Child errors are appended in child order.
Lenient<LogicalAst> QueryParser::compute_logical_ast_with_occur_lenient(const UserInputAst& ast) const {
  if (const auto* clause = std::get_if<UserInputAst::Clause>(&ast.value)) {
    const Occur default_occur = conjunction_by_default_ ? Occur::Must : Occur::Should;
    LogicalAst::Clause lowered;
    std::vector<QueryParserError> errors;
    for (const ClauseChild& child : clause->children) {
      auto [node, child_errors] = compute_logical_ast_with_occur_lenient(child.node);
      lowered.children.push_back({child.occur.value_or(default_occur), std::move(node)});
      append(errors, std::move(child_errors));
    }
    return {LogicalAst(std::move(lowered)), std::move(errors)};
  }
  if (const auto* boost = std::get_if<UserInputAst::Boost>(&ast.value)) {
    auto [node, errors] = compute_logical_ast_with_occur_lenient(*boost->node);
    const auto factor = static_cast<float>(boost->factor);
    // Compared after the conversion to float, so a factor such as 1.00000001, which rounds to 1,
    // makes no boost node.
    if (is_unit_boost(factor)) return {std::move(node), std::move(errors)};
    return {LogicalAst::boost(std::move(node), factor), std::move(errors)};
  }
  auto [node, errors] = compute_logical_ast_from_leaf_lenient(std::get<UserInputLeaf>(ast.value));
  // A leaf that gave nothing becomes an empty clause, so it keeps its place and occur until
  // conversion trims it.
  return {node ? std::move(*node) : LogicalAst(), std::move(errors)};
}

Result<void> QueryParser::set_field_boost(Field field, float boost) {
  // Tested first because NaN compares false with 0 and would pass the negative check. Zero is
  // accepted. A refused value leaves the field's earlier boost in place, and an accepted one
  // replaces it.
  if (!std::isfinite(boost)) return fail(non_finite_boost(boost));
  if (boost < 0.0f) return fail(negative_boost(boost));
  field_boosts_[field] = boost;
  return {};
}

float QueryParser::field_boost(Field field) const {
  const auto it = field_boosts_.find(field);
  // The default of 1 is a unit boost, so lower_literal adds no Boost node for a field without a
  // setting.
  return it == field_boosts_.end() ? 1.0f : it->second;
}

// Always returns a query: a tree with nothing left after trimming becomes an EmptyQuery rather
// than a null pointer.
QueryPtr convert_to_query(const FuzzyFields& fuzzy_fields, LogicalAst tree) {
  auto trimmed = trim(std::move(tree));
  if (!trimmed) return std::make_unique<EmptyQuery>();
  return convert_trimmed(fuzzy_fields, std::move(*trimmed));
}

}  // namespace sevrik
