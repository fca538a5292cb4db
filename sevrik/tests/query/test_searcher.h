// Test fixture: a SearcherContext over the committed segments of an index — the schema,
// the segment readers in commit order and BM25 statistics summed over them (deleted
// documents counted) — and an index of documentation pages built through the real writer.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "../docs_schema.h"
#include "common/error.h"
#include "directory/ram_directory.h"
#include "index/index.h"
#include "index/segment_reader.h"
#include "indexer/index_writer.h"
#include "query/searcher_context.h"

namespace sevrik::testing {

class TestSearcher final : public SearcherContext {
 public:
  explicit TestSearcher(const Index& index) : schema_(index.schema()) {
    auto metas = index.searchable_segment_metas();
    EXPECT_TRUE(metas.has_value());
    if (!metas) return;
    for (const SegmentMeta& meta : *metas) {
      auto reader = SegmentReader::open(index.segment(meta));
      EXPECT_TRUE(reader.has_value()) << (reader ? "" : reader.error().to_string());
      if (reader) readers_.push_back(std::move(*reader));
    }
  }

  const Schema& schema() const override { return schema_; }
  std::span<const SegmentReader> segment_readers() const override { return readers_; }

  Result<uint64_t> total_num_tokens(Field field) const override {
    uint64_t total = 0;
    for (const SegmentReader& r : readers_) {
      auto inverted = r.inverted_index(field);
      if (!inverted) return fail(inverted.error());
      total += (*inverted)->total_num_tokens();
    }
    return total;
  }
  Result<uint64_t> total_num_docs() const override {
    uint64_t total = 0;
    for (const SegmentReader& r : readers_) total += r.max_doc();
    return total;
  }
  Result<uint64_t> doc_freq(const Term& term) const override {
    uint64_t total = 0;
    for (const SegmentReader& r : readers_) {
      auto inverted = r.inverted_index(term.field());
      if (!inverted) return fail(inverted.error());
      auto info = (*inverted)->get_term_info(term);
      if (!info) return fail(SevrikError(info.error()));
      if (*info) total += (*info)->doc_freq;
    }
    return total;
  }

 private:
  Schema schema_;
  std::vector<SegmentReader> readers_;
};

// A page of the documentation index: title, path, content.
struct Page {
  std::string title;
  std::string path;
  std::string content;
};

// An index in RAM over `schema` holding `pages`, committed in batches of `per_segment`
// pages (one segment each); the schema's fields must be named title, path and content.
struct PageIndex {
  RamDirectory dir;
  Index index;

  explicit PageIndex(const std::vector<Page>& pages, size_t per_segment = SIZE_MAX, Schema schema = docs_schema())
      : index(*Index::open_or_create(dir, schema)) {
    const Field title = *schema.get_field("title");
    const Field path = *schema.get_field("path");
    const Field content = *schema.get_field("content");
    auto writer = index.writer_with_budget({1, 15'000'000});
    EXPECT_TRUE(writer.has_value()) << (writer ? "" : writer.error().to_string());
    size_t in_segment = 0;
    for (const Page& page : pages) {
      SevrikDocument doc;
      doc.add_text(title, page.title);
      doc.add_text(path, page.path);
      doc.add_text(content, page.content);
      EXPECT_TRUE(writer->add_document(std::move(doc)).has_value());
      if (++in_segment == per_segment) {
        EXPECT_TRUE(writer->commit().has_value());
        in_segment = 0;
      }
    }
    if (in_segment > 0 || pages.empty()) {
      EXPECT_TRUE(writer->commit().has_value());
    }
  }
};

}  // namespace sevrik::testing
