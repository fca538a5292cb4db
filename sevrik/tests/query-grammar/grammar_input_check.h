// What must hold of the query grammar's answer to any text, shared by the replay test (plain
// gtest, run under the sanitizers) and the libFuzzer target.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sevrik::testing {

// Parses `text` and checks the answer: the same answer twice; a tree that copies and compares
// equal, whose debug form renders, that the top-level simplification leaves unchanged, with no
// boost of factor 1 or beyond the 32-bit floats, no empty field name; and, for a text that
// reads to a non-empty query, the same tree when the text is put in parentheses. Returns a
// description of the first violation.
std::optional<std::string> check_query_text(std::string_view text);

}  // namespace sevrik::testing
