#include "search.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "collector/top_docs.h"
#include "corpus.h"
#include "query/boolean_query/boolean_query.h"
#include "query/term_query.h"
#include "reader/index_reader.h"
#include "reader/searcher.h"

namespace sevrik_tool {
using namespace sevrik;

namespace {

// should(title:w, body:w) for every word w of `query`, under one should clause each: the
// query the query parser makes of plain words over those two default fields.
Result<QueryPtr> words_query(const Index& index, const CorpusSchema& schema, std::string_view query) {
  const FieldEntry& body = index.schema().get_field_entry(schema.body);
  auto analyzer = index.tokenizers().get(body.field_type().text_indexing()->tokenizer);
  if (!analyzer) return fail(SevrikError::schema_error("Error getting tokenizer for field: body"));
  std::vector<BooleanQuery::Clause> words;
  BoxTokenStream stream = analyzer->token_stream(query);
  while (stream->advance()) {
    std::vector<BooleanQuery::Clause> fields;
    for (Field f : {schema.title, schema.body}) {
      fields.emplace_back(Occur::Should,
                          std::make_unique<TermQuery>(Term::from_field_text(f, stream->token().text), IndexRecordOption::Freq));
    }
    words.emplace_back(Occur::Should, std::make_unique<BooleanQuery>(std::move(fields)));
  }
  return std::make_unique<BooleanQuery>(std::move(words));
}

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
  auto parsed = words_query(index, schema, query);
  if (!parsed) return fail(std::move(parsed.error()));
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
