#include "search.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "collector/top_docs.h"
#include "corpus.h"
#include "query/bm25_weight.h"
#include "query/boolean_query/boolean_weight.h"
#include "query/term_weight.h"
#include "reader/index_reader.h"
#include "reader/searcher.h"

namespace sevrik_tool {
using namespace sevrik;

namespace {

using Sum = BooleanWeight<SumWithCoordsCombiner>;

Result<std::shared_ptr<const Weight>> term_weight(const Searcher& searcher, Field field, const std::string& word) {
  const Term term = Term::from_field_text(field, word);
  auto bm25 = Bm25Weight::for_terms(searcher, std::span<const Term>(&term, 1));
  if (!bm25) return fail(std::move(bm25.error()));
  return std::make_shared<TermWeight>(term, IndexRecordOption::Freq, std::move(*bm25), true);
}

// should(title:w, body:w) for every word w of `query`, under one should clause each.
Result<std::shared_ptr<const Weight>> words_weight(const Searcher& searcher, const CorpusSchema& schema,
                                                   std::string_view query) {
  const FieldEntry& body = searcher.schema().get_field_entry(schema.body);
  auto analyzer = searcher.index().tokenizers().get(body.field_type().text_indexing()->tokenizer);
  if (!analyzer) return fail(SevrikError::schema_error("Error getting tokenizer for field: body"));
  std::vector<Sum::Clause> words;
  BoxTokenStream stream = analyzer->token_stream(query);
  while (stream->advance()) {
    std::vector<Sum::Clause> fields;
    for (Field f : {schema.title, schema.body}) {
      auto weight = term_weight(searcher, f, stream->token().text);
      if (!weight) return fail(std::move(weight.error()));
      fields.emplace_back(Occur::Should, std::move(*weight));
    }
    words.emplace_back(Occur::Should, std::make_shared<Sum>(std::move(fields), true));
  }
  return std::make_shared<Sum>(std::move(words), true);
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
  auto weight = words_weight(searcher, schema, query);
  if (!weight) return fail(std::move(weight.error()));
  auto hits = searcher.search(**weight, TopDocs::with_limit(limit));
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
