/*
 * Holds the AutomatonWeight template's two plain helpers, for a stream's upper key and an error.
 */
#include "query/automaton/automaton_weight.h"

namespace sevrik {

std::optional<std::vector<uint8_t>> prefix_successor(std::span<const uint8_t> prefix) {
  std::vector<uint8_t> key(prefix.begin(), prefix.end());
  while (!key.empty() && key.back() == 0xFF) key.pop_back();
  if (key.empty()) return std::nullopt;
  // Cannot wrap, as the last byte is below 0xFF here: {0x61, 0xFF} gives {0x62}.
  ++key.back();
  return key;
}

SevrikError automaton_document_does_not_exist() { return SevrikError::invalid_argument("Document does not exist"); }

}  // namespace sevrik
