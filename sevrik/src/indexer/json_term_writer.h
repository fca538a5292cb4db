// JsonTermWriter and the query-side builders of JSON terms: the terms a query looks up for a
// value at a path inside a JSON-object field, byte for byte the keys that indexing wrote.
//
// A JSON term is [field u32 BE]['j'] followed by the path segments joined by byte 1, the
// end-of-path byte 0, the leaf's type code and its value (schema/term.h):
//
//   field 2, path "a.b", i64 5:
//     00 00 00 02 6A | 61 01 62 | 00 | 69 | 80 00 00 00 00 00 00 05
//
// JsonTermWriter keeps, while segments are pushed, each segment followed by a separator
// byte; closing the path with a type turns the last separator into the end-of-path byte.
//
// Thread safety: none; the writer borrows its term for the duration of one query leaf.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "schema/field_type.h"
#include "schema/term.h"
#include "tokenizer/token_stream.h"

namespace sevrik {

class JsonTermWriter {
 public:
  // Starts `term` (which must hold only its 5-byte header: anything else stops the process)
  // as field `field`, type "j", then pushes every segment of split_json_path(json_path).
  static JsonTermWriter from_field_and_json_path(Field field, std::string_view json_path, bool expand_dots,
                                                 Term& term);

  // Appends a segment ("." written as separator with expand dots), then a separator.
  void push_path_segment(std::string_view segment);
  // Cuts the term after the path, ends the path and appends the type code.
  void close_path_and_set_type(Type typ);

  Term& term() { return term_; }
  const Term& term() const { return term_; }

 private:
  JsonTermWriter(Term& term, bool expand_dots) : term_(term), expand_dots_(expand_dots) {
    path_stack_.reserve(10);
    path_stack_.push_back(0);
  }

  Term& term_;
  std::vector<size_t> path_stack_;  // the value length after each pushed segment
  bool expand_dots_;
};

// The typed term of `text` at the writer's path, trying in this order: an RFC 3339
// date-time ("d", whole seconds, UTC), a signed decimal integer ("i"), an unsigned one
// ("u"), a floating-point number ("f"), exactly "true" or "false" ("o"). None when nothing
// matches. "5" gives an "i" term: the signed parse comes first.
std::optional<Term> convert_to_fast_value_and_get_term(JsonTermWriter& writer, std::string_view text);

// The string terms of `text` at the writer's path: (token position, term) per token of
// `analyzer`, in token order.
std::vector<std::pair<size_t, Term>> set_string_and_get_terms(JsonTermWriter& writer, std::string_view text,
                                                              TextAnalyzer& analyzer);

}  // namespace sevrik
