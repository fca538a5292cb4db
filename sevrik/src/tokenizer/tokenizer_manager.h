// TokenizerManager: the named tokenizer chains of an index. Copies share one map, so a
// chain registered through one copy is seen by all.
//
// Built-in chains (TokenizerManager::create_default):
//   "raw"         the whole text as one token
//   "default"     simple tokenizer, remove tokens of 40 bytes or more, lower-case
//   "en_stem"     as "default", then the Snowball English stemmer
//   "whitespace"  split on tab, line feed, form feed, carriage return and space
//
// Thread safety: get and register may be called from any thread (a read-write lock guards
// the map); each get returns the caller's own copy of the chain.
#pragma once

#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/error.h"
#include "schema/schema.h"
#include "tokenizer/token_stream.h"

namespace sevrik {

// The length limit of the default chains: tokens of 40 bytes or more are dropped.
inline constexpr size_t kDefaultMaxTokenLen = 40;

TextAnalyzer make_raw_analyzer();
TextAnalyzer make_whitespace_analyzer();
TextAnalyzer make_default_analyzer();
TextAnalyzer make_en_stem_analyzer();

class TokenizerManager {
 public:
  // An empty manager.
  TokenizerManager();
  // A manager holding the four built-in chains.
  static TokenizerManager create_default();

  // Registers `analyzer` under `name`, replacing any chain of that name.
  void register_analyzer(std::string name, TextAnalyzer analyzer);
  // A copy of the chain registered under `name` (exact, case-sensitive), or none.
  std::optional<TextAnalyzer> get(std::string_view name) const;

 private:
  struct State {
    mutable std::shared_mutex mu;
    std::unordered_map<std::string, TextAnalyzer, FieldNameHash, std::equal_to<>> analyzers;  // guarded by mu
  };
  std::shared_ptr<State> state_;
};

// One analyzer per field of `schema`, in field order: text and JSON-object fields with
// indexing options get their tokenizer's chain, every other field the "default" chain.
// Fails with SchemaError "Error getting tokenizer for field: {name}" when a chain is missing.
Result<std::vector<TextAnalyzer>> analyzers_for_schema(const Schema& schema, const TokenizerManager& manager);

}  // namespace sevrik
