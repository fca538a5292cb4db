// SearcherContext: what a query needs of the searcher that runs it — the schema, the
// index-wide BM25 statistics and the segments, in searcher order (a segment's position is
// the `segment_ord` of its document addresses).
//
// The searcher implements it. Queries sit below the searcher in the engine's layers (the
// searcher compiles queries into weights), so they see it only through this interface.
//
// A term query scored with a context's own statistics reads the term's document frequency
// and the field's token count from the segments' inverted indexes itself (each summed over
// segment_readers in order, as Searcher sums them), so an implementation's statistics must
// be those sums.
//
// Thread safety: implementations are immutable snapshots, used from any number of threads.
#pragma once

#include <span>

#include "query/bm25_statistics_provider.h"
#include "schema/schema.h"

namespace sevrik {

class SegmentReader;

class SearcherContext : public Bm25StatisticsProvider {
 public:
  virtual const Schema& schema() const = 0;
  // The segments in searcher order.
  virtual std::span<const SegmentReader> segment_readers() const = 0;
};

}  // namespace sevrik
