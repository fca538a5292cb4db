// What the query benchmarks share: a folder of Markdown files indexed with the engine tool's
// schema (path, title, body) into a RAM directory and opened for search, the queries they
// build from words, and one top-15 search of a compiled weight.
//
//   auto corpus = CorpusIndex::open(corpus_folder(nullptr, "/usr/share/doc"));
//   if (!corpus) return 1;                                  // the reason is printed
//   auto weight = compile(corpus->searcher(), *word_query(corpus->corpus(), "kernel"));
//   size_t sink = search_top15(corpus->searcher(), *weight, /*stored=*/true);
//
// Failures are printed to standard error: open returns null, compile ends the process (a
// benchmark has nothing to measure then).
//
// Thread safety: a CorpusIndex is built on one thread and then only read; its searcher may
// be used by any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "corpus.h"
#include "directory/ram_directory.h"
#include "index/index.h"
#include "query/query.h"
#include "query/weight.h"
#include "reader/searcher.h"

namespace sevrik::bench {

// The corpus folder: `given` when not null, else $SEVRIK_BENCH_DOCS when set, else `fallback`.
std::string corpus_folder(const char* given, const char* fallback);

class CorpusIndex {
 public:
  // Reads the Markdown files under `root` (sevrik_tool::read_corpus), adds them as segments
  // of one writer worker of 50,000,000 bytes, and opens a searcher that never reloads.
  // Returns null after printing why: "no Markdown files under ROOT" followed by
  // `missing_hint` when there are none, or the error of indexing or of the reader.
  static std::unique_ptr<CorpusIndex> open(const std::string& root, const std::string& missing_hint = "");

  const sevrik_tool::CorpusSchema& corpus() const { return corpus_; }
  const Searcher& searcher() const { return *searcher_; }
  size_t num_files() const { return num_files_; }
  // The bytes of the files' text.
  uint64_t input_bytes() const { return input_bytes_; }

  // Prints "corpus: N files, X MB, S segment(s) from ROOT".
  void print_summary() const;

 private:
  CorpusIndex() = default;

  std::string root_;
  sevrik_tool::CorpusSchema corpus_;
  RamDirectory dir_;
  std::optional<Index> index_;
  std::optional<Searcher> searcher_;
  size_t num_files_ = 0;
  uint64_t input_bytes_ = 0;
};

// A term query recording frequencies.
QueryPtr term_query(Field field, const std::string& word);
// The word over the two default fields, as the query parser lowers it: a boolean query of
// should title:word and should body:word.
QueryPtr word_query(const sevrik_tool::CorpusSchema& corpus, const std::string& word);

// `query` compiled into its weight with scoring on and the searcher's statistics; prints the
// error and ends the process when it cannot be.
std::unique_ptr<Weight> compile(const Searcher& searcher, const Query& query);

// The top 15 of `weight` collected segment by segment on the calling thread and merged;
// with `stored`, the stored bytes of each hit read as well. Returns the number of hits plus
// the bytes read, so that nothing is optimised away.
size_t search_top15(const Searcher& searcher, const Weight& weight, bool stored);

}  // namespace sevrik::bench
