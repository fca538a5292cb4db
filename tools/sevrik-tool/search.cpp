/*
 * Runs one query and prints its hits. search_index opens a reader, parses the query, collects the
 * top hits and then fetches each hit's stored path and title, with print_explanation adding the
 * score tree on request. One searcher serves all these steps, so the addresses found by the search
 * are resolved against the same segments.
 */
#include "search.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "collector/top_docs.h"
#include "corpus.h"
#include "query/explanation.h"
#include "query/query_parser/query_parser.h"
#include "reader/index_reader.h"
#include "reader/searcher.h"

namespace sevrik_tool {
using namespace sevrik;

namespace {

// A file without a title has no stored title value, so an absent field must read as empty text.
std::string text_of(const SevrikDocument& doc, Field field) {
  const OwnedValue* v = doc.get_first(field);
  return v && v->as_str() ? *v->as_str() : std::string();
}

std::string four_decimals(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", static_cast<double>(value));
  return text;
}

// Recurses depth first: the root is indented by 4, its children by 6, theirs by 8. Context lines
// are printed before the children, so they stay next to their own node.
void print_explanation(const Explanation& node, size_t depth, std::ostream& out) {
  const std::string indent(4 + 2 * depth, ' ');
  out << indent << four_decimals(node.value()) << " " << node.description() << "\n";
  for (const std::string& line : node.context()) out << indent << "  | " << line << "\n";
  for (const Explanation& child : node.details()) print_explanation(child, depth + 1, out);
}

}  // namespace

Result<void> search_index(const Index& index, std::string_view query, size_t limit, bool explain, std::ostream& out) {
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
    // Hits are printed one at a time, so an error here leaves the earlier ones already written.
    if (!doc) return fail(std::move(doc.error()));
    out << ++rank << " " << four_decimals(score) << " " << text_of(*doc, schema.path) << " "
        << text_of(*doc, schema.title) << "\n";
    if (!explain) continue;
    auto why = (*parsed)->explain(searcher, address);
    if (!why) return fail(std::move(why.error()));
    print_explanation(*why, 0, out);
  }
  return {};
}

}  // namespace sevrik_tool
