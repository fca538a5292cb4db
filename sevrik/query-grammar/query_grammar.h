// The query language: reads the text a user (or a model) types as a query into the syntax tree
// of user_input_ast.h. It knows nothing of the schema: field names, bounds and terms are kept as
// written, and the query parser resolves them.
//
// The grammar, as ordered choices ("|" tries left to right, the first match is taken and never
// revisited; juxtaposition is "immediately followed by"):
//
//   query           = blanks [expression] END                 nothing but blanks: the empty query
//   expression      = blanks signed_leaf [blanks1 joined_leaf+] blanks
//   joined_leaf     = ["AND " | "OR "] blanks signed_leaf blanks
//   signed_leaf     = ["-" | "+"] leaf ["^" digits ["." digits]]
//   leaf            = "(" expression ")" | "*" | "NOT" blanks1 leaf | field_literal
//   field_literal   = [field_prefix] (range | set | exists | term) | field_prefix blanks group
//   field_prefix    = name ":"                                 (no blank before the colon)
//   group           = "(" blanks [["-"|"+"] term (blanks1 ["-"|"+"] term)*] ")"
//   term            = value ["*" | "~" u32]
//   value           = negative_number | 'single quoted' | "double quoted" | bare_word
//   range           = blanks (">=" | "<=" | "<" | ">") blanks range_value
//                   | ("[" | "{") blanks range_value blanks1 "TO" blanks1 range_value blanks ("]" | "}")
//   range_value     = negative_number | range_word | "*"
//   set             = blanks "IN" blanks1 "[" blanks [value (blanks1 value)*] "]"
//   exists          = blanks "*"                               (only after a field prefix)
//   bare_word       = the longest run of characters that may start / continue a bare word
//   range_word      = the longest run of characters that may start / continue a range word
//
// A lone leaf reads to its node ("-" makes it Clause [(MustNot, node)]); a run of joined leaves to
// the clause tree of clause_aggregation.h; "NOT x" to Clause [(MustNot, x)]; parentheses to their
// inner node; a boost whose factor is 1 to no boost node. A boost number beyond the largest
// 32-bit float (every query's boost is one) is not read, so the text fails.
//
// Blanks are space, tab, carriage return and line feed; words end at any Unicode white space
// (so two words joined by a no-break space do not parse). Field names escape their special
// characters with a backslash (char_classes.h); inside quotes a backslash takes the next
// character literally. A bare word is never exactly AND, OR, NOT or IN.
//
// Examples: `title:a` is a literal with a field; `(a b)^2` boosts a clause; `price:[1 TO 10}`
// and `price:>=-5` are ranges; `id: IN [a b -1]` is a set; `title:*` tests that the field has
// a value; `\*name\::x` has the field "*name:".
//
// Each leaf is read once, so the cost is linear in the text, and parentheses and NOT nest at most
// `kMaxQueryNesting` deep; a deeper text is a syntax error like any other unreadable text.
//
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <expected>
#include <string_view>

#include "query-grammar/user_input_ast.h"

namespace sevrik {

// The deepest nesting of parentheses and NOT a query may use. A parse at this depth needs about
// half a megabyte of stack (1.5 MB in a sanitizer build), well within a default thread's.
inline constexpr size_t kMaxQueryNesting = 256;

// The failure of `parse_query`: the text cannot be read to its end. It carries no detail; the
// query parser reports the whole text.
struct QuerySyntaxError {
  bool operator==(const QuerySyntaxError&) const = default;
};

// Reads the whole `text` and returns its tree, after the top-level simplification
// (user_input_ast.h). Fails when any of the text is left unread, when the nesting is deeper than
// `kMaxQueryNesting`, or when the text is not valid UTF-8.
std::expected<UserInputAst, QuerySyntaxError> parse_query(std::string_view text);

}  // namespace sevrik
