// Column<T> and BytesColumn: an opened column of a columnar file, and the openers that turn
// a column body (layout in columnar_serializer.h) into one.
//
//   u64-backed body   := column_index column_values(u64 codec)  index_len:u32
//   u128-backed body  := column_index column_values(u128 codec) index_len:u32
//   dictionary body   := dictionary(VoidSSTable) u64-backed body(term ordinals) dict_len:u32
//
// Opening checks that the parts fit the body and that the values agree with their index,
// so that a damaged file is an InvalidData error and never a lookup past the values: the
// number of values must be the index's non-null rows (Optional) or its total (Multivalued);
// given the file's row count, a Full index needs as many values as rows and the other
// kinds must cover exactly that many documents; the term ordinals of a dictionary column
// must be below its number of terms.
//
// Thread safety: opened columns are immutable and share their bytes; any number of threads
// may read them at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "columnar/column_index/column_index.h"
#include "columnar/column_values/column_values.h"
#include "columnar/column_values/monotonic_mapping.h"
#include "common/date_time.h"
#include "common/io_error.h"
#include "common/ip_addr.h"
#include "common/shared_bytes.h"
#include "sstable/dictionary.h"
#include "sstable/value.h"

namespace sevrik::columnar {

template <typename T>
struct Column {
  ColumnIndex index;
  std::shared_ptr<const ColumnValues<T>> values;

  // The number of documents the column covers: one per value for a Full index, the
  // index's own document count otherwise.
  uint32_t num_docs() const {
    if (index.is_full()) return values->num_vals();
    if (const auto* empty = index.as_empty()) return empty->num_docs;
    if (const auto* optional = index.as_optional()) return optional->num_rows();
    return index.as_multivalued()->num_docs();
  }

  // The same index with the values seen through T's order-preserving map to u64; nothing
  // is copied.
  Column<uint64_t> to_u64_monotonic() const {
    if constexpr (std::is_same_v<T, uint64_t>) {
      return *this;
    } else {
      using ToU64 = MonotonicMappingColumn<std::shared_ptr<const ColumnValues<T>>, StrictlyMonotonicMappingToInternal<T>>;
      return Column<uint64_t>{index, std::make_shared<ToU64>(values)};
    }
  }
};

// A Str or Bytes column: the sorted dictionary of its distinct values and, per row, the
// ordinal of its value in that dictionary.
struct BytesColumn {
  std::shared_ptr<const sstable::Dictionary<sstable::VoidSSTable>> dictionary;
  Column<uint64_t> term_ord_column;

  uint64_t num_terms() const { return dictionary->num_terms(); }
  // Puts the bytes of ordinal `ord` into `out`; false when there is no such ordinal.
  IoResult<bool> ord_to_bytes(uint64_t ord, std::vector<uint8_t>& out) const { return dictionary->ord_to_term(ord, out); }
};

// The openers; `num_docs`, when given, is the row count of the file the body belongs to.
// Each fails with InvalidData for a body that is cut or whose parts disagree, or with the
// error of the column index or value codec unchanged.
template <typename T>
IoResult<Column<T>> open_column_u64(SharedBytes body, std::optional<uint32_t> num_docs = std::nullopt);
IoResult<Column<Ipv6Addr>> open_column_u128(SharedBytes body, std::optional<uint32_t> num_docs = std::nullopt);
IoResult<Column<uint64_t>> open_column_u128_as_compact_u64(SharedBytes body,
                                                          std::optional<uint32_t> num_docs = std::nullopt);
IoResult<BytesColumn> open_column_bytes(SharedBytes body, std::optional<uint32_t> num_docs = std::nullopt);

extern template IoResult<Column<int64_t>> open_column_u64<int64_t>(SharedBytes, std::optional<uint32_t>);
extern template IoResult<Column<uint64_t>> open_column_u64<uint64_t>(SharedBytes, std::optional<uint32_t>);
extern template IoResult<Column<double>> open_column_u64<double>(SharedBytes, std::optional<uint32_t>);
extern template IoResult<Column<bool>> open_column_u64<bool>(SharedBytes, std::optional<uint32_t>);
extern template IoResult<Column<DateTime>> open_column_u64<DateTime>(SharedBytes, std::optional<uint32_t>);

}  // namespace sevrik::columnar
