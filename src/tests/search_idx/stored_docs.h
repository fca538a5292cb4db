// Test helper: every stored document of an index's last commit, read straight from the
// segments' document stores (no query involved), sorted by path.
#pragma once

#include "index/index.h"
#include "index/segment.h"
#include "index/segment_reader.h"
#include "schema/document.h"
#include "store/store_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace search_idx_test {

// Member order follows the schema's field numbers 0, 1, 2, which the brace initialisation in
// stored_documents relies on. Equality compares all three members but ordering only the path, so
// documents sharing a path sort in no fixed order.
struct StoredDoc {
  std::string title, path, content;
  bool operator==(const StoredDoc&) const = default;
  bool operator<(const StoredDoc& other) const { return path < other.path; }
};

// GoogleTest uses this to print documents when a comparison fails.
inline std::ostream& operator<<(std::ostream& os, const StoredDoc& d) {
  return os << "{" << d.path << " | " << d.title << " | " << d.content << "}";
}

// A segment or document that cannot be read marks the test as failed and is skipped, so the list
// may then be partial.
inline std::vector<StoredDoc> stored_documents(const sevrik::Index& index) {
  std::vector<StoredDoc> docs;
  auto metas = index.searchable_segment_metas();
  EXPECT_TRUE(metas);
  if (!metas) return docs;
  for (const auto& meta : *metas) {
    auto reader = sevrik::SegmentReader::open(index.segment(meta));
    EXPECT_TRUE(reader) << reader.error().to_string();
    if (!reader) continue;
    auto store = sevrik::StoreReader::open(reader->store_file(), 0);
    EXPECT_TRUE(store);
    if (!store) continue;
    for (uint32_t doc_id : reader->doc_ids_alive()) {
      auto doc = store->get(doc_id);
      EXPECT_TRUE(doc) << doc.error().to_string();
      if (!doc) continue;
      auto text = [&](uint32_t field) {
        const sevrik::OwnedValue* v = doc->get_first(sevrik::Field{field});
        // Keeps a missing or non-string value apart from a stored empty string.
        return v && v->as_str() ? *v->as_str() : std::string("<none>");
      };
      docs.push_back({text(0), text(1), text(2)});
    }
  }
  std::sort(docs.begin(), docs.end());
  return docs;
}

}  // namespace search_idx_test
