// QueryParser: turns the query text a user types into a ready query for one index.
//
//   auto parser = QueryParser::for_index(index, {title, content});
//   auto query = parser.parse_query("install -windows title:\"getting started\"");
//   auto hits = searcher.search(**query, TopDocs::with_limit(15));
//
// Three stages:
//   1. the query grammar (query-grammar/query_grammar.h) reads the text into a syntax tree;
//   2. lowering resolves field names against the schema, runs texts through the field's
//      tokenizer and reads typed values into terms, giving a LogicalAst (logical_ast.h);
//      every problem met is recorded and the lowering goes on without the failing part;
//   3. convert_to_query maps the logical tree onto query objects.
// parse_query is strict: it fails with the first problem recorded (the leftmost failing
// literal; within one literal, the default fields in order).
//
// A literal without a field is looked up in every default field (a Should clause of one
// tree per field); a clause child written without sign or operator is Should, or Must with
// `set_conjunction_by_default`. A query that only excludes (`-a`) fails with
// OnlyExcludingTerms; a query whose every literal analyses to no token is an EmptyQuery.
//
// Leaves, by field type (leaf_lowering.cpp): a text becomes a term when the tokenizer gives
// one token, a phrase when it gives several (the field must record positions), nothing when
// it gives none; u64, i64, f64, bool, date (RFC 3339), facet, bytes (canonical base64) and
// IP (IPv4 mapped into IPv6) values become one term; JSON fields take the value at the path
// as a typed value and as text. Ranges and sets need a field.
//
// Thread safety: immutable after construction (the setters are for building); parse_query
// may run on several threads at once.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "index/index.h"
#include "query-grammar/user_input_ast.h"
#include "query/query.h"
#include "query/query_parser/logical_ast.h"
#include "query/query_parser/query_parser_error.h"
#include "schema/schema.h"
#include "schema/term.h"
#include "tokenizer/tokenizer_manager.h"

namespace sevrik {

// How the term literals of a field become fuzzy term queries.
struct FuzzySetting {
  bool prefix = false;
  uint8_t distance = 0;
  bool transposition_cost_one = false;
};

using FuzzyFields = std::unordered_map<Field, FuzzySetting>;

// A lowered tree and the problems met while lowering it, in the order met.
template <class T>
using Lenient = std::pair<T, std::vector<QueryParserError>>;

class QueryParser {
 public:
  // No check is made that the default fields exist or are indexed.
  QueryParser(Schema schema, std::vector<Field> default_fields, TokenizerManager tokenizer_manager)
      : schema_(std::move(schema)),
        default_fields_(std::move(default_fields)),
        tokenizer_manager_(std::move(tokenizer_manager)) {}
  // The index's schema and tokenizers, with `default_fields` in their order.
  static QueryParser for_index(const Index& index, std::vector<Field> default_fields) {
    return QueryParser(index.schema(), std::move(default_fields), index.tokenizers());
  }

  // Clause children without sign or operator become Must instead of Should.
  void set_conjunction_by_default() { conjunction_by_default_ = true; }
  // Every literal leaf of `field` gets `boost` (ranges and sets do not). A boost that is
  // not finite or is negative is refused with InvalidArgument ("Boost factor inf is not a
  // finite number", "Boost factor -2 is negative") and the field keeps the boost it had:
  // across fields, scores of opposite infinities would sum to NaN.
  Result<void> set_field_boost(Field field, float boost);
  // Term literals of `field` become fuzzy term queries with these settings.
  void set_field_fuzzy(Field field, bool prefix, uint8_t distance, bool transposition_cost_one) {
    fuzzy_fields_[field] = FuzzySetting{prefix, distance, transposition_cost_one};
  }

  // The query of `text`, or the first problem: SyntaxError (with the whole text) when the
  // grammar rejects it, else the first error of lowering.
  std::expected<QueryPtr, QueryParserError> parse_query(std::string_view text) const;

  // Lowering of a whole tree, with the repair of a tree that only excludes: the error
  // OnlyExcludingTerms is recorded and a Should All leaf added to the innermost clause.
  Lenient<LogicalAst> compute_logical_ast_lenient(const UserInputAst& ast) const;
  // Lowering of one node, recursively.
  Lenient<LogicalAst> compute_logical_ast_with_occur_lenient(const UserInputAst& ast) const;
  // Lowering of one leaf; no tree when the leaf contributes nothing.
  Lenient<std::optional<LogicalAst>> compute_logical_ast_from_leaf_lenient(const UserInputLeaf& leaf) const;
  // The term of one range bound or set element `text` for `field` (a field of the schema)
  // at `json_path`.
  std::expected<Term, QueryParserError> compute_boundary_term(Field field, std::string_view json_path,
                                                              std::string_view text) const;

  const Schema& schema() const { return schema_; }
  const std::vector<Field>& default_fields() const { return default_fields_; }
  const FuzzyFields& fuzzy_fields() const { return fuzzy_fields_; }

 private:
  struct Target {
    Field field;
    std::string json_path;
    std::string_view text;
  };

  Lenient<std::optional<LogicalAst>> lower_literal(const UserInputLiteral& literal) const;
  Lenient<std::optional<LogicalAst>> lower_range(const UserInputLeaf::Range& range) const;
  Lenient<std::optional<LogicalAst>> lower_set(const UserInputLeaf::Set& set) const;
  // The literals of one (field, path, text) target.
  std::expected<std::vector<LogicalLiteral>, QueryParserError> literals_for_target(
      const Target& target, const UserInputLiteral& literal) const;
  float field_boost(Field field) const;

  Schema schema_;
  std::vector<Field> default_fields_;
  bool conjunction_by_default_ = false;
  TokenizerManager tokenizer_manager_;
  std::unordered_map<Field, float> field_boosts_;
  FuzzyFields fuzzy_fields_;
};

// The query objects of `tree`: empty clauses are dropped (a tree left with nothing is an
// EmptyQuery), clauses become BooleanQuery, boosts BoostQuery, terms TermQuery (with
// frequencies) or FuzzyTermQuery for a field of `fuzzy_fields`, phrases PhraseQuery or
// PhrasePrefixQuery, ranges RangeQuery (no limit), sets TermSetQuery, All AllQuery.
QueryPtr convert_to_query(const FuzzyFields& fuzzy_fields, LogicalAst tree);

}  // namespace sevrik
