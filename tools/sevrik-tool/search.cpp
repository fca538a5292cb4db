#include "search.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "collector/top_docs.h"
#include "corpus.h"
#include "query/query_parser/query_parser.h"
#include "reader/index_reader.h"
#include "reader/searcher.h"

namespace sevrik_tool {
using namespace sevrik;

namespace {

std::string text_of(const SevrikDocument& doc, Field field) {
  const OwnedValue* v = doc.get_first(field);
  return v && v->as_str() ? *v->as_str() : std::string();
}

}  // namespace

Result<void> search_index(const Index& index, std::string_view query, size_t limit, std::ostream& out) {
  auto reader = index.reader_builder().reload_policy(ReloadPolicy::Manual).try_into();
  if (!reader) return fail(std::move(reader.error()));
  const Searcher searcher = reader->searcher();
  const CorpusSchema schema = corpus_schema();
  auto parsed = QueryParser::for_index(index, {schema.title, schema.body}).parse_query(query);
  if (!parsed) return fail(SevrikError::invalid_argument("Query Parse Error: " + parsed.error().to_string()));
  auto hits = searcher.search(**parsed, TopDocs::with_limit(limit));
  if (!hits) return fail(std::move(hits.error()));
  size_t rank = 0;
  for (const auto& [score, address] : *hits) {
    auto doc = searcher.doc(address);
    if (!doc) return fail(std::move(doc.error()));
    char score_text[32];
    std::snprintf(score_text, sizeof score_text, "%.4f", static_cast<double>(score));
    out << ++rank << " " << score_text << " " << text_of(*doc, schema.path) << " " << text_of(*doc, schema.title) << "\n";
  }
  return {};
}

}  // namespace sevrik_tool
