// FirstValueWithDefault: one u64 value per document from a column that may hold zero or
// several values per document: the value at the document's first row, or a default when
// it holds none. Index sorting reads its sort values this way, with default 0, so that
// every document has exactly one.
//
// min_value and max_value are the wrapped values' own (the default is not among them);
// num_vals is the number of documents the index knows: 0 for an Empty index (whose
// get_val still answers the default for any document), the values' count for Full, the
// row count for Optional and the start offsets' count minus 1 for Multivalued.
//
// Thread safety: immutable; shares the wrapped index and values.
#pragma once

#include <cstdint>
#include <memory>

#include "columnar/column_index/column_index.h"
#include "columnar/column_values/column_values.h"

namespace sevrik::columnar {

class FirstValueWithDefault final : public ColumnValues<uint64_t> {
 public:
  FirstValueWithDefault(ColumnIndex index, std::shared_ptr<const ColumnValues<uint64_t>> values, uint64_t default_value)
      : index_(std::move(index)), values_(std::move(values)), default_value_(default_value) {}

  uint64_t get_val(uint32_t doc) const override {
    const RowRange rows = index_.value_row_ids(doc);
    return rows.empty() ? default_value_ : values_->get_val(rows.start);
  }
  uint64_t min_value() const override { return values_->min_value(); }
  uint64_t max_value() const override { return values_->max_value(); }
  uint32_t num_vals() const override {
    if (index_.as_empty()) return 0;
    if (index_.is_full()) return values_->num_vals();
    if (const auto* optional = index_.as_optional()) return optional->num_rows();
    return index_.as_multivalued()->num_docs();
  }

 private:
  ColumnIndex index_;
  std::shared_ptr<const ColumnValues<uint64_t>> values_;
  uint64_t default_value_;
};

}  // namespace sevrik::columnar
