// How deeply a command's arguments may nest. Copying, printing and converting a JSON value
// recurse once per level of nesting, so a value nested tens of thousands of levels deep
// overflows the stack of the thread that copies it. Every reader of command arguments
// refuses such a value before it copies it; no real call comes near the bound.
//
// Thread safety: pure functions.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <utility>
#include <vector>

namespace shell {

// The deepest nesting of arrays and objects accepted in a command's arguments (the MCP
// reader bounds the messages of tool servers the same way).
inline constexpr std::size_t kMaxArgumentNesting = 512;

// Whether `value` nests arrays and objects deeper than `limit` levels (a scalar is level
// 0, `[]` level 1, `[[1]]` level 2). Walks the value without recursion.
template <typename JsonValue>
bool nested_deeper_than(const JsonValue& value, std::size_t limit) {
  std::vector<std::pair<const JsonValue*, std::size_t>> todo{{&value, 0}};
  while (!todo.empty()) {
    auto [v, depth] = todo.back();
    todo.pop_back();
    if (!v->is_structured()) continue;
    if (depth + 1 > limit) return true;
    for (const auto& child : *v) {
      if (child.is_structured()) todo.emplace_back(&child, depth + 1);
    }
  }
  return false;
}

}  // namespace shell
