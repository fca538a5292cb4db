// Boolean query latency over a real index.
//
// Indexes the Markdown files under SEVRIK_BENCH_DOCS (default /usr/share/doc) with the
// engine tool's schema (path, title, body) into a RAM directory, then times top-15 searches
// of three classes, each word lowered as the query parser lowers it over the two default
// fields (a should clause on title:w and body:w):
//   words   2–3 words, all should: a union of unions, scored document by document
//   +a +b   two required words: an intersection of unions
//   a -b    one word, another excluded
// Each query runs ranking only, then with the stored document of each of the 15 hits read.
// Prints p50/p95/p99 per class; the median of the 2–3-word class has a target beside it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "collector/top_docs.h"
#include "corpus.h"
#include "directory/ram_directory.h"
#include "index/index.h"
#include "index/segment_reader.h"
#include "query/boolean_query/boolean_weight.h"
#include "query/term_weight.h"
#include "segment_loader.h"
#include "store/store_reader.h"

using namespace sevrik;
using Clock = std::chrono::steady_clock;
using Sum = BooleanWeight<SumWithCoordsCombiner>;

namespace {

struct Searcher {
  std::vector<SegmentReader> readers;
  std::vector<StoreReader> stores;
  sevrik_tool::CorpusSchema schema;
  uint64_t num_docs = 0;
  std::map<uint32_t, uint64_t> tokens;  // per field id

  std::shared_ptr<const Weight> term(Field field, const std::string& word) const {
    const Term t = Term::from_field_text(field, word);
    uint64_t df = 0;
    for (const auto& r : readers) {
      auto inv = *r.inverted_index(field);
      if (auto info = inv->get_term_info(t); info && *info) df += (*info)->doc_freq;
    }
    const float avg = static_cast<float>(tokens.at(field.field_id())) / static_cast<float>(num_docs);
    return std::make_shared<TermWeight>(t, IndexRecordOption::Freq,
                                        Bm25Weight::for_one_term(df, num_docs, avg), true);
  }
  // The word over the two default fields.
  std::shared_ptr<const Weight> word(const std::string& w) const {
    return std::make_shared<Sum>(
        std::vector<Sum::Clause>{{Occur::Should, term(schema.title, w)}, {Occur::Should, term(schema.body, w)}}, true);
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

Percentiles measure(const Searcher& s, const std::vector<std::shared_ptr<const Weight>>& queries, bool stored) {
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

int main() {
  const char* docs_env = std::getenv("SEVRIK_BENCH_DOCS");
  const std::string root = docs_env ? docs_env : "/usr/share/doc";
  std::vector<std::string> warnings;
  const auto files = sevrik_tool::read_corpus(root, warnings);
  if (files.empty()) {
    std::fprintf(stderr, "no Markdown files under %s\n", root.c_str());
    return 1;
  }
  Searcher s;
  s.schema = sevrik_tool::corpus_schema();
  RamDirectory dir;
  auto index = Index::open_or_create(dir, s.schema.schema);
  std::vector<SevrikDocument> docs;
  size_t input_bytes = 0;
  for (const auto& f : files) {
    docs.push_back(sevrik_tool::to_document(s.schema, f));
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
    s.num_docs += s.readers.back().max_doc();
    for (Field f : {s.schema.title, s.schema.body}) {
      s.tokens[f.field_id()] += (*s.readers.back().inverted_index(f))->total_num_tokens();
    }
  }
  std::printf("corpus: %zu files, %.1f MB, %zu segment(s) from %s\n", files.size(), input_bytes / 1e6, s.readers.size(),
              root.c_str());

  const std::vector<std::vector<std::string>> phrases = {
      {"install", "package"}, {"file", "configuration"}, {"license", "copyright", "software"},
      {"the", "option"},      {"build", "debian"},       {"version", "release", "notes"},
      {"error", "message"},   {"user", "documentation"}, {"server", "client", "protocol"}};
  std::vector<std::shared_ptr<const Weight>> words, musts, excludes;
  for (const auto& p : phrases) {
    std::vector<Sum::Clause> should, must;
    for (const auto& w : p) {
      should.push_back({Occur::Should, s.word(w)});
      must.push_back({Occur::Must, s.word(w)});
    }
    words.push_back(std::make_shared<Sum>(should, true));
    musts.push_back(std::make_shared<Sum>(std::vector<Sum::Clause>(must.begin(), must.begin() + 2), true));
    excludes.push_back(
        std::make_shared<Sum>(std::vector<Sum::Clause>{{Occur::Should, s.word(p[0])}, {Occur::MustNot, s.word(p[1])}}, true));
  }
  uint64_t matching = 0;
  for (const auto& q : words) {
    for (const auto& r : s.readers) matching += *q->count(r);
  }
  std::printf("2-3 word queries: %.0f matching documents on average\n", double(matching) / words.size());
  struct Class {
    const char* name;
    const std::vector<std::shared_ptr<const Weight>>* queries;
    double target_ranking, target_stored;  // 0: none
  };
  for (const Class& c : {Class{"2-3 words", &words, 35, 120}, Class{"+a +b", &musts, 0, 0}, Class{"a -b", &excludes, 0, 0}}) {
    for (bool stored : {false, true}) {
      const Percentiles p = measure(s, *c.queries, stored);
      const double target = stored ? c.target_stored : c.target_ranking;
      std::printf("%-10s %-13s p50 %8.1f us  p95 %8.1f us  p99 %8.1f us", c.name, stored ? "stored fields" : "ranking",
                  p.p50, p.p95, p.p99);
      if (target > 0) std::printf("   target p50 <= %.0f us", target);
      std::printf("\n");
    }
  }
  return 0;
}
