/*
 * Renders a recorded query problem as the sentence the user reads. The kind picks the wording, and
 * the one or two texts stored with it fill the gaps, so neither the schema nor the tokenizers are
 * consulted again.
 */
#include "query/query_parser/query_parser_error.h"

#include "common/debug_format.h"

namespace sevrik {

std::string QueryParserError::to_string() const {
  switch (kind_) {
    case Kind::SyntaxError: return "Syntax Error: " + first_;
    case Kind::UnsupportedQuery: return "Unsupported query: " + first_;
    case Kind::FieldDoesNotExist: return "Field does not exist: '" + first_ + "'";
    case Kind::InvalidInteger: return "Expected a valid integer: '" + first_ + "'";
    case Kind::InvalidBase64: return "Expected base64: '" + first_ + "'";
    case Kind::InvalidFloat: return "Expected a float value: '" + first_ + "'";
    case Kind::InvalidBool: return "Expected a bool value: '" + first_ + "'";
    case Kind::OnlyExcludingTerms: return "Invalid query: Only excluding terms given";
    case Kind::NoDefaultField: return "No default field declared and no field specified in query";
    case Kind::FieldNotIndexed: return "The field '" + first_ + "' is not declared as indexed";
    case Kind::FieldWithoutPositions: return "The field '" + first_ + "' does not have positions indexed";
    case Kind::PhraseTooShort:
      // debug_quote brings double quotes of its own, so the phrase a b shows as '"a b"', single
      // quotes outside and double inside.
      return "The phrase '" + debug_quote(first_) + "' does not produce at least two terms using the tokenizer '" +
             debug_quote(second_) + "'";
    case Kind::UnknownTokenizer:
      return "The tokenizer '" + debug_quote(first_) + "' for the field '" + debug_quote(second_) + "' is unknown";
    case Kind::InvalidDate: return "The date field has an invalid format";
    case Kind::InvalidFacet: return "The facet field is malformed: " + first_;
    case Kind::InvalidIp: return "The ip field is malformed: " + first_;
  }
  // Each enumerator returns above; only a value outside the enumeration gets here. Without a
  // default label, compilers can warn when a new kind is not handled.
  return {};
}

}  // namespace sevrik
