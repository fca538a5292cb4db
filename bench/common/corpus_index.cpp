/*
 * Builds a searchable in-memory index from a folder of Markdown and runs single queries against
 * it. Control goes one way: a folder is chosen, its files become documents, the documents become
 * segments, and a searcher is taken over the result. Queries are then built from words, compiled
 * against that searcher and run with the same searcher, since the weight carries its statistics.
 * Setup failures come back as null, while a failure to compile or search ends the process with
 * status 1.
 */
#include "corpus_index.h"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "collector/top_docs.h"
#include "query/boolean_query/boolean_query.h"
#include "query/enable_scoring.h"
#include "query/term_query.h"
#include "reader/index_reader.h"
#include "segment_loader.h"

namespace sevrik::bench {

namespace {
constexpr uint64_t kWriterBudget = 50'000'000;
}  // namespace

std::string corpus_folder(const char* given, const char* fallback) {
  // Only null moves on to the next choice: an empty `given`, or a variable set to an empty string,
  // is returned as it is.
  if (given) return given;
  if (const char* env = std::getenv("SEVRIK_BENCH_DOCS")) return env;
  return fallback;
}

std::unique_ptr<CorpusIndex> CorpusIndex::open(const std::string& root, const std::string& missing_hint) {
  std::vector<std::string> warnings;
  const auto files = sevrik_tool::read_corpus(root, warnings);
  if (files.empty()) {
    std::fprintf(stderr, "no Markdown files under %s%s\n", root.c_str(), missing_hint.c_str());
    return nullptr;
  }
  // The constructor is private, so std::make_unique could not call it. Each early return below
  // frees the partly filled object.
  std::unique_ptr<CorpusIndex> c(new CorpusIndex());
  c->root_ = root;
  c->corpus_ = sevrik_tool::corpus_schema();
  c->num_files_ = files.size();
  auto index = Index::open_or_create(c->dir_, c->corpus_.schema);
  if (!index) {
    std::fprintf(stderr, "indexing failed: %s\n", index.error().to_string().c_str());
    return nullptr;
  }
  c->index_.emplace(std::move(*index));
  std::vector<SevrikDocument> docs;
  for (const auto& f : files) {
    docs.push_back(sevrik_tool::to_document(c->corpus_, f));
    // Counts body bytes alone, so paths and titles add nothing to the total.
    c->input_bytes_ += f.body.size();
  }
  if (auto r = sevrik_tool::add_segments(*c->index_, docs, kWriterBudget); !r) {
    std::fprintf(stderr, "indexing failed: %s\n", r.error().to_string().c_str());
    return nullptr;
  }
  // Built after add_segments so that the searcher covers the new segments. The reader is local and
  // ends with this call; the object keeps the searcher.
  auto reader = c->index_->reader_builder().reload_policy(ReloadPolicy::Manual).try_into();
  if (!reader) {
    std::fprintf(stderr, "reader: %s\n", reader.error().to_string().c_str());
    return nullptr;
  }
  c->searcher_.emplace(reader->searcher());
  return c;
}

void CorpusIndex::print_summary() const {
  // Megabytes are decimal: 23,400,000 bytes print as 23.4 MB.
  std::printf("corpus: %zu files, %.1f MB, %zu segment(s) from %s\n", num_files_, input_bytes_ / 1e6,
              searcher_->segment_readers().size(), root_.c_str());
}

QueryPtr term_query(Field field, const std::string& word) {
  return std::make_unique<TermQuery>(Term::from_field_text(field, word), IndexRecordOption::Freq);
}

QueryPtr word_query(const sevrik_tool::CorpusSchema& corpus, const std::string& word) {
  // Both clauses are Should, so a match in either field is enough for a hit.
  std::vector<BooleanQuery::Clause> clauses;
  clauses.emplace_back(Occur::Should, term_query(corpus.title, word));
  clauses.emplace_back(Occur::Should, term_query(corpus.body, word));
  return std::make_unique<BooleanQuery>(std::move(clauses));
}

std::unique_ptr<Weight> compile(const Searcher& searcher, const Query& query) {
  auto weight = query.weight(EnableScoring::enabled_from_searcher(searcher));
  if (!weight) {
    std::fprintf(stderr, "weight: %s\n", weight.error().to_string().c_str());
    std::exit(1);
  }
  return std::move(*weight);
}

size_t search_top15(const Searcher& searcher, const Weight& weight, bool stored) {
  const TopDocs top = TopDocs::with_limit(15);
  auto collected = top.collect_in_order(weight, searcher.segment_readers());
  if (!collected) {
    std::fprintf(stderr, "search: %s\n", collected.error().to_string().c_str());
    std::exit(1);
  }
  const TopDocs::Fruit hits = std::move(*collected);
  size_t bytes = 0;
  if (stored) {
    for (const auto& [score, address] : hits) {
      // A hit's doc_id counts within its own segment, so segment_ord must pick the store first.
      auto store = searcher.store_reader(address.segment_ord);
      if (!store) {
        std::fprintf(stderr, "store: %s\n", store.error().to_string().c_str());
        std::exit(1);
      }
      auto doc = (*store)->get_document_bytes(address.doc_id);
      // A document that cannot be read adds no bytes but still counts as a hit: 15 hits with 4,000
      // bytes read return 4,015.
      if (doc) bytes += doc->size();
    }
  }
  return hits.size() + bytes;
}

}  // namespace sevrik::bench
