// MergedColumnValues<T>: the values of a merged column, streamed from the source columns in
// the merge row order, for the value serializers (which walk their input more than once:
// every boxed_iter starts a fresh pass and nothing is collected).
//
//   stack order     every present source's values in value row order, segment after segment
//   shuffled order  for each merged document (g, d), the values of d in segment g, in order
//
// The count of values equals the value rows of the merged column index, which walks the
// same documents of the same source indexes.
//
// Thread safety: runs on the merging thread; borrows the source indexes, the values and the
// merge row order, which must outlive it.
#pragma once

#include <memory>
#include <optional>
#include <span>

#include "columnar/column_index/column_index.h"
#include "columnar/column_values/column_values.h"
#include "columnar/merge_row_order.h"

namespace sevrik::columnar {

template <typename T>
class MergedColumnValues final : public Iterable<T> {
 public:
  using Values = std::shared_ptr<const ColumnValues<T>>;

  // One index and one optional values object per source segment, in segment order.
  MergedColumnValues(std::span<const ColumnIndex> indexes, std::span<const Values> values, const MergeRowOrder& order)
      : indexes_(indexes), values_(values), order_(order) {}

  BoxedValueIter<T> boxed_iter() const override {
    if (order_.stack()) return std::make_unique<Stacked>(*this);
    return std::make_unique<Shuffled>(*this);
  }

 private:
  class Stacked final : public ValueIter<T> {
   public:
    explicit Stacked(const MergedColumnValues& m) : m_(m) {}
    std::optional<T> next() override {
      while (true) {
        if (inner_) {
          if (auto v = inner_->next()) return v;
          inner_.reset();
        }
        if (seg_ >= m_.values_.size()) return std::nullopt;
        const Values& values = m_.values_[seg_++];
        if (values) inner_ = values->iter();
      }
    }

   private:
    const MergedColumnValues& m_;
    size_t seg_ = 0;
    BoxedValueIter<T> inner_;
  };

  class Shuffled final : public ValueIter<T> {
   public:
    explicit Shuffled(const MergedColumnValues& m) : m_(m), addrs_(m.order_.shuffled()->new_row_id_to_old_row_id) {}
    std::optional<T> next() override {
      while (rows_.empty()) {
        if (pos_ >= addrs_.size()) return std::nullopt;
        const SegmentDocAddress a = addrs_[pos_++];
        values_ = m_.values_[a.segment_ord].get();
        rows_ = values_ ? m_.indexes_[a.segment_ord].value_row_ids(a.doc_id) : RowRange{};
      }
      return values_->get_val(rows_.start++);
    }

   private:
    const MergedColumnValues& m_;
    std::span<const SegmentDocAddress> addrs_;
    size_t pos_ = 0;
    const ColumnValues<T>* values_ = nullptr;
    RowRange rows_;
  };

  std::span<const ColumnIndex> indexes_;
  std::span<const Values> values_;
  const MergeRowOrder& order_;
};

}  // namespace sevrik::columnar
