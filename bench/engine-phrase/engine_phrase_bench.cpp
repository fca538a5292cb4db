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
#include <cstdio>
#include <string>
#include <vector>

#include "../common/corpus_index.h"
#include "../common/latency.h"
#include "query/phrase_query/phrase_query.h"

using namespace sevrik;
using namespace sevrik::bench;

int main(int argc, char** argv) {
  auto corpus = CorpusIndex::open(corpus_folder(argc > 1 ? argv[1] : nullptr, "bench/engine-writer/corpus/linux-doc"),
                                  " (make them with bench/engine-writer/make-linux-doc-corpus.sh)");
  if (!corpus) return 1;
  const Searcher& searcher = corpus->searcher();
  corpus->print_summary();

  auto phrase = [&](const std::vector<std::string>& words, uint32_t slop) {
    PhraseTerms terms;
    for (size_t i = 0; i < words.size(); ++i) terms.emplace_back(i, Term::from_field_text(corpus->corpus().body, words[i]));
    return compile(searcher, PhraseQuery::new_with_offset_and_slop(std::move(terms), slop));
  };
  const std::vector<std::vector<std::string>> phrases = {
      {"device", "driver"},       {"the", "kernel"},           {"system", "call"},
      {"memory", "management"},   {"user", "space"},           {"page", "table"},
      {"the", "linux", "kernel"}, {"for", "more", "information"}, {"device", "tree", "bindings"},
      {"power", "management"},    {"this", "is", "the"},       {"interrupt", "handler"}};
  std::vector<std::unique_ptr<Weight>> exact2, exact3, slop2;
  for (const auto& p : phrases) {
    (p.size() == 2 ? exact2 : exact3).push_back(phrase(p, 0));
    slop2.push_back(phrase(p, 2));
  }
  for (const auto* set : {&exact2, &exact3, &slop2}) {
    uint64_t matching = 0;
    for (const auto& q : *set) {
      for (const auto& r : searcher.segment_readers()) matching += *q->count(r);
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
      const Percentiles p = time_queries(*c.queries, 3, 60, [&](const auto& q) { return search_top15(searcher, *q, stored); });
      print_percentiles(c.name, 10, stored, p, stored ? 69.0 : 31.0);
    }
  }
  return 0;
}
