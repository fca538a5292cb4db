// ColumnIndex: the map between a segment's documents (doc ids) and the values of one of
// its columns (row ids), in one of four shapes:
//   Empty        the column does not exist in the segment (in memory only; knows the
//                number of documents)
//   Full         every document holds exactly one value: row id = doc id
//   Optional     every document holds zero or one value (optional_index.h)
//   Multivalued  every document holds any number of values (multivalued_index.h)
// The stored form and its writer are in serialize.h.
//
// Lookups take doc ids below the number of documents and never fail.
//
// Thread safety: immutable; copies are cheap (they share the index's bytes) and may be
// used from any number of threads at once.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "columnar/column_index/multivalued_index.h"
#include "columnar/column_index/optional_index/optional_index.h"
#include "common/shared_bytes.h"

namespace sevrik::columnar {

// The stored kind byte of a column index.
enum class ColumnIndexKind : uint8_t { Full = 0, Optional = 1, Multivalued = 2 };

class ColumnIndex {
 public:
  struct Empty {
    uint32_t num_docs = 0;
  };
  struct Full {};
  using Variant = std::variant<Empty, Full, OptionalIndex, MultivaluedIndex>;

  ColumnIndex(Variant index) : index_(std::move(index)) {}  // NOLINT: implicit from a shape
  static ColumnIndex empty(uint32_t num_docs) { return ColumnIndex(Empty{num_docs}); }
  static ColumnIndex full() { return ColumnIndex(Full{}); }

  const Variant& variant() const { return index_; }
  const Empty* as_empty() const { return std::get_if<Empty>(&index_); }
  bool is_full() const { return std::holds_alternative<Full>(index_); }
  const OptionalIndex* as_optional() const { return std::get_if<OptionalIndex>(&index_); }
  const MultivaluedIndex* as_multivalued() const { return std::get_if<MultivaluedIndex>(&index_); }

  // Whether `doc` holds at least one value.
  bool has_value(uint32_t doc) const;
  // The rows of `doc`; 0..0 when it holds none.
  RowRange value_row_ids(uint32_t doc) const;
  // The rows of the documents of the half-open window `docs`; on a multivalued index the
  // rows of document docs.end too when it exists (MultivaluedIndex says why).
  RowRange docid_range_to_rowids(RowRange docs) const;
  // On entry `ranks` holds increasing row ids of documents from `docid_start` on; on
  // return the doc ids owning them, each once, in increasing order.
  void select_batch_in_place(uint32_t docid_start, std::vector<uint32_t>& ranks) const;

 private:
  Variant index_;
};

// Opens a stored column index (kind byte first). Fails with UnexpectedEof "Failed to
// deserialize column index. Empty buffer." for no byte, InvalidData "Invalid data" for a
// kind of 3 or more, and the errors of the optional and multivalued openers. `num_docs`,
// when given, is the column's document count; optional and multivalued indexes are held to
// it.
IoResult<ColumnIndex> open_column_index(SharedBytes bytes, std::optional<uint32_t> num_docs = std::nullopt);

}  // namespace sevrik::columnar
