// One-word query latency over a real index, through the Searcher.
//
// Indexes the Markdown files under SEVRIK_BENCH_DOCS (default /usr/share/doc; the linux-doc
// corpus of bench/engine-writer/make-linux-doc-corpus.sh is the reference) with the engine
// tool's schema (path, title, body) into a RAM directory, opens a reader and times top-15
// searches of one word each, lowered as the query parser lowers a word over the two default
// fields (should title:w, should body:w):
//   ranking         the query compiled into its weight (the searcher's statistics), then the search
//   stored fields   the same, then the path and title of each hit read (Searcher::doc)
// Also printed: per word the documents matched and the documents reported to the collector
// (those that scored above the running threshold), a measure of what pruning skipped; and
// the same figures for a bare term of the body field.
// Prints p50/p95/p99 with the medians' targets beside them.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "../common/corpus_index.h"
#include "../common/latency.h"
#include "collector/top_docs.h"

using namespace sevrik;
using namespace sevrik::bench;

namespace {

QueryPtr body_term(const sevrik_tool::CorpusSchema& corpus, const std::string& word) { return term_query(corpus.body, word); }
using QueryMaker = QueryPtr (*)(const sevrik_tool::CorpusSchema&, const std::string&);

// One query as the system runs it (the query compiled into its weight, then the search);
// returns something of the result so nothing is optimised away.
size_t run(const CorpusIndex& corpus, const Query& query, bool stored) {
  const Searcher& searcher = corpus.searcher();
  auto hits = searcher.search(query, TopDocs::with_limit(15));
  if (!hits) {
    std::fprintf(stderr, "search: %s\n", hits.error().to_string().c_str());
    std::exit(1);
  }
  size_t sink = hits->size();
  if (stored) {
    for (const auto& [score, address] : *hits) {
      auto doc = searcher.doc(address);
      if (!doc) continue;
      for (Field f : {corpus.corpus().path, corpus.corpus().title}) {
        if (const OwnedValue* v = doc->get_first(f); v && v->as_str()) sink += v->as_str()->size();
      }
    }
  }
  return sink;
}

// Documents matched and documents reported to the top-15 collector, over all segments.
std::pair<uint64_t, uint64_t> matched_and_reported(const Searcher& searcher, const Query& query) {
  const std::unique_ptr<Weight> compiled = compile(searcher, query);
  const Weight& weight = *compiled;
  uint64_t matched = 0, reported = 0;
  const TopDocs top = TopDocs::with_limit(15);
  const auto readers = searcher.segment_readers();
  for (uint32_t ord = 0; ord < readers.size(); ++ord) {
    const SegmentReader& reader = readers[ord];
    matched += *weight.count(reader);
    (void)top.collect_pruned(ord, nullptr, [&](float threshold, const PruningCallback& callback) {
      return weight.for_each_pruning(threshold, reader, [&](DocId doc, float score) {
        ++reported;
        return callback(doc, score);
      });
    });
  }
  return {matched, reported};
}

}  // namespace

int main() {
  auto corpus = CorpusIndex::open(corpus_folder(nullptr, "/usr/share/doc"));
  if (!corpus) return 1;
  const Searcher& searcher = corpus->searcher();
  corpus->print_summary();

  const std::vector<std::string> words = {"kernel", "memory",  "device", "driver", "interrupt", "scheduler", "filesystem",
                                          "network", "buffer", "thread", "lock",   "power",     "usb",       "cpu",
                                          "register", "debug", "config", "page",   "irq",       "dma"};
  struct Class {
    const char* name;
    QueryMaker make;
    double target_ranking, target_stored;  // 0: none
  };
  for (const Class& c : {Class{"word (title, body)", word_query, 10, 80}, Class{"term (body)", body_term, 0, 0}}) {
    std::vector<QueryPtr> queries;
    for (const auto& w : words) queries.push_back(c.make(corpus->corpus(), w));
    uint64_t matched = 0, reported = 0;
    for (const auto& q : queries) {
      const auto [m, r] = matched_and_reported(searcher, *q);
      matched += m;
      reported += r;
    }
    std::printf("%-19s documents per query: %.0f matched, %.0f reported to the collector (%.1f%%)\n", c.name,
                double(matched) / words.size(), double(reported) / words.size(),
                matched ? 100.0 * double(reported) / double(matched) : 0.0);
    for (bool stored : {false, true}) {
      const Percentiles p = time_queries(queries, 5, 200, [&](const QueryPtr& q) { return run(*corpus, *q, stored); });
      print_percentiles(c.name, 19, stored, p, stored ? c.target_stored : c.target_ranking);
    }
  }
  return 0;
}
