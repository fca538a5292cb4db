// Phrase query latency over a real index.
//
//   bash bench/engine-writer/make-linux-doc-corpus.sh              # the linux-doc corpus
//   ./engine_phrase_bench bench/engine-writer/corpus/linux-doc
//
// Indexes the Markdown files of the folder given (or SEVRIK_BENCH_DOCS, default the
// linux-doc corpus above) with the engine tool's schema (path, title, body) into a RAM
// directory, then times top-15 searches of phrase queries over the body field: two-word
// and three-word phrases, exact ("a b") and with a slop of 2 ("a b"~2). Each query runs
// ranking only, then with the stored document of each of the 15 hits read. Prints
// p50/p95/p99 per class, with the targets beside the medians.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "collector/top_docs.h"
#include "corpus.h"
#include "directory/ram_directory.h"
#include "index/index.h"
#include "index/segment_reader.h"
#include "query/phrase_query/phrase_query.h"
#include "query/searcher_context.h"
#include "segment_loader.h"
#include "store/store_reader.h"

using namespace sevrik;
using Clock = std::chrono::steady_clock;

namespace {

// The segments of the index and their statistics, as the searcher gives them to queries.
struct Searcher final : SearcherContext {
  std::vector<SegmentReader> readers;
  std::vector<StoreReader> stores;
  sevrik_tool::CorpusSchema corpus;

  const Schema& schema() const override { return corpus.schema; }
  std::span<const SegmentReader> segment_readers() const override { return readers; }
  Result<uint64_t> total_num_tokens(Field field) const override {
    uint64_t n = 0;
    for (const auto& r : readers) n += (*r.inverted_index(field))->total_num_tokens();
    return n;
  }
  Result<uint64_t> total_num_docs() const override {
    uint64_t n = 0;
    for (const auto& r : readers) n += r.max_doc();
    return n;
  }
  Result<uint64_t> doc_freq(const Term& term) const override {
    uint64_t n = 0;
    for (const auto& r : readers) {
      if (auto info = (*r.inverted_index(term.field()))->get_term_info(term); info && *info) n += (*info)->doc_freq;
    }
    return n;
  }

  std::unique_ptr<Weight> phrase(const std::vector<std::string>& words, uint32_t slop) const {
    PhraseTerms terms;
    for (size_t i = 0; i < words.size(); ++i) terms.emplace_back(i, Term::from_field_text(corpus.body, words[i]));
    return *PhraseQuery::new_with_offset_and_slop(std::move(terms), slop).weight(EnableScoring::enabled_from_searcher(*this));
  }

  size_t search(const Weight& weight, bool stored) const {
    const TopDocs top = TopDocs::with_limit(15);
    std::vector<TopDocs::Fruit> fruits;
    for (uint32_t ord = 0; ord < readers.size(); ++ord) fruits.push_back(*top.collect_segment(weight, ord, readers[ord]));
    const TopDocs::Fruit hits = top.merge_fruits(std::move(fruits));
    size_t bytes = 0;
    if (stored) {
      for (const auto& [score, address] : hits) {
        auto doc = stores[address.segment_ord].get_document_bytes(address.doc_id);
        if (doc) bytes += doc->size();
      }
    }
    return hits.size() + bytes;
  }
};

struct Percentiles {
  double p50, p95, p99;
};

Percentiles measure(const Searcher& s, const std::vector<std::unique_ptr<Weight>>& queries, bool stored) {
  std::vector<double> micros;
  size_t sink = 0;
  for (int rep = 0; rep < 3; ++rep) {  // warm up
    for (const auto& q : queries) sink += s.search(*q, stored);
  }
  for (int rep = 0; rep < 60; ++rep) {
    for (const auto& q : queries) {
      const auto t0 = Clock::now();
      sink += s.search(*q, stored);
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
  }
  std::sort(micros.begin(), micros.end());
  auto at = [&](double p) { return micros[static_cast<size_t>(p * (micros.size() - 1))]; };
  if (sink == 42) std::puts("");
  return {at(0.50), at(0.95), at(0.99)};
}

}  // namespace

int main(int argc, char** argv) {
  const char* docs_env = std::getenv("SEVRIK_BENCH_DOCS");
  const std::string root = argc > 1 ? argv[1] : docs_env ? docs_env : "bench/engine-writer/corpus/linux-doc";
  std::vector<std::string> warnings;
  const auto files = sevrik_tool::read_corpus(root, warnings);
  if (files.empty()) {
    std::fprintf(stderr, "no Markdown files under %s (make them with bench/engine-writer/make-linux-doc-corpus.sh)\n",
                 root.c_str());
    return 1;
  }
  Searcher s;
  s.corpus = sevrik_tool::corpus_schema();
  RamDirectory dir;
  auto index = Index::open_or_create(dir, s.corpus.schema);
  std::vector<SevrikDocument> docs;
  size_t input_bytes = 0;
  for (const auto& f : files) {
    docs.push_back(sevrik_tool::to_document(s.corpus, f));
    input_bytes += f.body.size();
  }
  if (auto r = sevrik_tool::add_segments(*index, docs, 50'000'000); !r) {
    std::fprintf(stderr, "indexing failed: %s\n", r.error().to_string().c_str());
    return 1;
  }
  const auto metas = index->searchable_segment_metas();
  for (const SegmentMeta& meta : *metas) {
    s.readers.push_back(*SegmentReader::open(index->segment(meta)));
    s.stores.push_back(*StoreReader::open(s.readers.back().store_file(), 100));
  }
  std::printf("corpus: %zu files, %.1f MB, %zu segment(s) from %s\n", files.size(), input_bytes / 1e6, s.readers.size(),
              root.c_str());

  const std::vector<std::vector<std::string>> phrases = {
      {"device", "driver"},       {"the", "kernel"},           {"system", "call"},
      {"memory", "management"},   {"user", "space"},           {"page", "table"},
      {"the", "linux", "kernel"}, {"for", "more", "information"}, {"device", "tree", "bindings"},
      {"power", "management"},    {"this", "is", "the"},       {"interrupt", "handler"}};
  std::vector<std::unique_ptr<Weight>> exact2, exact3, slop2;
  for (const auto& p : phrases) {
    (p.size() == 2 ? exact2 : exact3).push_back(s.phrase(p, 0));
    slop2.push_back(s.phrase(p, 2));
  }
  for (const auto* set : {&exact2, &exact3, &slop2}) {
    uint64_t matching = 0;
    for (const auto& q : *set) {
      for (const auto& r : s.readers) matching += *q->count(r);
    }
    std::printf("%s: %.0f matching documents on average\n", set == &exact2 ? "two words" : set == &exact3 ? "three words" : "slop 2",
                double(matching) / set->size());
  }
  struct Class {
    const char* name;
    const std::vector<std::unique_ptr<Weight>>* queries;
  };
  for (const Class& c : {Class{"\"a b\"", &exact2}, Class{"\"a b c\"", &exact3}, Class{"\"...\"~2", &slop2}}) {
    for (bool stored : {false, true}) {
      const Percentiles p = measure(s, *c.queries, stored);
      std::printf("%-10s %-13s p50 %8.1f us  p95 %8.1f us  p99 %8.1f us   target p50 <= %.0f us\n", c.name,
                  stored ? "stored fields" : "ranking", p.p50, p.p95, p.p99, stored ? 69.0 : 31.0);
    }
  }
  return 0;
}
