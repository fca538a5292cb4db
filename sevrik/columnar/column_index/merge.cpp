/*
 * The merge settles one cardinality first and then builds the lazy view that fits it.
 * merge_column_index picks among four views, by order (stacked or shuffled) and by content (doc
 * ids for Optional, start offsets for Multivalued); a Full result needs no view. The boxed_iter of
 * a view returns a fresh iterator whose position lives inside a mutable lambda wrapped by
 * make_iter, so two passes do not disturb each other. An iterator points back at its view, so the
 * view must stay alive while it is read.
 */
#include "columnar/column_index/merge.h"

#include "common/panic.h"

namespace sevrik::columnar {

namespace {

// Judged from the kind of index alone, without looking at documents: a multivalued index stays
// Multivalued even if each of its documents happens to hold one value.
Cardinality cardinality_before_deletes(const ColumnIndex& index) {
  if (const auto* empty = index.as_empty()) return empty->num_docs == 0 ? Cardinality::Full : Cardinality::Optional;
  if (index.is_full()) return Cardinality::Full;
  if (index.as_optional()) return Cardinality::Optional;
  return Cardinality::Multivalued;
}

// The cardinality of one segment's index restricted to its alive documents.
Cardinality cardinality_with_deletes(const ColumnIndex& index, const ReadOnlyBitSet& alive) {
  if (index.is_full()) return Cardinality::Full;
  if (const auto* empty = index.as_empty(); empty && empty->num_docs == 0) return Cardinality::Full;
  // Deleting documents cannot raise a cardinality, so the segment's own one is a ceiling for the
  // walk below.
  const Cardinality cap = cardinality_before_deletes(index);
  // Starting from Full is what makes a segment whose bitset has no alive document count as Full.
  Cardinality seen = Cardinality::Full;
  for (const uint32_t doc : alive.iter()) {
    const RowRange rows = index.value_row_ids(doc);
    const uint32_t n = rows.empty() ? 0 : rows.end - rows.start;
    const Cardinality c = n == 0 ? Cardinality::Optional : n == 1 ? Cardinality::Full : Cardinality::Multivalued;
    seen = max_cardinality(seen, c);
    // The comparison relies on the enumerators growing from Full over Optional to Multivalued.
    // Example: under a Multivalued cap, alive documents with 1, 0 and 2 values move seen to Full,
    // Optional and Multivalued, and the walk ends at the third.
    if (seen >= cap) return cap;
  }
  return seen;
}

// The number of values `doc` holds in `index`.
uint32_t num_values(const ColumnIndex& index, uint32_t doc) {
  const RowRange rows = index.value_row_ids(doc);
  return rows.empty() ? 0 : rows.end - rows.start;
}

// An iterator driven by a callable returning the next value or none.
template <typename F>
class FnIter final : public ValueIter<uint32_t> {
 public:
  explicit FnIter(F f) : f_(std::move(f)) {}
  std::optional<uint32_t> next() override { return f_(); }

 private:
  F f_;
};
// Deduces the lambda's type, which cannot be spelled as a template argument by the callers. The
// lambda is moved into the iterator and carries all its state.
template <typename F>
BoxedValueIter<uint32_t> make_iter(F f) {
  return std::make_unique<FnIter<F>>(std::move(f));
}

// first, first + 1, ..., end - 1.
BoxedValueIter<uint32_t> counting(uint32_t first, uint32_t end) {
  return make_iter([v = first, end]() mutable -> std::optional<uint32_t> {
    if (v >= end) return std::nullopt;
    return v++;
  });
}

// n zeros.
BoxedValueIter<uint32_t> zeros(uint32_t n) {
  return make_iter([left = n]() mutable -> std::optional<uint32_t> {
    if (left == 0) return std::nullopt;
    --left;
    return 0u;
  });
}

// Merged doc ids with a value when segments are laid one after another. Each segment's local ids
// are shifted by the start of its range: Optional {1, 3} in a segment whose range starts at 10
// gives 11 and 13.
class StackedOptionalIndex final : public Iterable<uint32_t> {
 public:
  StackedOptionalIndex(std::span<const ColumnIndex> indexes, const StackMergeOrder& order)
      : indexes_(indexes), order_(order) {}

  BoxedValueIter<uint32_t> boxed_iter() const override {
    return make_iter([this, seg = size_t{0}, inner = BoxedValueIter<uint32_t>()]() mutable -> std::optional<uint32_t> {
      while (true) {
        if (inner) {
          if (auto v = inner->next()) return v;
          // A finished segment is dropped before the next is chosen. If that one is empty, inner
          // stays null and the loop simply moves on, so an Empty index adds no ids but its range
          // still takes up doc ids.
          inner.reset();
        }
        if (seg >= indexes_.size()) return std::nullopt;
        const ColumnIndex& index = indexes_[seg];
        const auto [start, end] = order_.range(seg);
        ++seg;
        if (index.is_full()) {
          inner = counting(start, end);
        } else if (const auto* optional = index.as_optional()) {
          inner = optional->iter_docs(start);
        } else if (index.as_multivalued()) {
          // merged_cardinality would have returned Multivalued for such a source, so this view is
          // not built by merge_column_index in that case.
          panic("internal error: a multivalued index in a stacked optional merge");
        }
      }
    });
  }

 private:
  std::span<const ColumnIndex> indexes_;
  const StackMergeOrder& order_;
};

// Start offsets when segments are laid one after another. Local offsets 0 2 2 5 followed by a Full
// segment of 2 documents (0 1 2) give 0 2 2 5, then the second 0 is skipped and 5 is added to the
// rest, giving 6 7.
class StackedMultivaluedIndex final : public Iterable<uint32_t> {
 public:
  StackedMultivaluedIndex(std::span<const ColumnIndex> indexes, const StackMergeOrder& order)
      : indexes_(indexes), order_(order) {}

  BoxedValueIter<uint32_t> boxed_iter() const override {
    return make_iter([this, seg = size_t{0}, inner = BoxedValueIter<uint32_t>(), offset = uint32_t{0},
                      last = uint32_t{0}, started = false]() mutable -> std::optional<uint32_t> {
      while (true) {
        if (inner) {
          if (auto v = inner->next()) {
            // The last value handed out is also the running total of values, because a segment's
            // final local offset is its value count.
            last = *v + offset;
            return last;
          }
          inner.reset();
        }
        if (seg >= indexes_.size()) return std::nullopt;
        inner = local_offsets(seg);
        ++seg;
        // Every segment after the first drops its leading 0 and carries on from the total so far.
        offset = last;
        // Without this skip the boundary offset would appear twice and the result would describe
        // one document too many for each later segment. A segment without documents has the single
        // offset 0 and so adds nothing.
        if (started) (void)inner->next();
        started = true;
      }
    });
  }

 private:
  // The n + 1 start offsets of segment `seg` local to it.
  BoxedValueIter<uint32_t> local_offsets(size_t seg) const {
    const ColumnIndex& index = indexes_[seg];
    const auto [start, end] = order_.range(seg);
    const uint32_t n = end - start;
    // An Empty index has no stored offsets, yet its documents still need theirs: n + 1 zeros say
    // that each of the n documents owns an empty row range.
    if (index.as_empty()) return zeros(n + 1);
    if (index.is_full()) return counting(0, n + 1);
    if (const auto* optional = index.as_optional()) return optional->iter_start_offsets();
    return index.as_multivalued()->start_index_column()->iter();
  }

  std::span<const ColumnIndex> indexes_;
  const StackMergeOrder& order_;
};

// Merged doc ids with a value when documents are reordered. The position in the address list is
// the new doc id, so ids come out increasing whatever the old order was: if the addresses at
// positions 0, 1 and 2 have a value, none and a value, the result is 0 2.
class ShuffledIndex final : public Iterable<uint32_t> {
 public:
  ShuffledIndex(std::span<const ColumnIndex> indexes, const ShuffledMergeOrder& order)
      : indexes_(indexes), order_(order) {}

  BoxedValueIter<uint32_t> boxed_iter() const override {
    return make_iter([this, j = size_t{0}]() mutable -> std::optional<uint32_t> {
      const auto& addrs = order_.new_row_id_to_old_row_id;
      while (j < addrs.size()) {
        const SegmentDocAddress a = addrs[j];
        const auto doc = static_cast<uint32_t>(j++);
        if (indexes_[a.segment_ord].has_value(a.doc_id)) return doc;
      }
      return std::nullopt;
    });
  }

 private:
  std::span<const ColumnIndex> indexes_;
  const ShuffledMergeOrder& order_;
};

// Start offsets when documents are reordered, as a running sum of value counts in the new order:
// documents with 2, 0 and 1 values give 0 2 2 3.
class ShuffledMultivaluedIndex final : public Iterable<uint32_t> {
 public:
  ShuffledMultivaluedIndex(std::span<const ColumnIndex> indexes, const ShuffledMergeOrder& order)
      : indexes_(indexes), order_(order) {}

  BoxedValueIter<uint32_t> boxed_iter() const override {
    return make_iter([this, j = size_t{0}, total = uint32_t{0}, started = false]() mutable -> std::optional<uint32_t> {
      // The leading 0 belongs to no address, so it is handed out before the list is touched; this
      // makes the sequence one longer than the address list.
      if (!started) {
        started = true;
        return 0u;
      }
      const auto& addrs = order_.new_row_id_to_old_row_id;
      if (j >= addrs.size()) return std::nullopt;
      const SegmentDocAddress a = addrs[j++];
      total += num_values(indexes_[a.segment_ord], a.doc_id);
      return total;
    });
  }

 private:
  std::span<const ColumnIndex> indexes_;
  const ShuffledMergeOrder& order_;
};

}  // namespace

MergedColumnIndex::MergedColumnIndex(Cardinality cardinality, uint32_t num_docs,
                                     std::unique_ptr<Iterable<uint32_t>> view)
    : cardinality_(cardinality), num_docs_(num_docs), view_(std::move(view)) {}

// The returned form holds a raw pointer to the view owned here and must not be used after this
// object is destroyed. Full needs neither the view nor the document count.
SerializableColumnIndex MergedColumnIndex::serializable() const {
  switch (cardinality_) {
    case Cardinality::Full: return {SerializableColumnIndex::Full{}};
    case Cardinality::Optional: return {SerializableColumnIndex::Optional{view_.get(), num_docs_}};
    case Cardinality::Multivalued: break;
  }
  return {SerializableColumnIndex::Multivalued{view_.get()}};
}

Cardinality merged_cardinality(std::span<const ColumnIndex> indexes, const MergeRowOrder& order) {
  Cardinality result = Cardinality::Full;
  if (order.stack()) {
    for (const ColumnIndex& index : indexes) result = max_cardinality(result, cardinality_before_deletes(index));
    return result;
  }
  const auto& alive_bitsets = order.shuffled()->alive_bitsets;
  const size_t pairs = std::min(indexes.size(), alive_bitsets.size());
  for (size_t seg = 0; seg < pairs; ++seg) {
    const auto& alive = alive_bitsets[seg];
    // A segment without a bitset has no deletions to account for, so its index kind is enough and
    // no documents are walked.
    const Cardinality c =
        alive ? cardinality_with_deletes(indexes[seg], *alive) : cardinality_before_deletes(indexes[seg]);
    result = max_cardinality(result, c);
    if (result == Cardinality::Multivalued) break;
  }
  return result;
}

MergedColumnIndex merge_column_index(std::span<const ColumnIndex> indexes, const MergeRowOrder& order) {
  const Cardinality cardinality = merged_cardinality(indexes, order);
  const uint32_t num_docs = order.num_rows();
  std::unique_ptr<Iterable<uint32_t>> view;
  // Full means one value per merged document, so row ids equal doc ids and the view pointer stays
  // null.
  if (cardinality != Cardinality::Full) {
    const bool optional = cardinality == Cardinality::Optional;
    if (const StackMergeOrder* stack = order.stack()) {
      if (optional) {
        view = std::make_unique<StackedOptionalIndex>(indexes, *stack);
      } else {
        view = std::make_unique<StackedMultivaluedIndex>(indexes, *stack);
      }
    } else if (optional) {
      view = std::make_unique<ShuffledIndex>(indexes, *order.shuffled());
    } else {
      view = std::make_unique<ShuffledMultivaluedIndex>(indexes, *order.shuffled());
    }
  }
  return MergedColumnIndex(cardinality, num_docs, std::move(view));
}

}  // namespace sevrik::columnar
