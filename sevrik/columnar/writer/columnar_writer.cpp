/*
 * Takes values by row and column name and keeps them in memory, with separate hash maps for the
 * families of column types. Recording goes through mutate_or_create_column, which takes a column's
 * record from its map, lets a lambda append to the shared arena, and stores the changed record
 * back. Strings and bytes first become ids through a dictionary in dictionaries_, and the id is
 * what the column records. sort_order decodes a numerical or date-time column again and lists its
 * rows in value order. Rows of a column must arrive in non-decreasing order.
 */
#include "columnar/writer/columnar_writer.h"

#include <algorithm>
#include <cstring>

#include "columnar/column_values/monotonic_mapping.h"

namespace sevrik::columnar {

namespace {

std::span<const uint8_t> as_bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

IoError refused(std::string text) { return IoError(IoErrorKind::InvalidInput, std::move(text)); }

// A 0 byte would end the name inside the column's key in the file.
IoResult<void> check_name(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::unexpected(refused("key may not contain the 0 byte"));
  return {};
}

// Looks the column up (creating it from `V{}` when new) and stores update(record).
template <typename V, typename F>
IoResult<void> mutate_or_create_column(ArenaHashMap& map, std::string_view name, F&& update) {
  if (auto r = check_name(name); !r) return r;
  // The map's callback can report only a SevrikError, so the update's own IoError is kept here and
  // reaches the caller with its kind intact.
  std::optional<IoError> failure;
  auto stored = map.mutate_or_create<V>(as_bytes(name), [&](std::optional<V> current) -> Result<V> {
    // The update works on a copy, and a failed one returns no record for the map to store.
    V record = current.value_or(V{});
    if (auto r = update(record, !current.has_value()); !r) {
      failure = r.error();
      return fail(SevrikError::invalid_argument(r.error().message()));
    }
    return record;
  });
  // Tested first, so that the update's error is not replaced by the invalid argument made up for
  // the map.
  if (failure) return std::unexpected(*failure);
  if (!stored) return std::unexpected(arena_error(stored.error()));
  return {};
}

}  // namespace

IoResult<void> ColumnarWriter::record_column_type(std::string_view column_name, ColumnType column_type,
                                                  bool sort_values_within_row) {
  // Refused before a map is touched, so no column is created.
  if (sort_values_within_row && column_type != ColumnType::Bytes && column_type != ColumnType::Str) {
    return std::unexpected(refused("sort_values_within_row is only allowed for Bytes and Str columns"));
  }
  // Declaring one of these types creates an empty column for a new name and stores an existing
  // record back unchanged.
  auto keep = [](auto&, bool) -> IoResult<void> { return {}; };
  switch (column_type) {
    case ColumnType::Str:
    case ColumnType::Bytes: {
      ArenaHashMap& map = column_type == ColumnType::Str ? text_columns_ : bytes_columns_;
      return mutate_or_create_column<StrOrBytesColumnWriter>(
          map, column_name, [&](StrOrBytesColumnWriter& w, bool is_new) -> IoResult<void> {
            if (is_new) {
              // The size before the append is the index of the dictionary added next. Text and
              // bytes columns draw their indexes from the same list.
              w.dictionary_index = static_cast<uint32_t>(dictionaries_.size());
              dictionaries_.emplace_back();
            }
            // Also applies to an existing column, so the latest declaration decides.
            w.sort_values_within_row = sort_values_within_row;
            return {};
          });
    }
    case ColumnType::Bool: return mutate_or_create_column<ColumnWriter>(bool_columns_, column_name, keep);
    case ColumnType::IpAddr: return mutate_or_create_column<ColumnWriter>(ip_columns_, column_name, keep);
    case ColumnType::DateTime: return mutate_or_create_column<ColumnWriter>(datetime_columns_, column_name, keep);
    case ColumnType::I64:
    case ColumnType::U64:
    case ColumnType::F64: {
      // The cast needs the codes of I64, U64 and F64 to equal the NumericalType values;
      // renumbering either enum would force the wrong type.
      const auto numerical_type = static_cast<NumericalType>(to_code(column_type));
      return mutate_or_create_column<NumericalColumnWriter>(
          numerical_columns_, column_name, [&](NumericalColumnWriter& w, bool) -> IoResult<void> {
            // Values recorded before the declaration count: after I64(-1), declaring U64 is
            // refused, while I64 and F64 are accepted. Once a type is forced, only the same one
            // can be declared again.
            if (!w.compatible_numerical_types.is_type_accepted(numerical_type)) {
              return std::unexpected(
                  refused("assertion failed: self.compatible_numerical_types.is_type_accepted(numerical_type)"));
            }
            // Values already in the list keep the type they were encoded with: an earlier I64(5)
            // stays I64 after U64 is forced, so readers have to convert.
            w.compatible_numerical_types.forced = true;
            w.compatible_numerical_types.forced_type = numerical_type;
            return {};
          });
    }
  }
  return {};
}

IoResult<void> ColumnarWriter::record_number(uint32_t row, std::string_view column_name, NumericalValue value) {
  return mutate_or_create_column<NumericalColumnWriter>(
      numerical_columns_, column_name,
      [&](NumericalColumnWriter& w, bool) { return w.record_numerical_value(row, value, shared_arena_); });
}

IoResult<void> ColumnarWriter::record_datetime(uint32_t row, std::string_view column_name, DateTime value) {
  // Stored as an I64 NumericalValue, which lets sort_order decode date-times and numbers alike.
  // The list holds no other type, so a plain ColumnWriter without type tracking is enough.
  const NumericalValue nanos = NumericalValue::i64(value.into_timestamp_nanos());
  return mutate_or_create_column<ColumnWriter>(
      datetime_columns_, column_name, [&](ColumnWriter& w, bool) { return w.record(row, nanos, shared_arena_); });
}

IoResult<void> ColumnarWriter::record_bool(uint32_t row, std::string_view column_name, bool value) {
  return mutate_or_create_column<ColumnWriter>(
      bool_columns_, column_name, [&](ColumnWriter& w, bool) { return w.record(row, value, shared_arena_); });
}

IoResult<void> ColumnarWriter::record_ip_addr(uint32_t row, std::string_view column_name, const Ipv6Addr& value) {
  return mutate_or_create_column<ColumnWriter>(
      ip_columns_, column_name, [&](ColumnWriter& w, bool) { return w.record(row, value, shared_arena_); });
}

IoResult<void> ColumnarWriter::record_str(uint32_t row, std::string_view column_name, std::string_view value) {
  // Text and bytes live in different maps, so the same name used for both makes two separate
  // columns.
  return record_str_or_bytes(text_columns_, row, column_name, as_bytes(value));
}

IoResult<void> ColumnarWriter::record_bytes(uint32_t row, std::string_view column_name, Bytes value) {
  return record_str_or_bytes(bytes_columns_, row, column_name, value);
}

IoResult<void> ColumnarWriter::record_str_or_bytes(ArenaHashMap& map, uint32_t row, std::string_view column_name,
                                                   Bytes value) {
  return mutate_or_create_column<StrOrBytesColumnWriter>(
      map, column_name, [&](StrOrBytesColumnWriter& w, bool is_new) -> IoResult<void> {
        if (is_new) {
          w.dictionary_index = static_cast<uint32_t>(dictionaries_.size());
          dictionaries_.emplace_back();
        }
        // The id must exist before the row is recorded, since the operation list holds the id and
        // not the value's bytes.
        auto id = dictionaries_[w.dictionary_index].get_or_allocate_id(value, shared_arena_);
        IoResult<void> recorded = id ? w.column_writer.record(row, *id, shared_arena_)
                                     : IoResult<void>(std::unexpected(id.error()));
        // The new dictionary is still the last element, so pop_back removes exactly that one and
        // the next new column takes over its index. An existing column keeps its dictionary.
        if (!recorded && is_new) dictionaries_.pop_back();  // the column is not created either
        return recorded;
      });
}

uint64_t ColumnarWriter::mem_usage() const {
  uint64_t total = shared_arena_.mem_usage();
  for (const ArenaHashMap* map : {&numerical_columns_, &datetime_columns_, &bool_columns_, &ip_columns_,
                                  &bytes_columns_, &text_columns_}) {
    // A map is counted together with its own arena, apart from the shared arena that holds the
    // operation lists.
    total += map->arena().mem_usage() + map->mem_usage();
  }
  for (const DictionaryBuilder& d : dictionaries_) total += d.mem_usage();
  return total;
}

// Entry i of the result is the row that comes i-th in sorted order. That is the opposite direction
// to operation_iterator's row_mapping, which gives the new row of an old one, so the result has to
// be inverted before it is used there. A name with neither a numerical nor a date-time column
// gives an empty list, even when num_rows is above 0.
std::vector<uint32_t> ColumnarWriter::sort_order(std::string_view column_name, uint32_t num_rows,
                                                 bool descending) const {
  const ColumnWriter* column = nullptr;
  NumericalType type = NumericalType::I64;
  // Declared outside the branches because column points into whichever of the two is filled.
  std::optional<NumericalColumnWriter> numerical;
  std::optional<ColumnWriter> datetime;
  // The numerical column wins when a date-time column has the same name.
  if ((numerical = numerical_columns_.get<NumericalColumnWriter>(as_bytes(column_name)))) {
    column = &numerical->column_writer;
    type = numerical->compatible_numerical_types.to_numerical_type();
  } else if ((datetime = datetime_columns_.get<ColumnWriter>(as_bytes(column_name)))) {
    column = &*datetime;
  } else {
    return {};
  }
  // Each row's key is the order-preserving u64 image of its first value in the column's
  // own type, so large integers and nanosecond date-times keep their order; rows without a
  // value take the image of zero.
  auto key_of = [type](const NumericalValue& v) -> uint64_t {
    // Values come back in the type they were given in, so one column can mix signed and unsigned
    // integers. An I64 column holds only unsigned values below 2^63 - 1 and a U64 column no
    // negative ones, so the integer casts keep the number.
    switch (type) {
      case NumericalType::I64:
        return v.value.index() == 1 ? i64_to_u64(static_cast<int64_t>(std::get<1>(v.value)))
               : v.value.index() == 0 ? i64_to_u64(std::get<0>(v.value))
                                      : f64_to_u64(std::get<2>(v.value));
      case NumericalType::U64:
        return v.value.index() == 0 ? static_cast<uint64_t>(std::get<0>(v.value))
               : v.value.index() == 1 ? std::get<1>(v.value)
                                      : f64_to_u64(std::get<2>(v.value));
      case NumericalType::F64:
        return f64_to_u64(v.value.index() == 0   ? static_cast<double>(std::get<0>(v.value))
                          : v.value.index() == 1 ? static_cast<double>(std::get<1>(v.value))
                                                 : std::get<2>(v.value));
    }
    return 0;
  };
  // For I64 and F64 this key lies between those of negative and positive numbers, so in ascending
  // order rows without a value come after the negative ones.
  const uint64_t zero = key_of(type == NumericalType::F64 ? NumericalValue::f64(0.0)
                               : type == NumericalType::U64 ? NumericalValue::u64(0)
                                                            : NumericalValue::i64(0));
  std::vector<std::pair<uint64_t, uint32_t>> keyed;
  std::vector<uint8_t> buffer;
  auto ops = column->operation_iterator<NumericalValue>(shared_arena_, std::nullopt, buffer);
  // Set by a new-row step and cleared by the first value after it, so further values of the same
  // row are skipped.
  std::optional<uint32_t> current;
  uint32_t fill = 0;
  while (auto op = ops.next()) {
    if (const auto* r = op->as_new_row()) {
      current = r->row;
    } else if (current) {
      // Gives the skipped rows their entries first, so that entry x belongs to row x. With values
      // in rows 1 and 3 and num_rows = 5, rows 0 and 2 are filled here and row 4 after the loop.
      for (uint32_t x = fill; x < *current; ++x) keyed.emplace_back(zero, x);
      keyed.emplace_back(key_of(op->as_value()->value), *current);
      fill = *current + 1;
      current.reset();
    }
  }
  // With one entry per row from 0 on, the size is the first row not yet covered.
  for (auto x = static_cast<uint32_t>(keyed.size()); x < num_rows; ++x) keyed.emplace_back(zero, x);
  if (descending) {
    // Comparing with > instead of reversing an ascending result keeps equal keys in row order:
    // keys 5, 7, 5 give rows 1, 0, 2 here and 0, 2, 1 ascending.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  } else {
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  std::vector<uint32_t> order;
  order.reserve(keyed.size());
  for (const auto& [key, row] : keyed) order.push_back(row);
  return order;
}

}  // namespace sevrik::columnar
