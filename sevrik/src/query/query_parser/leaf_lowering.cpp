// The leaf half of the query parser: one leaf of the syntax tree into logical literals,
// and one range bound or set element into a term. Here the schema is consulted: field
// names become fields (and JSON paths), value texts are read by the field's type, and texts
// of text fields go through the field's tokenizer.
#include <optional>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "common/debug_format.h"
#include "common/ip_addr.h"
#include "indexer/json_term_writer.h"
#include "query/query_parser/query_parser.h"
#include "query/query_parser/value_parsers.h"
#include "schema/facet.h"

namespace sevrik {
namespace {

using Error = QueryParserError;

// Used by lower_set as well, so a set without a field is reported with this range wording.
const char kRangeNeedsField[] = "Range query need to target a specific field.";
const char kRangeOnJson[] = "Range query are not supported on json field.";

// The term of `text` for a field whose values are neither texts nor JSON objects.
std::expected<Term, Error> typed_term(Field field, const FieldType& type, std::string_view text) {
  // The declared type of the field alone decides how the text is read; nothing is inferred from
  // how the text looks. A reader's failure becomes the error of that kind, so "abc" on a U64 field
  // ends as invalid_integer and no term is made.
  switch (type.tag()) {
    case FieldType::Tag::U64: {
      auto v = parse_u64(text);
      if (!v) return std::unexpected(Error::invalid_integer(v.error()));
      return Term::from_field_u64(field, *v);
    }
    case FieldType::Tag::I64: {
      auto v = parse_i64(text);
      if (!v) return std::unexpected(Error::invalid_integer(v.error()));
      return Term::from_field_i64(field, *v);
    }
    case FieldType::Tag::F64: {
      auto v = parse_f64(text);
      if (!v) return std::unexpected(Error::invalid_float(v.error()));
      return Term::from_field_f64(field, *v);
    }
    case FieldType::Tag::Bool: {
      auto v = parse_bool(text);
      if (!v) return std::unexpected(Error::invalid_bool(v.error()));
      return Term::from_field_bool(field, *v);
    }
    case FieldType::Tag::Date: {
      auto v = DateTime::parse_rfc3339(text);
      // The date error carries the quoted input, whereas the number, bool and base64 cases pass on
      // the error their reader returned.
      if (!v) return std::unexpected(Error::invalid_date(debug_quote(text)));
      return Term::from_field_date(field, *v);
    }
    case FieldType::Tag::Facet: {
      auto v = Facet::from_text(text);
      if (!v) return std::unexpected(Error::invalid_facet(v.error().to_string()));
      return Term::from_facet(field, *v);
    }
    case FieldType::Tag::Bytes: {
      auto v = decode_base64(text);
      if (!v) return std::unexpected(Error::invalid_base64(v.error()));
      return Term::from_field_bytes(field, *v);
    }
    case FieldType::Tag::IpAddr: {
      auto v = Ipv6Addr::parse(text);
      if (!v) return std::unexpected(Error::invalid_ip());
      return Term::from_field_ip_addr(field, *v);
    }
    // Both callers take these two types aside before calling, because their terms need an analyzer
    // or a JSON path that this function does not receive. The break leads to the error below.
    case FieldType::Tag::Str:
    case FieldType::Tag::JsonObject: break;
  }
  return std::unexpected(Error::unsupported_query("Texts are read by the field's tokenizer."));
}

// Whether a bound or set element may name the field: numbers, dates and addresses when
// indexed or fast; texts, JSON and bytes when indexed; facets always.
bool usable_for_range(const FieldEntry& entry) {
  const FieldType& t = entry.field_type();
  switch (t.tag()) {
    case FieldType::Tag::U64:
    case FieldType::Tag::I64:
    case FieldType::Tag::F64:
    // A fast field is enough without an index here. This is looser than literals_for_target, which
    // insists on is_indexed(), so a field that is only fast can take a range or a set but not a
    // plain literal.
    case FieldType::Tag::Bool: return t.numeric_options()->indexed || t.numeric_options()->fast;
    case FieldType::Tag::Date: return t.date_options()->indexed || t.date_options()->fast;
    case FieldType::Tag::IpAddr: return t.ip_addr_options()->indexed || t.ip_addr_options()->fast;
    case FieldType::Tag::Str:
    case FieldType::Tag::JsonObject:
    case FieldType::Tag::Bytes:
    case FieldType::Tag::Facet: return entry.is_indexed();
  }
  // The cases above return for each tag they name; this covers a tag value outside them and
  // refuses it.
  return false;
}

}  // namespace

// Dispatches on the kind of leaf. In the result, nullopt means the leaf adds nothing to the tree,
// with or without an error; compute_logical_ast_with_occur_lenient then puts an empty clause in
// its place, which is trimmed before queries are built.
Lenient<std::optional<LogicalAst>> QueryParser::compute_logical_ast_from_leaf_lenient(
    const UserInputLeaf& leaf) const {
  if (const auto* literal = std::get_if<UserInputLiteral>(&leaf.value)) return lower_literal(*literal);
  if (const auto* range = std::get_if<UserInputLeaf::Range>(&leaf.value)) return lower_range(*range);
  if (const auto* set = std::get_if<UserInputLeaf::Set>(&leaf.value)) return lower_set(*set);
  if (std::holds_alternative<UserInputLeaf::All>(leaf.value)) {
    return {LogicalAst::leaf(LogicalLiteral{LogicalLiteral::All{}}), {}};
  }
  return {std::nullopt, {Error::unsupported_query("The exists query is not supported.")}};
}

// Works in two steps: first it collects the (field, JSON path, text) targets the literal may mean,
// then it lowers each target on its own and joins the results. Errors travel beside the tree, so
// one failing target does not discard what the others produced.
Lenient<std::optional<LogicalAst>> QueryParser::lower_literal(const UserInputLiteral& literal) const {
  std::vector<Target> targets;
  if (!literal.field_name) {
    // Without a field name and without default fields there is nowhere to look, which is an error
    // rather than an empty result.
    if (default_fields_.empty()) return {std::nullopt, {Error::no_default_field()}};
    for (Field field : default_fields_) targets.push_back({field, "", literal.phrase});
  } else if (auto found = schema_.find_field(*literal.field_name)) {
    // The second half of the match is the path left after the field's name. literals_for_target
    // rejects a non-empty path on a field that is not JSON.
    targets.push_back({found->first, std::string(found->second), literal.phrase});
  } else {
    // A name the schema cannot resolve may still be a path inside a default JSON field. With a
    // default JSON field attrs that has text indexing, color:red becomes the target (attrs, path
    // "color", text "red"). Only when no default field qualifies is the name reported as unknown.
    for (Field field : default_fields_) {
      const FieldEntry* entry = schema_.find_field_entry(field);
      // Default fields may be absent from the schema; such a field is passed over here, while for
      // a literal without a field name literals_for_target reports it.
      if (entry == nullptr) continue;
      const FieldType& type = entry->field_type();
      if (type.tag() == FieldType::Tag::JsonObject && type.text_indexing() != nullptr) {
        targets.push_back({field, *literal.field_name, literal.phrase});
      }
    }
    if (targets.empty()) return {std::nullopt, {Error::field_does_not_exist(*literal.field_name)}};
  }

  std::vector<LogicalAst> trees;
  std::vector<QueryParserError> errors;
  for (const Target& target : targets) {
    auto literals = literals_for_target(target, literal);
    if (!literals) {
      // The loop goes on after an error. With a text field and a U64 field as defaults, the word
      // abc still gives the text term plus one invalid_integer error; the strict parse_query then
      // fails on that error, while a lenient caller can use the tree.
      errors.push_back(std::move(literals.error()));
      continue;
    }
    // The boost belongs to the field, so it wraps each literal separately. Two default fields with
    // boosts 2 and 1 give one Boost node and one bare leaf under the same clause.
    const float boost = field_boost(target.field);
    for (LogicalLiteral& l : *literals) {
      LogicalAst tree = LogicalAst::leaf(std::move(l));
      trees.push_back(is_unit_boost(boost) ? std::move(tree) : LogicalAst::boost(std::move(tree), boost));
    }
  }
  // A single tree is returned bare, without a clause around it. Several become Should children, so
  // a match in one field is enough. No tree at all, as when the tokenizer yields no token, gives
  // an empty clause that conversion drops.
  if (trees.size() == 1) return {std::move(trees.front()), std::move(errors)};
  LogicalAst::Clause clause;
  for (LogicalAst& tree : trees) clause.children.push_back({Occur::Should, std::move(tree)});
  return {LogicalAst(std::move(clause)), std::move(errors)};
}

std::expected<std::vector<LogicalLiteral>, QueryParserError> QueryParser::literals_for_target(
    const Target& target, const UserInputLiteral& literal) const {
  // Default fields are not checked against the schema when the parser is made.
  const FieldEntry* found = schema_.find_field_entry(target.field);
  // This test has to come before the entry is dereferenced.
  if (found == nullptr) return std::unexpected(Error::field_does_not_exist(target.field.debug()));
  const FieldEntry& entry = *found;
  const FieldType& type = entry.field_type();
  // Literals are looked up as terms, so the field must be indexed whatever its type.
  if (!entry.is_indexed()) return std::unexpected(Error::field_not_indexed(entry.name()));
  if (type.tag() != FieldType::Tag::JsonObject && !target.json_path.empty()) {
    return std::unexpected(Error::field_does_not_exist(entry.name() + "." + target.json_path));
  }

  std::vector<LogicalLiteral> out;
  if (type.tag() == FieldType::Tag::Str) {
    const TextFieldIndexing& indexing = *type.text_indexing();
    auto analyzer = tokenizer_manager_.get(indexing.tokenizer);
    if (!analyzer) return std::unexpected(Error::unknown_tokenizer(indexing.tokenizer, entry.name()));
    // Each term keeps its token position instead of a running count, so gaps left by the tokenizer
    // survive into the phrase: tokens at positions 0 and 2 stay two apart.
    std::vector<std::pair<size_t, Term>> terms;
    BoxTokenStream stream = analyzer->token_stream(target.text);
    while (stream->advance()) {
      const Token& token = stream->token();
      terms.emplace_back(token.position, Term::from_field_text(target.field, token.text));
    }
    // A prefix phrase needs at least one full term before the term being completed, so zero or one
    // token is an error here. Without the prefix mark the same text is accepted.
    if (terms.size() < 2 && literal.prefix) {
      return std::unexpected(Error::phrase_too_short(std::string(target.text), indexing.tokenizer));
    }
    // One token needs no positions, so a quoted single word works on a field indexed without them.
    if (terms.size() == 1) {
      out.push_back(LogicalLiteral{std::move(terms.front().second)});
    } else if (terms.size() >= 2) {
      // A phrase compares positions, and an index that did not record them could not answer it.
      // The check waits until two or more tokens are known, so single words are not refused.
      if (indexing.record != IndexRecordOption::Position) {
        return std::unexpected(Error::field_without_positions(entry.name()));
      }
      out.push_back(LogicalLiteral{LogicalLiteral::Phrase{std::move(terms), literal.slop, literal.prefix}});
    }
    // Still empty when the text gave no tokens; that is not an error.
    return out;
  }

  if (type.tag() == FieldType::Tag::JsonObject) {
    const TextFieldIndexing& indexing = *type.text_indexing();
    auto analyzer = tokenizer_manager_.get(indexing.tokenizer);
    if (!analyzer) return std::unexpected(Error::unknown_tokenizer(indexing.tokenizer, entry.name()));
    Term term = Term::with_capacity(100);
    JsonTermWriter writer = JsonTermWriter::from_field_and_json_path(
        target.field, target.json_path, type.json_object_options()->expand_dots_enabled, term);
    // A JSON value has no declared type, so the text is tried as a typed value and also as text.
    // When both succeed, both literals are kept, and lower_literal joins them as alternatives.
    if (auto typed = convert_to_fast_value_and_get_term(writer, target.text)) {
      out.push_back(LogicalLiteral{std::move(*typed)});
    }
    auto terms = set_string_and_get_terms(writer, target.text, *analyzer);
    // Covers zero terms too: the loop then adds nothing, and only the typed literal, if there was
    // one, remains.
    if (terms.size() <= 1) {
      for (auto& [position, t] : terms) out.push_back(LogicalLiteral{std::move(t)});
    } else {
      if (indexing.record != IndexRecordOption::Position) {
        return std::unexpected(Error::field_without_positions(entry.name()));
      }
      out.push_back(LogicalLiteral{LogicalLiteral::Phrase{std::move(terms), 0, false}});
    }
    return out;
  }

  // The remaining types take the text as a single value, without a tokenizer, and give exactly one
  // literal or an error.
  auto term = typed_term(target.field, type, target.text);
  if (!term) return std::unexpected(std::move(term.error()));
  out.push_back(LogicalLiteral{std::move(*term)});
  return out;
}

// Each bound is turned into a term on its own, and the result keeps the rule that a Range literal
// has at least one real bound. Unlike lower_literal, a name that does not resolve is not retried
// as a path in the default JSON fields.
Lenient<std::optional<LogicalAst>> QueryParser::lower_range(const UserInputLeaf::Range& range) const {
  if (!range.field) return {std::nullopt, {Error::unsupported_query(kRangeNeedsField)}};
  auto found = schema_.find_field(*range.field);
  if (!found) return {std::nullopt, {Error::field_does_not_exist(*range.field)}};
  const Field field = found->first;
  const std::string_view path = found->second;
  const FieldEntry& entry = schema_.get_field_entry(field);

  std::vector<QueryParserError> errors;
  // Used for both ends of the range, despite its name. It captures errors by reference, so a bad
  // bound is recorded and treated as open.
  const auto lower_bound = [&](const InputBound& bound) {
    // A bare * means an open end even when the bound is marked inclusive or exclusive, so it is
    // never read as a value.
    if (bound.kind == InputBound::Kind::Unbounded || bound.text == "*") return Bound<Term>::unbounded();
    auto term = compute_boundary_term(field, path, bound.text);
    if (!term) {
      errors.push_back(std::move(term.error()));
      return Bound<Term>::unbounded();
    }
    return bound.kind == InputBound::Kind::Inclusive ? Bound<Term>::included(std::move(*term))
                                                      : Bound<Term>::excluded(std::move(*term));
  };
  // The lower end is converted first, so when both fail its error comes first, and that is the one
  // parse_query returns.
  Bound<Term> lower = lower_bound(range.lower);
  Bound<Term> upper = lower_bound(range.upper);
  // Open at both ends leaves nothing to restrict. [* TO *] gives no tree and no error; [abc TO *]
  // on a U64 field gives no tree and one error. [5 TO abc] still yields a range from 5 upwards,
  // with the error beside it.
  if (lower.is_unbounded() && upper.is_unbounded()) return {std::nullopt, std::move(errors)};
  LogicalLiteral literal{
      LogicalLiteral::Range{entry.name(), entry.field_type().value_type(), std::move(lower), std::move(upper)}};
  return {LogicalAst::leaf(std::move(literal)), std::move(errors)};
}

// Elements go through the same conversion as range bounds and so obey the same field rules. A bad
// element is dropped with an error and the rest stay; the leaf is made even when no element is
// left.
Lenient<std::optional<LogicalAst>> QueryParser::lower_set(const UserInputLeaf::Set& set) const {
  if (!set.field) return {std::nullopt, {Error::unsupported_query(kRangeNeedsField)}};
  auto found = schema_.find_field(*set.field);
  if (!found) return {std::nullopt, {Error::field_does_not_exist(*set.field)}};
  const Field field = found->first;
  const std::string_view path = found->second;

  std::vector<Term> elements;
  std::vector<QueryParserError> errors;
  for (const std::string& text : set.elements) {
    auto term = compute_boundary_term(field, path, text);
    if (term) {
      elements.push_back(std::move(*term));
    } else {
      errors.push_back(std::move(term.error()));
    }
  }
  const Type value_type = schema_.get_field_entry(field).field_type().value_type();
  return {LogicalAst::leaf(LogicalLiteral{LogicalLiteral::Set{std::move(elements), field, value_type}}),
          std::move(errors)};
}

// Turns one bound or set element into exactly one term. Whether the field is usable is tested
// first, so an unusable JSON field is reported as not indexed rather than as unsupported.
std::expected<Term, QueryParserError> QueryParser::compute_boundary_term(Field field, std::string_view json_path,
                                                                         std::string_view text) const {
  const FieldEntry& entry = schema_.get_field_entry(field);
  const FieldType& type = entry.field_type();
  if (!usable_for_range(entry)) return std::unexpected(Error::field_not_indexed(entry.name()));
  const bool json = type.tag() == FieldType::Tag::JsonObject;
  if (!json_path.empty()) {
    if (json) return std::unexpected(Error::unsupported_query(kRangeOnJson));
    return std::unexpected(Error::unsupported_query("Json path is not supported for field " + debug_quote(entry.name())));
  }
  // JSON fields are refused with or without a path, so beyond this point the field is a text field
  // or one that typed_term reads.
  if (json) return std::unexpected(Error::unsupported_query(kRangeOnJson));
  if (type.tag() != FieldType::Tag::Str) return typed_term(field, type, text);

  const TextFieldIndexing& indexing = *type.text_indexing();
  auto analyzer = tokenizer_manager_.get(indexing.tokenizer);
  if (!analyzer) return std::unexpected(Error::unknown_tokenizer(indexing.tokenizer, entry.name()));
  std::vector<Term> terms;
  BoxTokenStream stream = analyzer->token_stream(text);
  while (stream->advance()) terms.push_back(Term::from_field_text(field, stream->token().text));
  // A bound must be one point in term order, so text giving no token or several is refused. With a
  // tokenizer that splits at blanks, "new york" fails and "york" passes. The term is the token's
  // text, as the tokenizer left it, not the raw input.
  if (terms.size() != 1) {
    return std::unexpected(
        Error::unsupported_query("Range query boundary cannot have multiple tokens: " + debug_quote(text) + "."));
  }
  return std::move(terms.front());
}

}  // namespace sevrik
