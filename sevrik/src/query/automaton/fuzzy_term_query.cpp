/*
 * Turns a fuzzy term into an AutomatonWeight over a Levenshtein automaton of the term's value
 * bytes. The distance is checked before a builder is asked for, and the value's type and UTF-8
 * form before the automaton is built, so a bad query fails before any segment is read. For JSON
 * the automaton covers path and value together, and the path also bounds the dictionary stream.
 */
#include "query/automaton/fuzzy_term_query.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "common/utf8.h"
#include "levenshtein/levenshtein.h"
#include "query/automaton/automaton_weight.h"
#include "query/automaton/dfa_wrapper.h"
#include "schema/field_type.h"

namespace sevrik {

void FuzzyTermQuery::debug(std::string& out) const {
  out += "FuzzyTermQuery { term: " + term_.debug() + ", distance: " + std::to_string(distance_) +
         ", transposition_cost_one: " + (transposition_cost_one_ ? "true" : "false") +
         ", prefix: " + (prefix_ ? "true" : "false") + " }";
}

Result<std::unique_ptr<Weight>> FuzzyTermQuery::weight(const EnableScoring&) const {
  constexpr unsigned kBuilderCount = levenshtein::kMaxSupportedDistance + 1;
  // kBuilderCount is one past the largest distance: with a maximum of 2, distance 2 passes and 3
  // is refused.
  if (distance_ >= kBuilderCount) {
    return fail(SevrikError::invalid_argument("Levenshtein distance of " + std::to_string(distance_) +
                                              " is not allowed. Choose a value less than " +
                                              std::to_string(kBuilderCount)));
  }
  const auto& builder = levenshtein::levenshtein_builder(distance_, transposition_cost_one_);

  const std::span<const uint8_t> value = term_.value_bytes();
  const std::string_view text(reinterpret_cast<const char*>(value.data()), value.size());
  const bool json = term_.typ() == Type::Json;
  if (json) {
    if (auto leaf = term_.value().json_path_type(); leaf && *leaf != Type::Str) {
      return fail(SevrikError::invalid_argument(
          "The fuzzy term query requires a string path type for a json term. Found " +
          std::string(type_debug_name(*leaf))));
    }
    if (!is_valid_utf8(text)) {
      return fail(SevrikError::invalid_argument("Failed to convert json term value bytes to utf8 string."));
    }
  } else if (term_.typ() != Type::Str || !is_valid_utf8(text)) {
    return fail(SevrikError::invalid_argument("The fuzzy term query requires a string term."));
  }

  auto automaton = std::make_shared<const DfaWrapper>(prefix_ ? builder.build_prefix_dfa(text)
                                                              : builder.build_dfa(text));
  if (json) {
    if (auto end = std::find(value.begin(), value.end(), kJsonEndOfPath); end != value.end()) {
      // The + 1 keeps the terminator in the prefix, so path "a" does not let in keys of path "ab".
      // Edits that fall inside the path cannot match another path either, since the stream yields
      // only keys with these exact leading bytes. The weight copies them, so it does not depend on
      // this view.
      const auto path = value.first(static_cast<size_t>(end - value.begin()) + 1);
      return std::make_unique<AutomatonWeight<DfaWrapper>>(
          AutomatonWeight<DfaWrapper>::new_for_json_path(term_.field(), std::move(automaton), path));
    }
  }
  // Also reached by a JSON value without a terminator, whose stream is then not bounded.
  return std::make_unique<AutomatonWeight<DfaWrapper>>(term_.field(), std::move(automaton));
}

}  // namespace sevrik
