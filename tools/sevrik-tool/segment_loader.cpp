#include "segment_loader.h"

#include <algorithm>

#include "index/segment.h"
#include "indexer/segment_writer.h"

namespace sevrik_tool {
using namespace sevrik;

namespace {
constexpr uint64_t kFlushMargin = 1'000'000;
}

Result<LoadStats> add_segments(const Index& index, const std::vector<SevrikDocument>& docs, uint64_t memory_budget) {
  auto lock = index.writer_with_budget({1, memory_budget});
  if (!lock) return fail(lock.error());
  auto metas = index.load_metas();
  if (!metas) return fail(metas.error());

  IndexMeta next = *metas;
  LoadStats stats;
  size_t pos = 0;
  while (pos < docs.size()) {
    const Segment segment = index.new_segment();
    auto writer = SegmentWriter::for_segment(memory_budget, segment);
    if (!writer) return fail(writer.error());
    while (pos < docs.size() && (writer->max_doc() == 0 || writer->mem_usage() + kFlushMargin < memory_budget)) {
      if (auto r = writer->add_document({next.opstamp++, docs[pos]}); !r) return fail(r.error());
      ++pos;
    }
    const uint32_t max_doc = writer->max_doc();
    if (auto r = std::move(*writer).finalize(); !r) return fail(r.error());
    auto written = segment.with_max_doc(max_doc);
    if (!written) return fail(written.error());
    written->meta().untrack_temp_docstore();
    next.segments.push_back(written->meta());
    stats.num_docs += max_doc;
    ++stats.num_segments;
  }
  if (stats.num_segments > 0) {
    // meta.json lists segments from the largest down, as the index writer's commits do.
    std::stable_sort(next.segments.begin(), next.segments.end(),
                     [](const SegmentMeta& a, const SegmentMeta& b) { return a.max_doc() > b.max_doc(); });
    if (auto r = save_metas(next, index.directory()); !r) return fail(r.error());
  }
  stats.opstamp = next.opstamp;
  return stats;
}

}  // namespace sevrik_tool
