// Test fixture: an index of documentation pages (title, path, content) in a real folder,
// written commit by commit through the index writer, and the search helpers the reader and
// searcher tests share.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../directory/test_support.h"
#include "../docs_schema.h"
#include "collector/top_docs.h"
#include "directory/mmap_directory.h"
#include "index/index.h"
#include "indexer/index_writer.h"
#include "query/bm25_weight.h"
#include "query/term_query.h"
#include "query/term_weight.h"
#include "reader/index_reader.h"
#include "reader/searcher.h"

namespace sevrik::testing {

struct PageText {
  std::string title, path, content;
};

struct DocsIndex {
  TempDir folder;
  MmapDirectory dir = *MmapDirectory::open(folder.path());
  Index index = *Index::open_or_create(dir, docs_schema());
  Field title = *index.schema().get_field("title");
  Field path = *index.schema().get_field("path");
  Field content = *index.schema().get_field("content");

  // Adds `pages` as one new segment and commits.
  void commit(const std::vector<PageText>& pages) {
    auto writer = index.writer_with_budget({1, kWriterArenaMinBytes});
    ASSERT_TRUE(writer.has_value()) << writer.error().to_string();
    for (const PageText& p : pages) {
      SevrikDocument doc;
      doc.add_text(title, p.title);
      doc.add_text(path, p.path);
      doc.add_text(content, p.content);
      ASSERT_TRUE(writer->add_document(std::move(doc)).has_value());
    }
    auto committed = writer->commit();
    ASSERT_TRUE(committed.has_value()) << committed.error().to_string();
  }

  // The query of `word` in `field`.
  static TermQuery term(Field field, const std::string& word) {
    return TermQuery(Term::from_field_text(field, word), IndexRecordOption::Freq);
  }

  // The stored path of each hit, best first.
  static std::vector<std::string> paths(const Searcher& searcher, const TopDocs::Fruit& hits, Field path_field) {
    std::vector<std::string> out;
    for (const auto& [score, address] : hits) {
      auto doc = searcher.doc(address);
      EXPECT_TRUE(doc.has_value());
      const OwnedValue* v = doc ? doc->get_first(path_field) : nullptr;
      out.push_back(v && v->as_str() ? *v->as_str() : "?");
    }
    return out;
  }
};

// The alive documents of all of the searcher's segments.
inline uint64_t num_docs(const Searcher& searcher) {
  uint64_t n = 0;
  for (const SegmentReader& r : searcher.segment_readers()) n += r.num_docs();
  return n;
}

// Waits until `done` holds, checking it again every few milliseconds; fails the test if it
// has not after a minute (a bound for a stuck watcher, not a timing assumption).
inline bool wait_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the awaited state never came";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace sevrik::testing
