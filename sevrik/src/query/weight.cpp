/*
 * Default loops for weights that supply only a scorer and an explanation: each builds the scorer
 * at boost 1.0, runs it to its end and then returns its status.
 */
#include "query/weight.h"

#include "common/try.h"
#include "index/segment_reader.h"

namespace sevrik {

Result<uint32_t> Weight::count(const SegmentReader& reader) const {
  SEVRIK_TRY_ASSIGN(scorer_ptr, scorer(reader, 1.0f));
  const auto& alive = reader.alive_bitset();
  const uint32_t n = alive ? scorer_ptr->count(*alive) : scorer_ptr->count_including_deleted();
  // Checked before `n` is returned, since a list cut short by damage would give too low a count.
  if (auto status = scorer_status(*scorer_ptr); !status) return fail(std::move(status.error()));
  return n;
}

Result<void> Weight::for_each(const SegmentReader& reader, const ScoredDocCallback& callback) const {
  SEVRIK_TRY_ASSIGN(scorer_ptr, scorer(reader, 1.0f));
  for_each_scorer(*scorer_ptr, callback);
  return scorer_status(*scorer_ptr);
}

Result<void> Weight::for_each_no_score(const SegmentReader& reader, const DocBlockCallback& callback) const {
  SEVRIK_TRY_ASSIGN(scorer_ptr, scorer(reader, 1.0f));
  for_each_doc_block(*scorer_ptr, callback);
  return scorer_status(*scorer_ptr);
}

Result<void> Weight::for_each_pruning(float threshold, const SegmentReader& reader,
                                      const PruningCallback& callback) const {
  SEVRIK_TRY_ASSIGN(scorer_ptr, scorer(reader, 1.0f));
  // The threshold goes in by value, so callers learn its later values only through their own
  // callback.
  for_each_pruning_scorer(*scorer_ptr, threshold, callback);
  return scorer_status(*scorer_ptr);
}

}  // namespace sevrik
