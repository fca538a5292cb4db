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
#include <cstdio>
#include <string>
#include <vector>

#include "../common/corpus_index.h"
#include "../common/latency.h"
#include "query/boolean_query/boolean_query.h"

using namespace sevrik;
using namespace sevrik::bench;

int main() {
  auto corpus = CorpusIndex::open(corpus_folder(nullptr, "/usr/share/doc"));
  if (!corpus) return 1;
  const Searcher& searcher = corpus->searcher();
  corpus->print_summary();

  const std::vector<std::vector<std::string>> phrases = {
      {"install", "package"}, {"file", "configuration"}, {"license", "copyright", "software"},
      {"the", "option"},      {"build", "debian"},       {"version", "release", "notes"},
      {"error", "message"},   {"user", "documentation"}, {"server", "client", "protocol"}};
  auto word = [&](const std::string& w) { return word_query(corpus->corpus(), w); };
  std::vector<std::unique_ptr<Weight>> words, musts, excludes;
  for (const auto& p : phrases) {
    std::vector<BooleanQuery::Clause> should, must, exclude;
    for (const auto& w : p) should.emplace_back(Occur::Should, word(w));
    for (size_t i = 0; i < 2; ++i) must.emplace_back(Occur::Must, word(p[i]));
    exclude.emplace_back(Occur::Should, word(p[0]));
    exclude.emplace_back(Occur::MustNot, word(p[1]));
    words.push_back(compile(searcher, BooleanQuery(std::move(should))));
    musts.push_back(compile(searcher, BooleanQuery(std::move(must))));
    excludes.push_back(compile(searcher, BooleanQuery(std::move(exclude))));
  }
  uint64_t matching = 0;
  for (const auto& q : words) {
    for (const auto& r : searcher.segment_readers()) matching += *q->count(r);
  }
  std::printf("2-3 word queries: %.0f matching documents on average\n", double(matching) / words.size());
  struct Class {
    const char* name;
    const std::vector<std::unique_ptr<Weight>>* queries;
    double target_ranking, target_stored;  // 0: none
  };
  for (const Class& c : {Class{"2-3 words", &words, 35, 120}, Class{"+a +b", &musts, 0, 0}, Class{"a -b", &excludes, 0, 0}}) {
    for (bool stored : {false, true}) {
      const Percentiles p = time_queries(*c.queries, 3, 60, [&](const auto& q) { return search_top15(searcher, *q, stored); });
      print_percentiles(c.name, 10, stored, p, stored ? c.target_stored : c.target_ranking);
    }
  }
  return 0;
}
