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
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "collector/top_docs.h"
#include "corpus.h"
#include "directory/ram_directory.h"
#include "index/index.h"
#include "query/boolean_query/boolean_query.h"
#include "query/term_query.h"
#include "reader/index_reader.h"
#include "reader/searcher.h"
#include "segment_loader.h"

using namespace sevrik;
using Clock = std::chrono::steady_clock;

namespace {

// Built on first use: the field option presets it reads are globals of another file.
const sevrik_tool::CorpusSchema& corpus() {
  static const sevrik_tool::CorpusSchema schema = sevrik_tool::corpus_schema();
  return schema;
}

QueryPtr term(Field field, const std::string& word) {
  return std::make_unique<TermQuery>(Term::from_field_text(field, word), IndexRecordOption::Freq);
}
// The word over the two default fields.
QueryPtr word_query(const std::string& word) {
  std::vector<BooleanQuery::Clause> clauses;
  clauses.emplace_back(Occur::Should, term(corpus().title, word));
  clauses.emplace_back(Occur::Should, term(corpus().body, word));
  return std::make_unique<BooleanQuery>(std::move(clauses));
}
QueryPtr body_term(const std::string& word) { return term(corpus().body, word); }
using QueryMaker = QueryPtr (*)(const std::string&);

// One query as the system runs it (the query compiled into its weight, then the search);
// returns something of the result so nothing is optimised away.
size_t run(const Searcher& searcher, const Query& query, bool stored) {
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
      for (Field f : {corpus().path, corpus().title}) {
        if (const OwnedValue* v = doc->get_first(f); v && v->as_str()) sink += v->as_str()->size();
      }
    }
  }
  return sink;
}

struct Percentiles {
  double p50, p95, p99;
};

Percentiles measure(const Searcher& searcher, const std::vector<QueryPtr>& queries, bool stored) {
  std::vector<double> micros;
  size_t sink = 0;
  for (int rep = 0; rep < 5; ++rep) {  // warm up
    for (const auto& q : queries) sink += run(searcher, *q, stored);
  }
  for (int rep = 0; rep < 200; ++rep) {
    for (const auto& q : queries) {
      const auto t0 = Clock::now();
      sink += run(searcher, *q, stored);
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
  }
  std::sort(micros.begin(), micros.end());
  auto at = [&](double p) { return micros[static_cast<size_t>(p * static_cast<double>(micros.size() - 1))]; };
  if (sink == 42) std::puts("");
  return {at(0.50), at(0.95), at(0.99)};
}

// Documents matched and documents reported to the top-15 collector, over all segments.
std::pair<uint64_t, uint64_t> matched_and_reported(const Searcher& searcher, const Query& query) {
  auto compiled = query.weight(EnableScoring::enabled_from_searcher(searcher));
  if (!compiled) {
    std::fprintf(stderr, "weight: %s\n", compiled.error().to_string().c_str());
    std::exit(1);
  }
  const Weight& weight = **compiled;
  uint64_t matched = 0, reported = 0;
  const TopDocs top = TopDocs::with_limit(15);
  for (uint32_t ord = 0; ord < searcher.segment_readers().size(); ++ord) {
    const SegmentReader& reader = searcher.segment_reader(ord);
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
  const char* docs_env = std::getenv("SEVRIK_BENCH_DOCS");
  const std::string root = docs_env ? docs_env : "/usr/share/doc";
  std::vector<std::string> warnings;
  const auto files = sevrik_tool::read_corpus(root, warnings);
  if (files.empty()) {
    std::fprintf(stderr, "no Markdown files under %s\n", root.c_str());
    return 1;
  }
  RamDirectory dir;
  auto index = Index::open_or_create(dir, corpus().schema);
  std::vector<SevrikDocument> docs;
  size_t input_bytes = 0;
  for (const auto& f : files) {
    docs.push_back(sevrik_tool::to_document(corpus(), f));
    input_bytes += f.body.size();
  }
  if (auto r = sevrik_tool::add_segments(*index, docs, 50'000'000); !r) {
    std::fprintf(stderr, "indexing failed: %s\n", r.error().to_string().c_str());
    return 1;
  }
  auto reader = index->reader_builder().reload_policy(ReloadPolicy::Manual).try_into();
  if (!reader) {
    std::fprintf(stderr, "reader: %s\n", reader.error().to_string().c_str());
    return 1;
  }
  const Searcher searcher = reader->searcher();
  std::printf("corpus: %zu files, %.1f MB, %zu segment(s) from %s\n", files.size(), input_bytes / 1e6,
              searcher.segment_readers().size(), root.c_str());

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
    for (const auto& w : words) queries.push_back(c.make(w));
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
      const Percentiles p = measure(searcher, queries, stored);
      const double target = stored ? c.target_stored : c.target_ranking;
      std::printf("%-19s %-13s p50 %8.1f us  p95 %8.1f us  p99 %8.1f us", c.name, stored ? "stored fields" : "ranking",
                  p.p50, p.p95, p.p99);
      if (target > 0) std::printf("   target p50 <= %.0f us", target);
      std::printf("\n");
    }
  }
  return 0;
}
