/*
 * Finds the documents of a segment whose column value lies between two bounds, giving them a
 * constant score. The weight fetches the field's column, turns the bounds into one closed interval
 * with the help of the column's minimum and maximum, and hands both to a RangeDocSet. A missing
 * column or an empty interval yields an EmptyScorer, not an error. Explaining a document builds
 * the same scorer and asks it for that document.
 */
#include "query/range_query/fast_field_range_weight.h"

#include <algorithm>
#include <limits>

#include "common/try.h"
#include "index/segment_reader.h"
#include "query/const_scorer.h"
#include "query/empty_scorer.h"
#include "query/empty_weight.h"
#include "query/range_query/range_doc_set.h"

namespace sevrik {
namespace {

using columnar::Column;

// "Const" with the scorer's score when it holds `doc`.
Result<Explanation> explain_const(Result<ScorerPtr> built, DocId doc) {
  SEVRIK_TRY_ASSIGN(scorer, std::move(built));
  // The position is tested first so that seek is not asked to go backwards: a scorer already past
  // `doc` cannot hold it.
  if (scorer->doc() <= doc && scorer->seek(doc) == doc) return Explanation("Const", scorer->score());
  return fail(does_not_match(doc));
}

template <class T>
ScorerPtr range_scorer(const std::optional<std::pair<T, T>>& range, const Column<T>& column, float boost) {
  if (!range) return std::make_unique<EmptyScorer>();
  return std::make_unique<ConstScorer<RangeDocSet<T>>>(RangeDocSet<T>(range->first, range->second, column), boost);
}

}  // namespace

// Gives the closed interval for the bounds, or nothing when it is empty. The start is raised to
// `min`, but a given end is not lowered to `max`. With a column of 10 to 50, excluding 3 and 20
// gives 10 to 19; a lower bound of 60 without an upper one gives 60 > 50, so nothing.
std::optional<std::pair<uint64_t, uint64_t>> u64_value_range(const Bound<uint64_t>& lower,
                                                             const Bound<uint64_t>& upper, uint64_t min, uint64_t max) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t start = min;
  switch (lower.kind()) {
    case BoundKind::Included: start = std::max(min, *lower.get()); break;
    case BoundKind::Excluded:
      // No value lies above the largest one, and adding 1 would wrap to 0, making an empty range
      // start at the bottom.
      if (*lower.get() == kMax) return std::nullopt;
      start = std::max(min, *lower.get() + 1);
      break;
    case BoundKind::Unbounded: break;
  }
  uint64_t end = max;
  switch (upper.kind()) {
    case BoundKind::Included: end = *upper.get(); break;
    case BoundKind::Excluded:
      // Likewise nothing lies below 0, and subtracting 1 would wrap to the maximum.
      if (*upper.get() == 0) return std::nullopt;
      end = *upper.get() - 1;
      break;
    case BoundKind::Unbounded: break;
  }
  if (start > end) return std::nullopt;
  return std::pair{start, end};
}

// Steps excluded addresses through their 128-bit integer form, with the same guards at both ends.
// Unlike the u64 version, a given lower bound is not raised to `min`, so an interval wholly below
// the column is still returned.
std::optional<std::pair<Ipv6Addr, Ipv6Addr>> ip_value_range(const Bound<Ipv6Addr>& lower,
                                                            const Bound<Ipv6Addr>& upper, Ipv6Addr min, Ipv6Addr max) {
  constexpr unsigned __int128 kAllOnes = ~static_cast<unsigned __int128>(0);
  Ipv6Addr start = min;
  switch (lower.kind()) {
    case BoundKind::Included: start = *lower.get(); break;
    case BoundKind::Excluded:
      if (lower.get()->to_u128() == kAllOnes) return std::nullopt;
      start = Ipv6Addr::from_u128(lower.get()->to_u128() + 1);
      break;
    case BoundKind::Unbounded: break;
  }
  Ipv6Addr end = max;
  switch (upper.kind()) {
    case BoundKind::Included: end = *upper.get(); break;
    case BoundKind::Excluded:
      if (upper.get()->to_u128() == 0) return std::nullopt;
      end = Ipv6Addr::from_u128(upper.get()->to_u128() - 1);
      break;
    case BoundKind::Unbounded: break;
  }
  if (start > end) return std::nullopt;
  return std::pair{start, end};
}

ScorerPtr FastFieldRangeWeight::scorer_for_column(const std::optional<Column<uint64_t>>& column, float boost) const {
  if (!column) return std::make_unique<EmptyScorer>();
  // The bounds are compared with the column's u64 values directly, so they must already be in the
  // same representation.
  const auto range = u64_value_range(lower_bound_, upper_bound_, column->values->min_value(), column->values->max_value());
  return range_scorer(range, *column, boost);
}

Result<ScorerPtr> FastFieldRangeWeight::scorer(const SegmentReader& reader, float boost) const {
  SEVRIK_TRY_ASSIGN(column, reader.fast_fields().u64_lenient_for_type(std::nullopt, field_));
  if (!column) return scorer_for_column(std::nullopt, boost);
  return scorer_for_column(std::move(column->first), boost);
}

Result<Explanation> FastFieldRangeWeight::explain(const SegmentReader& reader, DocId doc) const {
  // The fixed boost of 1 means the explained score leaves out whatever boost a query applies.
  return explain_const(scorer(reader, 1.0f), doc);
}

ScorerPtr IPFastFieldRangeWeight::scorer_for_column(const std::optional<Column<Ipv6Addr>>& column, float boost) const {
  if (!column) return std::make_unique<EmptyScorer>();
  const auto range = ip_value_range(lower_bound_, upper_bound_, column->values->min_value(), column->values->max_value());
  return range_scorer(range, *column, boost);
}

Result<ScorerPtr> IPFastFieldRangeWeight::scorer(const SegmentReader& reader, float boost) const {
  SEVRIK_TRY_ASSIGN(column, reader.fast_fields().column_opt<Ipv6Addr>(field_));
  return scorer_for_column(column, boost);
}

Result<Explanation> IPFastFieldRangeWeight::explain(const SegmentReader& reader, DocId doc) const {
  return explain_const(scorer(reader, 1.0f), doc);
}

}  // namespace sevrik
