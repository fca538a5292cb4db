/*
 * Builds the four built-in analyzer chains and keeps them, with any chains callers add, in a map
 * behind a shared pointer and a read-write lock. analyzers_for_schema resolves a schema's fields
 * against that map through get, which takes the lock afresh for each field, so a registration
 * running alongside may be seen by later fields and not by earlier ones.
 */
#include "tokenizer/tokenizer_manager.h"

#include <mutex>

#include "tokenizer/filters.h"
#include "tokenizer/tokenizers.h"

namespace sevrik {

TextAnalyzer make_raw_analyzer() { return TextAnalyzer::from(RawTokenizer()); }
TextAnalyzer make_whitespace_analyzer() { return TextAnalyzer::from(WhitespaceTokenizer()); }

namespace {
using DefaultChain = LowerCaser<RemoveLongFilter<SimpleTokenizer>>;
DefaultChain default_chain() {
  // Filters nest inside out: text passes the tokenizer, then the length filter, then the
  // lower-caser, so the limit applies to a token's bytes before lower-casing.
  return DefaultChain(RemoveLongFilter<SimpleTokenizer>(SimpleTokenizer(), kDefaultMaxTokenLen));
}
}  // namespace

TextAnalyzer make_default_analyzer() { return TextAnalyzer::from(default_chain()); }

TextAnalyzer make_en_stem_analyzer() {
  // The stemmer wraps the finished default chain because Snowball's English rules expect
  // lower-case input.
  return TextAnalyzer::from(StemmerFilter<DefaultChain>(default_chain(), SnowballStemmer::english()));
}

TokenizerManager::TokenizerManager() : state_(std::make_shared<State>()) {}

TokenizerManager TokenizerManager::create_default() {
  TokenizerManager manager;
  manager.register_analyzer("raw", make_raw_analyzer());
  manager.register_analyzer("default", make_default_analyzer());
  manager.register_analyzer("en_stem", make_en_stem_analyzer());
  manager.register_analyzer("whitespace", make_whitespace_analyzer());
  return manager;
}

void TokenizerManager::register_analyzer(std::string name, TextAnalyzer analyzer) {
  std::unique_lock lock(state_->mu);
  state_->analyzers.insert_or_assign(std::move(name), std::move(analyzer));
}

std::optional<TextAnalyzer> TokenizerManager::get(std::string_view name) const {
  std::shared_lock lock(state_->mu);
  auto it = state_->analyzers.find(name);
  if (it == state_->analyzers.end()) return std::nullopt;
  // The copy is made before the lock is released, so a later replacement under the same name
  // leaves it untouched.
  return it->second;
}

Result<std::vector<TextAnalyzer>> analyzers_for_schema(const Schema& schema, const TokenizerManager& manager) {
  std::vector<TextAnalyzer> out;
  out.reserve(schema.num_fields());
  for (const auto& entry : schema.entries()) {
    const TextFieldIndexing* indexing = entry.field_type().text_indexing();
    // Fields without text indexing still look up "default", so an empty manager fails even for a
    // schema of purely numeric fields.
    const std::string_view name = indexing ? std::string_view(indexing->tokenizer) : std::string_view("default");
    auto analyzer = manager.get(name);
    if (!analyzer) return fail(SevrikError::schema_error("Error getting tokenizer for field: " + entry.name()));
    out.push_back(std::move(*analyzer));
  }
  return out;
}

}  // namespace sevrik
