// QueryParserError: why a query text could not become a query, with the texts the user is
// shown (`to_string`):
//
//   SyntaxError            "Syntax Error: <the whole query text>"
//   UnsupportedQuery       "Unsupported query: <detail>"
//   FieldDoesNotExist      "Field does not exist: '<field, or field.path>'"
//   InvalidInteger         "Expected a valid integer: '<failure>'"
//   InvalidFloat           "Expected a float value: '<failure>'"
//   InvalidBool            "Expected a bool value: '<failure>'"
//   InvalidBase64          "Expected base64: '<failure>'"
//   OnlyExcludingTerms     "Invalid query: Only excluding terms given"
//   NoDefaultField         "No default field declared and no field specified in query"
//   FieldNotIndexed        "The field '<name>' is not declared as indexed"
//   FieldWithoutPositions  "The field '<name>' does not have positions indexed"
//   PhraseTooShort         "The phrase '<phrase:?>' does not produce at least two terms using
//                          the tokenizer '<tokenizer:?>'"
//   UnknownTokenizer       "The tokenizer '<tokenizer:?>' for the field '<field:?>' is unknown"
//   InvalidDate            "The date field has an invalid format"
//   InvalidFacet           "The facet field is malformed: <the facet failure's text>"
//   InvalidIp              "The ip field is malformed: invalid IP address syntax"
//
// <x:?> is the text in double quotes with quotes, backslashes and control characters
// escaped (debug_quote). The failures of the value parsers render as in value_parsers.h,
// e.g. "Expected a valid integer: 'IntegerParseError { kind: InvalidDigit }'".
//
// Thread safety: a plain value.
#pragma once

#include <cstdint>
#include <string>

#include "query/query_parser/value_parsers.h"

namespace sevrik {

class QueryParserError {
 public:
  enum class Kind : uint8_t {
    SyntaxError,
    UnsupportedQuery,
    FieldDoesNotExist,
    InvalidInteger,
    InvalidBase64,
    InvalidFloat,
    InvalidBool,
    OnlyExcludingTerms,
    NoDefaultField,
    FieldNotIndexed,
    FieldWithoutPositions,
    PhraseTooShort,
    UnknownTokenizer,
    InvalidDate,
    InvalidFacet,
    InvalidIp,
  };

  static QueryParserError syntax_error(std::string query) { return {Kind::SyntaxError, std::move(query)}; }
  static QueryParserError unsupported_query(std::string detail) { return {Kind::UnsupportedQuery, std::move(detail)}; }
  static QueryParserError field_does_not_exist(std::string field) {
    return {Kind::FieldDoesNotExist, std::move(field)};
  }
  static QueryParserError invalid_integer(IntegerParseError e) { return {Kind::InvalidInteger, e.debug()}; }
  static QueryParserError invalid_base64(Base64DecodeError e) { return {Kind::InvalidBase64, e.debug()}; }
  static QueryParserError invalid_float(FloatParseError e) { return {Kind::InvalidFloat, e.debug()}; }
  static QueryParserError invalid_bool(BoolParseError e) { return {Kind::InvalidBool, e.debug()}; }
  static QueryParserError only_excluding_terms() { return {Kind::OnlyExcludingTerms, ""}; }
  static QueryParserError no_default_field() { return {Kind::NoDefaultField, ""}; }
  static QueryParserError field_not_indexed(std::string field) { return {Kind::FieldNotIndexed, std::move(field)}; }
  static QueryParserError field_without_positions(std::string field) {
    return {Kind::FieldWithoutPositions, std::move(field)};
  }
  static QueryParserError phrase_too_short(std::string phrase, std::string tokenizer) {
    return {Kind::PhraseTooShort, std::move(phrase), std::move(tokenizer)};
  }
  static QueryParserError unknown_tokenizer(std::string tokenizer, std::string field) {
    return {Kind::UnknownTokenizer, std::move(tokenizer), std::move(field)};
  }
  // `failure` is kept for the debug form only; the display text does not show it.
  static QueryParserError invalid_date(std::string failure) { return {Kind::InvalidDate, std::move(failure)}; }
  // `facet_error` is the facet parser's text.
  static QueryParserError invalid_facet(std::string facet_error) { return {Kind::InvalidFacet, std::move(facet_error)}; }
  static QueryParserError invalid_ip() { return {Kind::InvalidIp, "invalid IP address syntax"}; }

  Kind kind() const { return kind_; }
  // The display text (table above).
  std::string to_string() const;

  bool operator==(const QueryParserError&) const = default;

 private:
  QueryParserError(Kind kind, std::string first, std::string second = "")
      : kind_(kind), first_(std::move(first)), second_(std::move(second)) {}

  Kind kind_;
  std::string first_;   // the variant's text, or its failure's debug form
  std::string second_;  // PhraseTooShort: the tokenizer; UnknownTokenizer: the field
};

}  // namespace sevrik
