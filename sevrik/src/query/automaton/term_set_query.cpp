/*
 * Turns a list of terms into one dictionary scan per field. The constructor groups, sorts and
 * deduplicates the terms, and the later steps rely on that order. specialized_weight checks each
 * field against the schema, packs its values into a transducer through value_set and wraps it in
 * an AutomatonWeight clause; weight returns the same result behind the base type.
 */
#include "query/automaton/term_set_query.h"

#include <algorithm>
#include <string>

#include "common/debug_format.h"
#include "common/write.h"
#include "fst/builder.h"
#include "query/automaton/automaton_weight.h"
#include "query/automaton/set_dfa_wrapper.h"

namespace sevrik {
namespace {

// The transducer of a term set starts in a buffer of this many bytes.
constexpr size_t kSetFstInitialCapacity = 10'240;

IoError fst_io_error(const fst::Error& e) { return IoError(IoErrorKind::Other, e.to_string()); }

// The value bytes of `terms` (in their order) as a transducer map, every output 0.
Result<fst::Map> value_set(const std::vector<Term>& terms) {
  // The bytes pass from this buffer to the writer, which the builder fills, and then to the map,
  // which is returned by value.
  std::vector<uint8_t> buffer;
  buffer.reserve(kSetFstInitialCapacity);
  VecWriter out(std::move(buffer));
  auto builder = fst::Builder::create(out);
  if (!builder) return fail(fst_io_error(builder.error()));
  std::vector<std::pair<std::span<const uint8_t>, uint64_t>> pairs;
  pairs.reserve(terms.size());
  // The spans point into the terms rather than copying them, so `terms` must stay unchanged until
  // extend_iter has read the pairs.
  for (const Term& term : terms) pairs.emplace_back(term.value_bytes(), 0);
  if (auto r = (*builder)->extend_iter(pairs); !r) return fail(fst_io_error(r.error()));
  // The builder has to be closed before out.take(), so that the map is opened on a finished
  // transducer.
  if (auto r = (*builder)->into_inner(); !r) return fail(fst_io_error(r.error()));
  auto map = fst::Map::from_bytes(out.take());
  if (!map) return fail(fst_io_error(map.error()));
  return std::move(*map);
}

}  // namespace

TermSetQuery::TermSetQuery(std::vector<Term> terms) {
  for (Term& term : terms) terms_map_[term.field()].push_back(std::move(term));
  for (auto& [field, group] : terms_map_) {
    // Sorting has to come first, because std::unique drops only neighbouring equals: b, a, b
    // becomes a, b, b and then a, b.
    std::sort(group.begin(), group.end());
    group.erase(std::unique(group.begin(), group.end()), group.end());
  }
}

Result<std::unique_ptr<BooleanWeight<DoNothingCombiner>>> TermSetQuery::specialized_weight(
    const EnableScoring& scoring) const {
  const Schema& schema = scoring.schema();
  std::vector<BooleanWeight<DoNothingCombiner>::Clause> clauses;
  clauses.reserve(terms_map_.size());
  for (const auto& [field, terms] : terms_map_) {
    const FieldEntry* found = schema.find_field_entry(field);
    // The pointer is tested before the entry is used, as terms can name a field that this schema
    // lacks.
    if (found == nullptr) {
      return fail(SevrikError::invalid_argument("Term set query: field " + std::to_string(field.ordinal) +
                                                " is not a field of the schema (" +
                                                std::to_string(schema.entries().size()) + " fields)."));
    }
    const FieldEntry& entry = *found;
    if (!entry.is_indexed()) {
      return fail(SevrikError::schema_error("Field " + debug_quote(entry.name()) + " is not indexed."));
    }
    // A term of another type (built for another schema) would be looked up by bytes that
    // mean something else in this field's dictionary.
    const Type field_type = entry.field_type().value_type();
    for (const Term& term : terms) {
      if (term.typ() != field_type) {
        return fail(SevrikError::invalid_argument("Term set query: " + term.debug() + " is not of the type of field " +
                                                  debug_quote(entry.name()) + " (" +
                                                  std::string(type_debug_name(field_type)) + ")."));
      }
    }
    auto set = value_set(terms);
    if (!set) return fail(set.error());
    auto automaton = std::make_shared<const SetDfaWrapper>(std::move(*set));
    // One clause holds the field's whole set, so ten terms in one field cost one pass over its
    // dictionary in each segment, not ten. A query without terms gets no clauses at all.
    clauses.emplace_back(Occur::Should, std::make_shared<const AutomatonWeight<SetDfaWrapper>>(field, std::move(automaton)));
  }
  return std::make_unique<BooleanWeight<DoNothingCombiner>>(std::move(clauses), false);
}

Result<std::unique_ptr<Weight>> TermSetQuery::weight(const EnableScoring& scoring) const {
  auto weight = specialized_weight(scoring);
  if (!weight) return fail(weight.error());
  // Only the pointer's type changes here; ownership moves on to the caller.
  return std::unique_ptr<Weight>(std::move(*weight));
}

void TermSetQuery::query_terms(const TermVisitor& visitor) const {
  for (const auto& [field, terms] : terms_map_) {
    for (const Term& term : terms) visitor(term, false);
  }
}

void TermSetQuery::debug(std::string& out) const {
  out += "TermSetQuery { terms_map: {";
  // A map walk has no index, so this flag keeps the separator from appearing before the first
  // field.
  bool first_field = true;
  for (const auto& [field, terms] : terms_map_) {
    if (!first_field) out += ", ";
    first_field = false;
    out += field.debug() + ": [";
    for (size_t i = 0; i < terms.size(); ++i) {
      if (i > 0) out += ", ";
      out += terms[i].debug();
    }
    out += "]";
  }
  out += "} }";
}

}  // namespace sevrik
