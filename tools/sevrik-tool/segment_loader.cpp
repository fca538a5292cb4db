/*
 * Feeds documents to a single-worker index writer, commits once, and works out how many segments
 * that added by comparing segment ids before and after.
 */
#include "segment_loader.h"

#include <set>

#include "indexer/index_writer.h"

namespace sevrik_tool {
using namespace sevrik;

Result<LoadStats> add_segments(const Index& index, const std::vector<SevrikDocument>& docs, uint64_t memory_budget) {
  std::set<SegmentId> before;
  if (auto metas = index.load_metas(); metas) {
    for (const auto& meta : metas->segments) before.insert(meta.id());
  }
  auto writer = index.writer_with_budget({1, memory_budget});
  if (!writer) return fail(writer.error());
  LoadStats stats;
  for (const auto& doc : docs) {
    if (auto r = writer->add_document(doc); !r) return fail(r.error());
    ++stats.num_docs;
  }
  auto opstamp = writer->commit();
  if (!opstamp) return fail(opstamp.error());
  stats.opstamp = *opstamp;
  // With segments a and b before and a, b and c after the commit, only c is counted, giving 1.
  for (const auto& meta : writer->segment_updater().load_meta()->segments) {
    if (!before.contains(meta.id())) ++stats.num_segments;
  }
  return stats;
}

}  // namespace sevrik_tool
