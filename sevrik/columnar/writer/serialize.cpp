// ColumnarWriter::serialize: turns the recorded operations of every column into the
// columnar file (layout in columnar_serializer.h).
//
// Columns are written in the order of (name bytes, type code), which is the byte order of
// their keys because no name holds a 0 byte. A column's cardinality is what recording saw,
// raised to Optional when its last row is before the last row of the file. Per body:
//   numbers, date-times, bools  column index | u64 values | u32 index length
//   IpAddr                      column index | u128 values | u32 index length
//   Str, Bytes                  dictionary | column index | u64 ordinals | u32 index length
//                               | u32 dictionary length
// u64 values are offered the codecs Bitpacked and BlockwiseLinear.
#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <tuple>

#include "columnar/column_index/serialize.h"
#include "columnar/column_values/u128_based/u128_based.h"
#include "columnar/column_values/u64_based/u64_based.h"
#include "columnar/columnar_serializer.h"
#include "columnar/writer/columnar_writer.h"
#include "common/bytes.h"
#include "common/counting_writer.h"
#include "common/panic.h"
#include "fst/bound.h"

namespace sevrik::columnar {

namespace {

constexpr std::array<CodecType, 2> kCodecs = {CodecType::Bitpacked, CodecType::BlockwiseLinear};

// Gaps before the last recorded row must already be reflected in seen_cardinality; only the
// missing tail is detected here. With last_row 2 and 5 rows, 3 is below 5, so Full becomes
// Optional, while Multivalued stays as it is. A column without values expects 0 rows and becomes
// Optional unless the file has no rows either.
Cardinality final_cardinality(const ColumnWriter& w, uint32_t num_rows) {
  // Widened to 64 bits so that adding 1 to the largest row id cannot wrap to 0.
  const uint64_t expected = w.has_last_row ? uint64_t{w.last_row} + 1 : 0;
  return expected < num_rows ? max_cardinality(w.seen_cardinality, Cardinality::Optional) : w.seen_cardinality;
}

IoError row_past_end(uint32_t row, uint32_t num_rows) {
  return IoError(IoErrorKind::InvalidInput, "columnar writer: row " + std::to_string(row) + " is not below the " +
                                                std::to_string(num_rows) + " rows of the file");
}

// Walks the operations once: gathers the index (rows or start offsets in `scratch`) and
// appends each value through `push`.
template <typename V, typename Push>
IoResult<void> gather(ColumnOperationIter<V> ops, Cardinality cardinality, uint32_t num_rows, ScratchBuffers& scratch,
                      Push push) {
  // The buffers still hold the previous column's index. The offsets restart with a single 0, the
  // start of row 0.
  scratch.rows.clear();
  scratch.start_offsets.assign(1, 0);
  uint32_t num_values = 0;
  while (auto op = ops.next()) {
    if (const auto* r = op->as_new_row()) {
      // The row is already renumbered when a row mapping is given. Checking it first also bounds
      // the resize below, so the offsets never outgrow num_rows entries inside the loop.
      if (r->row >= num_rows) return std::unexpected(row_past_end(r->row, num_rows));
      if (cardinality == Cardinality::Optional) scratch.rows.push_back(r->row);
      // Fills the start of this row, and of any skipped rows before it, with the number of values
      // seen so far. Rows must arrive in ascending order, since a smaller row would shrink the
      // vector and drop offsets.
      if (cardinality == Cardinality::Multivalued) scratch.start_offsets.resize(size_t{r->row} + 1, num_values);
    } else {
      ++num_values;
      push(op->as_value()->value);
    }
  }
  // Closes the last row and gives trailing empty rows equal start and end offsets. With 4 rows,
  // two values in row 0 and one in row 2, the offsets grow from [0] to [0, 2, 2] and end as [0, 2,
  // 2, 3, 3].
  if (cardinality == Cardinality::Multivalued) scratch.start_offsets.resize(size_t{num_rows} + 1, num_values);
  return {};
}

// Writes the column index of the gathered rows; returns its byte count.
IoResult<uint32_t> write_index(Cardinality cardinality, uint32_t num_rows, const ScratchBuffers& scratch,
                               Write& sink) {
  // Both iterables are views over scratch and the index only points at them, so they must outlive
  // the call that serializes it. A Full index needs neither, as every row has exactly one value.
  const SpanIterable<uint32_t> rows{std::span<const uint32_t>(scratch.rows)};
  const SpanIterable<uint32_t> offsets{std::span<const uint32_t>(scratch.start_offsets)};
  SerializableColumnIndex index;
  switch (cardinality) {
    case Cardinality::Full: index.index = SerializableColumnIndex::Full{}; break;
    case Cardinality::Optional: index.index = SerializableColumnIndex::Optional{&rows, num_rows}; break;
    case Cardinality::Multivalued: index.index = SerializableColumnIndex::Multivalued{&offsets}; break;
  }
  return serialize_column_index(index, sink);
}

IoResult<void> write_u32(uint32_t v, Write& sink) {
  uint8_t buf[4];
  store_le(buf, v, 4);
  return sink.write_all(std::span<const uint8_t>(buf, 4));
}

// Index, u64 values and the index length.
IoResult<void> write_u64_body(Cardinality cardinality, uint32_t num_rows, ScratchBuffers& scratch, Write& sink) {
  // The length is known only once the index has been written, which is why it trails the values
  // instead of preceding them.
  auto index_len = write_index(cardinality, num_rows, scratch, sink);
  if (!index_len) return std::unexpected(index_len.error());
  const SpanIterable<uint64_t> values{std::span<const uint64_t>(scratch.u64_values)};
  if (auto r = serialize_u64_based_column_values<uint64_t>(values, kCodecs, sink); !r) return r;
  return write_u32(*index_len, sink);
}

// The u64 image of a recorded number in the column's resolved type.
uint64_t numerical_image(const NumericalValue& v, NumericalType type) {
  // The variant index is the type as recorded: 0 for i64, 1 for u64, 2 for f64. The column's type
  // was settled over all its values, so the casts of the two integer types keep the value: an I64
  // column has no u64 beyond the i64 range, and a U64 column has no negative i64.
  switch (type) {
    case NumericalType::I64:
      if (v.value.index() == 0) return to_u64(std::get<0>(v.value));
      if (v.value.index() == 1) return to_u64(static_cast<int64_t>(std::get<1>(v.value)));
      break;
    case NumericalType::U64:
      if (v.value.index() == 0) return static_cast<uint64_t>(std::get<0>(v.value));
      if (v.value.index() == 1) return std::get<1>(v.value);
      break;
    case NumericalType::F64:
      switch (v.value.index()) {
        // Integers beyond 2^53 in magnitude may be rounded here, the price of sharing a column
        // with floating-point values.
        case 0: return to_u64(static_cast<double>(std::get<0>(v.value)));
        case 1: return to_u64(static_cast<double>(std::get<1>(v.value)));
        default: return to_u64(std::get<2>(v.value));
      }
  }
  // Reached only when an f64 value sits in a column resolved to an integer type, which the type
  // resolution rules out.
  panic("internal error: entered unreachable code");
}

}  // namespace

// Writes an I64, U64, F64 or DateTime body (DateTime as I64).
IoResult<void> serialize_numerical_column(Cardinality cardinality, uint32_t num_rows, NumericalType type,
                                          ColumnOperationIter<NumericalValue> ops, ScratchBuffers& scratch,
                                          Write& sink) {
  scratch.u64_values.clear();
  auto gathered = gather(ops, cardinality, num_rows, scratch,
                         [&](const NumericalValue& v) { scratch.u64_values.push_back(numerical_image(v, type)); });
  if (!gathered) return gathered;
  return write_u64_body(cardinality, num_rows, scratch, sink);
}

IoResult<void> ColumnarWriter::serialize(uint32_t num_rows, std::optional<std::span<const uint32_t>> row_mapping,
                                         Write& output) {
  // A column waiting to be written. The name borrows the map's key bytes and the record is an
  // address in that same map's arena, so the maps must not change while entries are in use.
  struct Entry {
    std::span<const uint8_t> name;
    ColumnType type;
    const ArenaHashMap* map;
    ArenaAddr record;
  };
  std::vector<Entry> entries;
  // Without a fixed type, the column's type is resolved from its own record; the I64 default is
  // then always overwritten. The cast relies on numerical types having the same codes as their
  // column types, and the numerical case below casts back the same way.
  auto gather_map = [&](const ArenaHashMap& map, std::optional<ColumnType> type) {
    auto it = map.iter();
    while (auto e = it.next()) {
      ColumnType t = type.value_or(ColumnType::I64);
      if (!type) {
        const auto w = map.arena().read<NumericalColumnWriter>(e->value_addr);
        t = static_cast<ColumnType>(w.compatible_numerical_types.to_numerical_type());
      }
      entries.push_back({e->key, t, &map, e->value_addr});
    }
  };
  gather_map(numerical_columns_, std::nullopt);
  gather_map(bytes_columns_, ColumnType::Bytes);
  gather_map(text_columns_, ColumnType::Str);
  gather_map(bool_columns_, ColumnType::Bool);
  gather_map(ip_columns_, ColumnType::IpAddr);
  gather_map(datetime_columns_, ColumnType::DateTime);
  // Map iteration does not give the file's key order. No two entries compare equal: names are
  // unique within a map, and no two maps yield the same type.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    const int c = fst::compare_keys(a.name, b.name);
    return c != 0 ? c < 0 : to_code(a.type) < to_code(b.type);
  });

  ColumnarSerializer serializer(output);
  // Shared by the operation iterators of successive columns, so only one of them may be in use at
  // a time.
  std::vector<uint8_t> op_buffer;
  for (const Entry& e : entries) {
    ColumnSerializer sink = serializer.begin_column(e.name, e.type);
    IoResult<void> written;
    switch (e.type) {
      case ColumnType::I64:
      case ColumnType::U64:
      case ColumnType::F64: {
        // The record comes from the map's own arena, but its operations live in the shared arena,
        // hence the two different arenas in these lines.
        const auto w = e.map->arena().read<NumericalColumnWriter>(e.record);
        written = serialize_numerical_column(final_cardinality(w.column_writer, num_rows), num_rows,
                                             static_cast<NumericalType>(to_code(e.type)),
                                             w.column_writer.operation_iterator<NumericalValue>(shared_arena_,
                                                                                                row_mapping, op_buffer),
                                             scratch_, sink);
        break;
      }
      case ColumnType::DateTime: {
        const auto w = e.map->arena().read<ColumnWriter>(e.record);
        written = serialize_numerical_column(
            final_cardinality(w, num_rows), num_rows, NumericalType::I64,
            w.operation_iterator<NumericalValue>(shared_arena_, row_mapping, op_buffer), scratch_, sink);
        break;
      }
      case ColumnType::Bool: {
        const auto w = e.map->arena().read<ColumnWriter>(e.record);
        const Cardinality cardinality = final_cardinality(w, num_rows);
        // The push callback only appends, so each case must empty its value buffer first;
        // otherwise the previous column's values would be written again.
        scratch_.u64_values.clear();
        written = gather(w.operation_iterator<bool>(shared_arena_, row_mapping, op_buffer), cardinality, num_rows,
                         scratch_, [&](bool v) { scratch_.u64_values.push_back(v ? 1 : 0); });
        if (written) written = write_u64_body(cardinality, num_rows, scratch_, sink);
        break;
      }
      case ColumnType::IpAddr: {
        const auto w = e.map->arena().read<ColumnWriter>(e.record);
        const Cardinality cardinality = final_cardinality(w, num_rows);
        scratch_.ip_values.clear();
        written = gather(w.operation_iterator<Ipv6Addr>(shared_arena_, row_mapping, op_buffer), cardinality,
                         num_rows, scratch_, [&](const Ipv6Addr& v) { scratch_.ip_values.push_back(v); });
        // A break leaves only the switch. The error stays in `written` and is returned after it,
        // before the column is finalized.
        if (!written) break;
        // Addresses go through the 128-bit codec, so the steps of write_u64_body are repeated
        // here: index, values, then index length.
        auto index_len = write_index(cardinality, num_rows, scratch_, sink);
        if (!index_len) {
          written = std::unexpected(index_len.error());
          break;
        }
        const SpanIterable<Ipv6Addr> values{std::span<const Ipv6Addr>(scratch_.ip_values)};
        written = serialize_column_values_u128<Ipv6Addr>(values, sink);
        if (written) written = write_u32(*index_len, sink);
        break;
      }
      case ColumnType::Str:
      case ColumnType::Bytes: {
        const auto w = e.map->arena().read<StrOrBytesColumnWriter>(e.record);
        const Cardinality cardinality = final_cardinality(w.column_writer, num_rows);
        CountingWriter dict_sink(sink);
        // The dictionary has to be written before the values are gathered, because the term ids
        // can be translated only with the table it returns.
        auto id_to_ordinal = dictionaries_[w.dictionary_index].serialize(shared_arena_, dict_sink);
        if (!id_to_ordinal) {
          written = std::unexpected(id_to_ordinal.error());
          break;
        }
        // Only the dictionary passes through the counting writer; the index and values go straight
        // to the column's sink, so the count covers the dictionary alone.
        const auto dict_len = static_cast<uint32_t>(dict_sink.written_bytes());
        scratch_.u64_values.clear();
        written = gather(w.column_writer.operation_iterator<uint32_t>(shared_arena_, row_mapping, op_buffer),
                         cardinality, num_rows, scratch_,
                         [&](uint32_t term_id) { scratch_.u64_values.push_back((*id_to_ordinal)[term_id]); });
        if (!written) break;
        // Ordinals follow byte order, so sorting them sorts the values themselves, and duplicates
        // are kept. A row holding ordinals [1, 0] becomes [0, 1]. Offsets stay valid because
        // values move only within their row. With other cardinalities a row has at most one value,
        // so there is nothing to sort.
        if (cardinality == Cardinality::Multivalued && w.sort_values_within_row) {
          for (size_t r = 0; r + 1 < scratch_.start_offsets.size(); ++r) {
            std::sort(scratch_.u64_values.begin() + scratch_.start_offsets[r],
                      scratch_.u64_values.begin() + scratch_.start_offsets[r + 1]);
          }
        }
        written = write_u64_body(cardinality, num_rows, scratch_, sink);
        if (written) written = write_u32(dict_len, sink);
        break;
      }
    }
    // The first failing column ends the whole write, so serializer.finalize runs only after every
    // column has been completed.
    if (!written) return written;
    if (auto r = sink.finalize(); !r) return r;
  }
  return serializer.finalize(num_rows);
}

}  // namespace sevrik::columnar
