/*
 * Appends recorded values to a column's operation list in an arena and replays that list through a
 * decoder. A new-row step is written only when the row changes, so further values of a row simply
 * follow the first, and the cardinality seen so far is updated along the way. A numerical column
 * checks a forced type first, then records, then narrows the types that still fit. The caller owns
 * the arena and must read a column with the same one it was written to.
 */
#include "columnar/writer/column_writers.h"

#include <algorithm>
#include <limits>
#include <string>

#include "common/panic.h"

namespace sevrik::columnar {

// An I/O error passes through unchanged and an invalid argument becomes InvalidInput; the
// remaining kinds are reported as OutOfMemory.
IoError arena_error(const SevrikError& e) {
  if (const IoError* io = e.io_error()) return *io;
  if (e.kind() == SevrikError::Kind::InvalidArgument) return IoError(IoErrorKind::InvalidInput, std::string(e.text()));
  return IoError(IoErrorKind::OutOfMemory, e.to_string());
}

template <typename V>
IoResult<void> ColumnWriter::record(uint32_t row, const V& value, MemoryArena& arena) {
  // The lowest row that counts as new; 64 bits keep last_row + 1 from wrapping to 0. With last_row
  // = 4 this is 5: row 4 is a further value of the same row, row 5 follows without a gap, and row
  // 7 skips two rows.
  const uint64_t expected = has_last_row ? uint64_t{last_row} + 1 : 0;
  uint8_t buf[2 * kMaxEncodedOperationLen];
  size_t len = 0;
  if (row >= expected) len += encode_new_row(row, buf);
  len += encode_value(value, buf + len);
  // Both steps go out in one append, and the fields below change only once it succeeds, so after a
  // failure last_row and the cardinality are as before.
  if (auto r = operations.writer(arena).extend_from_slice({buf, len}); !r) return std::unexpected(arena_error(r.error()));
  if (row < expected) {
    seen_cardinality = Cardinality::Multivalued;
  } else {
    // A skipped row has no value, so the column is no longer Full. Empty rows after the last
    // recorded one go unnoticed here, since record is told only about rows with values.
    if (row > expected) seen_cardinality = max_cardinality(seen_cardinality, Cardinality::Optional);
    has_last_row = true;
    last_row = row;
  }
  return {};
}

template IoResult<void> ColumnWriter::record(uint32_t, const NumericalValue&, MemoryArena&);
template IoResult<void> ColumnWriter::record(uint32_t, const bool&, MemoryArena&);
template IoResult<void> ColumnWriter::record(uint32_t, const Ipv6Addr&, MemoryArena&);
template IoResult<void> ColumnWriter::record(uint32_t, const uint32_t&, MemoryArena&);

template <typename V>
ColumnOperationIter<V> ColumnWriter::operation_iterator(const MemoryArena& arena,
                                                        std::optional<std::span<const uint32_t>> row_mapping,
                                                        std::vector<uint8_t>& buffer) const {
  // The returned decoder reads straight from this buffer, which must outlive it and stay unchanged
  // while it is in use.
  buffer.clear();
  operations.read_to_end(arena, buffer);
  if (row_mapping) {
    // Pair every operation with the new row it belongs to, regroup stably by new row and
    // encode the result back into the buffer.
    std::vector<std::pair<uint32_t, ColumnOperation<V>>> ops;
    uint32_t current = 0;
    ColumnOperationIter<V> it{std::span<const uint8_t>(buffer)};
    while (auto op = it.next()) {
      if (const auto* r = op->as_new_row()) {
        if (r->row >= row_mapping->size()) panic("index out of bounds: a recorded row past the end of the row mapping");
        current = (*row_mapping)[r->row];
        ops.emplace_back(current, ColumnOperation<V>::new_row(current));
      } else {
        ops.emplace_back(current, *op);
      }
    }
    // Stability keeps a new-row step ahead of its values, which share its key. With mapping {2, 0,
    // 1} and values A in row 0 and B in row 1, the keys are 2, 2, 0, 0, and the result is new row
    // 0, B, new row 2, A.
    std::stable_sort(ops.begin(), ops.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The decoded operations hold copies of their values, so the buffer can be reused for the
    // output.
    buffer.clear();
    uint8_t enc[kMaxEncodedOperationLen];
    for (const auto& [row, op] : ops) {
      const size_t n = encode(op, enc);
      buffer.insert(buffer.end(), enc, enc + n);
    }
  }
  return ColumnOperationIter<V>(std::span<const uint8_t>(buffer));
}

template ColumnOperationIter<NumericalValue> ColumnWriter::operation_iterator(
    const MemoryArena&, std::optional<std::span<const uint32_t>>, std::vector<uint8_t>&) const;
template ColumnOperationIter<bool> ColumnWriter::operation_iterator(const MemoryArena&,
                                                                    std::optional<std::span<const uint32_t>>,
                                                                    std::vector<uint8_t>&) const;
template ColumnOperationIter<Ipv6Addr> ColumnWriter::operation_iterator(const MemoryArena&,
                                                                        std::optional<std::span<const uint32_t>>,
                                                                        std::vector<uint8_t>&) const;
template ColumnOperationIter<uint32_t> ColumnWriter::operation_iterator(const MemoryArena&,
                                                                        std::optional<std::span<const uint32_t>>,
                                                                        std::vector<uint8_t>&) const;

bool CompatibleNumericalTypes::is_type_accepted(NumericalType t) const {
  if (forced) return t == forced_type;
  switch (t) {
    case NumericalType::I64: return fits_i64;
    case NumericalType::U64: return fits_u64;
    case NumericalType::F64: return true;
  }
  return false;
}

// Flags only go from true to false, so the outcome does not depend on the order of the values.
// I64(-1) rules out U64, U64(2^64 - 1) rules out I64, and a column holding both ends up as F64.
void CompatibleNumericalTypes::accept_value(const NumericalValue& v) {
  if (forced) return;
  switch (v.value.index()) {
    case 0:
      if (std::get<0>(v.value) < 0) fits_u64 = false;
      break;
    case 1:
      // Strictly below 2^63 - 1, as the stored form has always decided it.
      if (!(std::get<1>(v.value) < static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))) fits_i64 = false;
      break;
    default:
      fits_i64 = false;
      fits_u64 = false;
  }
}

NumericalType CompatibleNumericalTypes::to_numerical_type() const {
  if (forced) return forced_type;
  if (fits_i64) return NumericalType::I64;
  if (fits_u64) return NumericalType::U64;
  return NumericalType::F64;
}

IoResult<void> NumericalColumnWriter::record_numerical_value(uint32_t row, const NumericalValue& value,
                                                             MemoryArena& arena) {
  if (compatible_numerical_types.forced && value.numerical_type() != compatible_numerical_types.forced_type) {
    return std::unexpected(IoError(IoErrorKind::InvalidInput,
                                   "Input type forbidden. This column has been forced to type " +
                                       std::string(numerical_type_name(compatible_numerical_types.forced_type)) +
                                       ", received " + value.debug()));
  }
  if (auto r = column_writer.record(row, value, arena); !r) return r;
  // Comes after the write, so a value that could not be stored does not narrow the types.
  compatible_numerical_types.accept_value(value);
  return {};
}

}  // namespace sevrik::columnar
