/*
 * Builds the shared snapshot behind a Searcher and answers document lookups and index-wide counts
 * from it. create fills two parallel vectors, segment readers and document stores, so one segment
 * ordinal selects the matching entry in both. Lookups by address or ordinal first pass through
 * bad_address or bad_ordinal, which return an error for the caller to forward, or nothing when the
 * index is valid. The statistics walk the segments and stop at the first one that fails, returning
 * no partial sum.
 */
#include "reader/searcher.h"

#include <string>

#include "common/panic.h"

namespace sevrik {

SearcherGeneration SearcherGeneration::from_segment_readers(std::span<const SegmentReader> readers,
                                                            uint64_t generation_id) {
  SearcherGeneration generation;
  generation.generation_id = generation_id;
  // The map is ordered by segment id, so two generations compare equal whatever order their
  // readers came in. The delete opstamp is part of the comparison: the same segment with newer
  // deletes is a different state.
  for (const SegmentReader& reader : readers) generation.segments.emplace(reader.segment_id(), reader.delete_opstamp());
  return generation;
}

Result<Searcher> Searcher::create(Index index, std::vector<SegmentReader> readers,
                                  std::shared_ptr<const SearcherGeneration> generation,
                                  size_t doc_store_cache_num_blocks) {
  // The expected map is rebuilt from the readers, and only the segments are compared. A mismatch
  // is a programming error rather than a runtime condition, so it panics instead of returning an
  // error.
  if (generation->segments != SearcherGeneration::from_segment_readers(readers, generation->generation_id).segments) {
    panic("Set of segments referenced by this Searcher and its SearcherGeneration must match");
  }
  std::vector<StoreReader> stores;
  stores.reserve(readers.size());
  for (const SegmentReader& reader : readers) {
    auto store = StoreReader::open(reader.store_file(), doc_store_cache_num_blocks);
    if (!store) return fail(SevrikError(std::move(store.error())));
    // Stores are appended in reader order, which keeps store_readers[i] paired with
    // segment_readers[i].
    stores.push_back(std::move(*store));
  }
  return Searcher(std::make_shared<const Inner>(
      Inner{std::move(index), std::move(readers), std::move(stores), std::move(generation)}));
}

std::optional<SevrikError> Searcher::bad_ordinal(uint32_t ordinal) const {
  const size_t num_segments = inner_->segment_readers.size();
  if (ordinal < num_segments) return std::nullopt;
  return SevrikError::invalid_argument("Segment ordinal " + std::to_string(ordinal) + " is out of range: the searcher has " +
                                       std::to_string(num_segments) + " segment(s).");
}

std::optional<SevrikError> Searcher::bad_address(DocAddress address) const {
  // The ordinal has to be checked first, since the next line uses it as an index.
  if (auto error = bad_ordinal(address.segment_ord)) return error;
  const uint32_t max_doc = inner_->segment_readers[address.segment_ord].max_doc();
  // Ids run from 0 to max_doc - 1, so a segment with max_doc 5 accepts 0 to 4. Deleted documents
  // count towards max_doc, so their addresses pass this check too.
  if (address.doc_id < max_doc) return std::nullopt;
  return SevrikError::invalid_argument("Document id " + std::to_string(address.doc_id) + " is out of range: segment " +
                                       std::to_string(address.segment_ord) + " holds " + std::to_string(max_doc) +
                                       " document(s).");
}

Result<SevrikDocument> Searcher::doc(DocAddress address) const {
  if (auto error = bad_address(address)) return fail(std::move(*error));
  return inner_->store_readers[address.segment_ord].get(address.doc_id);
}

Result<SevrikDocument> Searcher::doc_first_values(DocAddress address, std::span<const Field> fields) const {
  if (auto error = bad_address(address)) return fail(std::move(*error));
  return inner_->store_readers[address.segment_ord].get_first_values(address.doc_id, fields);
}

Result<uint64_t> Searcher::doc_freq(const Term& term) const {
  uint64_t total = 0;
  for (const SegmentReader& reader : inner_->segment_readers) {
    auto inverted = reader.inverted_index(term.field());
    if (!inverted) return fail(std::move(inverted.error()));
    auto info = (*inverted)->get_term_info(term);
    if (!info) return fail(SevrikError(std::move(info.error())));
    // A term missing from this segment's dictionary is not an error; the segment just adds
    // nothing. With frequencies 3, absent and 4 the total is 7.
    if (*info) total += (*info)->doc_freq;
  }
  return total;
}

Result<uint64_t> Searcher::total_num_tokens(Field field) const {
  uint64_t total = 0;
  for (const SegmentReader& reader : inner_->segment_readers) {
    auto inverted = reader.inverted_index(field);
    if (!inverted) return fail(std::move(inverted.error()));
    total += (*inverted)->total_num_tokens();
  }
  return total;
}

Result<uint64_t> Searcher::total_num_docs() const {
  uint64_t total = 0;
  // Nothing here can fail; the Result type is dictated by the overridden method.
  for (const SegmentReader& reader : inner_->segment_readers) total += reader.max_doc();
  return total;
}

Result<const SegmentReader*> Searcher::segment_reader(uint32_t ordinal) const {
  if (auto error = bad_ordinal(ordinal)) return fail(std::move(*error));
  // The pointer leads into the shared snapshot, so it stays valid while any copy of this searcher
  // lives, and must not be kept longer.
  return &inner_->segment_readers[ordinal];
}

Result<const StoreReader*> Searcher::store_reader(uint32_t ordinal) const {
  if (auto error = bad_ordinal(ordinal)) return fail(std::move(*error));
  return &inner_->store_readers[ordinal];
}

}  // namespace sevrik
