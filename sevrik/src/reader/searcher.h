// Searcher: one consistent snapshot of an index — the segments of one commit, each opened
// once with its document store — that runs searches, fetches stored documents and supplies
// the index-wide BM25 statistics.
//
//   Searcher searcher = reader.searcher();
//   auto hits = searcher.search(query, TopDocs::with_limit(15));    // (score, DocAddress) list
//   for (auto& [score, address] : *hits) auto doc = searcher.doc(address);
//
// A Searcher is a shared handle: copies are cheap and share the same snapshot, which stays
// open (its segment files kept from garbage collection) while any copy lives.
//
// Queries see the searcher as their SearcherContext: its schema, segments and statistics.
// Statistics (Bm25StatisticsProvider), each summed over the segments in order:
//   total_num_docs      the segments' max_doc (deleted documents included)
//   total_num_tokens    the field's token count in each segment's inverted index
//   doc_freq            the term's document frequency in each segment's dictionary (0
//                       for a searcher without segments)
// The last two fail with the error of opening a segment's inverted index or dictionary.
//
// Each searcher carries its generation: the segment states it was built from and the
// number its reader gave it. The reader registers the generation in its inventory of
// living generations, where it stays while any copy of the searcher lives (warmers learn
// from that inventory which prepared state can be dropped).
//
// Thread safety: immutable; copies are used by any number of threads at once. A search
// runs its segments through the index's executor on the calling thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/concurrency/inventory.h"
#include "common/error.h"
#include "core/doc_address.h"
#include "core/executor.h"
#include "index/index.h"
#include "index/segment_id.h"
#include "index/segment_reader.h"
#include "query/enable_scoring.h"
#include "query/query.h"
#include "query/searcher_context.h"
#include "query/weight.h"
#include "schema/document.h"
#include "schema/schema.h"
#include "store/store_reader.h"

namespace sevrik {

// The set of segment states a searcher was built from: each segment's id with its delete
// opstamp, and the number the reader gave this generation.
struct SearcherGeneration {
  std::map<SegmentId, std::optional<uint64_t>> segments;
  uint64_t generation_id = 0;

  static SearcherGeneration from_segment_readers(std::span<const SegmentReader> readers, uint64_t generation_id);
};

// The generations of an index reader's searchers that are still alive.
using SearcherGenerationInventory = Inventory<SearcherGeneration>;

class Searcher final : public SearcherContext {
 public:
  // A searcher over `readers` (in commit order) with one document store per segment,
  // caching `doc_store_cache_num_blocks` blocks each, carrying `generation` (built from
  // the same readers: the process stops when its segments differ from theirs). Fails with
  // IoError when a store cannot be opened.
  static Result<Searcher> create(Index index, std::vector<SegmentReader> readers,
                                 std::shared_ptr<const SearcherGeneration> generation,
                                 size_t doc_store_cache_num_blocks);

  // Compiles `query` into its weight once, with scoring on and this searcher's statistics,
  // and runs it as below. Fails with the error of building the weight or of a segment.
  template <class Collector>
  auto search(const Query& query, const Collector& collector) const
      -> Result<decltype(collector.merge_fruits({}))>;

  // Runs `weight` (compiled for this searcher's statistics) with `collector` over every
  // segment in order — `collector.collect_segment(weight, ordinal, reader)` through the
  // index's executor — and merges the per-segment results with `collector.merge_fruits`.
  // With the single-thread executor, a collector that can collect the segments one after
  // another itself (`collector.collect_in_order(weight, readers)`, as TopDocs does to carry
  // its threshold from segment to segment) is left to, with the same result. The first
  // segment that fails ends the search with its error.
  template <class Collector>
  auto search(const Weight& weight, const Collector& collector) const
      -> Result<decltype(collector.merge_fruits({}))>;

  // The stored document at `address`. Fails with InvalidArgument when the address does not
  // belong to this searcher (a segment ordinal or document id out of range), otherwise as
  // StoreReader::get does.
  Result<SevrikDocument> doc(DocAddress address) const;
  // Only the first value of each of `fields` of that document (StoreReader::
  // get_first_values), failing as `doc` does.
  Result<SevrikDocument> doc_first_values(DocAddress address, std::span<const Field> fields) const;

  // The documents of all segments that hold `term`, deleted ones included.
  Result<uint64_t> doc_freq(const Term& term) const override;
  Result<uint64_t> total_num_tokens(Field field) const override;
  Result<uint64_t> total_num_docs() const override;

  // The segments in commit order; a segment's position is its ordinal in DocAddress.
  std::span<const SegmentReader> segment_readers() const override { return inner_->segment_readers; }
  // The segment at `ordinal` (never null), or InvalidArgument when the ordinal is not below
  // the number of segments (an ordinal of another searcher). The reader lives as long as
  // this searcher.
  Result<const SegmentReader*> segment_reader(uint32_t ordinal) const;
  // The document store of the segment at `ordinal` (never null), failing as above.
  Result<const StoreReader*> store_reader(uint32_t ordinal) const;
  const Schema& schema() const override { return inner_->index.schema(); }
  const Index& index() const { return inner_->index; }
  const SearcherGeneration& generation() const { return *inner_->generation; }

 private:
  struct Inner {
    Index index;
    std::vector<SegmentReader> segment_readers;
    std::vector<StoreReader> store_readers;
    std::shared_ptr<const SearcherGeneration> generation;  // tracked while the searcher lives
  };
  explicit Searcher(std::shared_ptr<const Inner> inner) : inner_(std::move(inner)) {}
  // InvalidArgument naming `ordinal` when it is not one of this searcher's segments.
  std::optional<SevrikError> bad_ordinal(uint32_t ordinal) const;
  // InvalidArgument when `address` is not a document of this searcher.
  std::optional<SevrikError> bad_address(DocAddress address) const;

  std::shared_ptr<const Inner> inner_;
};

template <class Collector>
auto Searcher::search(const Query& query, const Collector& collector) const
    -> Result<decltype(collector.merge_fruits({}))> {
  auto weight = query.weight(EnableScoring::enabled_from_searcher(*this));
  if (!weight) return fail(std::move(weight.error()));
  return search(**weight, collector);
}

template <class Collector>
auto Searcher::search(const Weight& weight, const Collector& collector) const
    -> Result<decltype(collector.merge_fruits({}))> {
  if constexpr (requires { collector.collect_in_order(weight, segment_readers()); }) {
    if (inner_->index.executor()->is_single_thread()) return collector.collect_in_order(weight, segment_readers());
  }
  std::vector<uint32_t> ordinals(inner_->segment_readers.size());
  for (uint32_t i = 0; i < ordinals.size(); ++i) ordinals[i] = i;
  auto fruits = inner_->index.executor()->map(
      [&](const uint32_t& ordinal) { return collector.collect_segment(weight, ordinal, inner_->segment_readers[ordinal]); },
      ordinals);
  if (!fruits) return fail(std::move(fruits.error()));
  return collector.merge_fruits(std::move(*fruits));
}

}  // namespace sevrik
