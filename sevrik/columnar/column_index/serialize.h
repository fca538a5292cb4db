// The stored form of a column index and its writer.
//
//   column index := kind:u8 body
//   kind 0 Full         no body
//   kind 1 Optional     the optional index (optional_index/optional_index.h)
//   kind 2 Multivalued  the start offsets as u32 column values (u64_based.h), written with
//                       the codecs Bitpacked and Linear only
// Kinds 3 to 255 are invalid. Examples: Full -> 00; Optional over 0 rows -> 01 80 00 00.
//
// Thread safety: serialization runs on the thread that writes the columnar file; the
// iterables it reads must not change meanwhile.
#pragma once

#include <cstdint>
#include <variant>

#include "columnar/column_index/column_index.h"
#include "columnar/column_values/column_values.h"
#include "common/write.h"

namespace sevrik::columnar {

// What the writer hands over to be indexed; the iterables must outlive serialization.
struct SerializableColumnIndex {
  struct Full {};
  struct Optional {
    const Iterable<uint32_t>* non_null_row_ids;  // strictly increasing, below num_rows
    uint32_t num_rows;
  };
  struct Multivalued {
    const Iterable<uint32_t>* start_offsets;  // num docs + 1 values from 0, never decreasing
  };
  std::variant<Full, Optional, Multivalued> index;
};

// Writes the kind byte and the body; returns the bytes written, kind byte included, or
// the first error of the sink or of the optional index writer (what was written stays
// written).
IoResult<uint32_t> serialize_column_index(const SerializableColumnIndex& index, Write& sink);

}  // namespace sevrik::columnar
