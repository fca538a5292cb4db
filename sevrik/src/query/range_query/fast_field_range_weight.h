// FastFieldRangeWeight and IPFastFieldRangeWeight: a range query run on a field's
// fast-field column rather than on its terms — a RangeDocSet scanning the column, scored
// with the boost.
//
// FastFieldRangeWeight reads the field's first column that maps to unsigned 64-bit values
// keeping their order (numbers, bools, dates); its bounds are on those u64 images. The
// value range is clamped to the column's values:
//   start  Included v → max(min, v);  Excluded v → max(min, v + 1);  Unbounded → min
//   end    Included v → v;            Excluded v → v − 1;            Unbounded → max
// IPFastFieldRangeWeight reads the field's IPv6 column; the same table without the
// clamping of the start. An Excluded lower bound on the largest value, an Excluded upper
// bound on 0, a start above the end, and a field without such a column give the empty
// scorer: nothing is scanned.
//
// `scorer_for_column` is the part after the column lookup (the lookup is the only part
// that needs a segment).
//
// Errors: those of reading the column, unchanged. `explain` of a matching document is
// "Const" with the scorer's score (1.0); of another document does_not_match.
//
// Thread safety: immutable once built; scorers belong to the thread that made them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "columnar/column.h"
#include "common/ip_addr.h"
#include "query/bound.h"
#include "query/weight.h"

namespace sevrik {

// The inclusive value range of the table above, or none when it is empty.
std::optional<std::pair<uint64_t, uint64_t>> u64_value_range(const Bound<uint64_t>& lower,
                                                             const Bound<uint64_t>& upper, uint64_t min, uint64_t max);
std::optional<std::pair<Ipv6Addr, Ipv6Addr>> ip_value_range(const Bound<Ipv6Addr>& lower,
                                                            const Bound<Ipv6Addr>& upper, Ipv6Addr min, Ipv6Addr max);

class FastFieldRangeWeight final : public Weight {
 public:
  FastFieldRangeWeight(std::string field, Bound<uint64_t> lower_bound, Bound<uint64_t> upper_bound)
      : field_(std::move(field)), lower_bound_(lower_bound), upper_bound_(upper_bound) {}

  Result<ScorerPtr> scorer(const SegmentReader& reader, float boost) const override;
  Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override;
  // The scorer over the field's column (none: the segment has no such column).
  ScorerPtr scorer_for_column(const std::optional<columnar::Column<uint64_t>>& column, float boost) const;

  const std::string& field() const { return field_; }
  const Bound<uint64_t>& lower_bound() const { return lower_bound_; }
  const Bound<uint64_t>& upper_bound() const { return upper_bound_; }

 private:
  std::string field_;
  Bound<uint64_t> lower_bound_;
  Bound<uint64_t> upper_bound_;
};

class IPFastFieldRangeWeight final : public Weight {
 public:
  IPFastFieldRangeWeight(std::string field, Bound<Ipv6Addr> lower_bound, Bound<Ipv6Addr> upper_bound)
      : field_(std::move(field)), lower_bound_(lower_bound), upper_bound_(upper_bound) {}

  Result<ScorerPtr> scorer(const SegmentReader& reader, float boost) const override;
  Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override;
  ScorerPtr scorer_for_column(const std::optional<columnar::Column<Ipv6Addr>>& column, float boost) const;

  const std::string& field() const { return field_; }
  const Bound<Ipv6Addr>& lower_bound() const { return lower_bound_; }
  const Bound<Ipv6Addr>& upper_bound() const { return upper_bound_; }

 private:
  std::string field_;
  Bound<Ipv6Addr> lower_bound_;
  Bound<Ipv6Addr> upper_bound_;
};

}  // namespace sevrik
