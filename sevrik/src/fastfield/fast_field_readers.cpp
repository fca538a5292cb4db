/*
 * Turns a user-facing field name into a stored column name by way of the schema, then looks that
 * name up in the columnar file. The typed lookups go through `resolve_field` first and pass on its
 * three outcomes: an error, no column, or a name. One name can have several columns of different
 * types, so each lookup then picks among the handles by type. I/O errors from the file are wrapped
 * as engine errors there, while `open` and `dynamic_column_handles` return them unwrapped.
 */
#include "fastfield/fast_field_readers.h"

#include <algorithm>

#include "common/debug_format.h"
#include "schema/json_path_writer.h"

namespace sevrik {

IoResult<FastFieldReaders> FastFieldReaders::open(const FileSlice& fast_file, Schema schema) {
  auto reader = columnar::ColumnarReader::open_inner(fast_file);
  if (!reader) return std::unexpected(reader.error());
  return FastFieldReaders(std::make_shared<const columnar::ColumnarReader>(std::move(*reader)), std::move(schema));
}

Result<std::optional<std::string>> FastFieldReaders::resolve_field(std::string_view name) const {
  const auto found = schema_.find_field(name);
  if (!found) return std::optional<std::string>();
  const auto& [field, path] = *found;
  const FieldEntry& entry = schema_.get_field_entry(field);
  const JsonObjectOptions* json = entry.field_type().json_object_options();
  // True when the path does not fit the field kind. For a non-JSON "price", the name "price" gives
  // false == true and goes on, while "price.x" gives false == false and yields no column. This
  // runs before the fast check, so a misfitting path gives no error even on a field that is not
  // fast.
  if ((json != nullptr) == path.empty()) return std::optional<std::string>();
  if (!entry.is_fast()) {
    return fail(SevrikError::invalid_argument("Field " + debug_quote(name) + " is not configured as fast field"));
  }
  if (json) return std::optional<std::string>(encode_column_name(entry.name(), path, json->expand_dots_enabled));
  return std::optional<std::string>(entry.name());
}

// Takes a column name that is already encoded and skips the schema, so neither the path nor the
// fast setting is checked.
IoResult<std::vector<columnar::DynamicColumnHandle>> FastFieldReaders::dynamic_column_handles(
    std::string_view column_name) const {
  return reader_->read_columns(column_name);
}

Result<std::optional<columnar::DynamicColumnHandle>> FastFieldReaders::dynamic_column_handle(
    std::string_view name, columnar::ColumnType type) const {
  auto column_name = resolve_field(name);
  if (!column_name) return std::unexpected(column_name.error());
  if (!*column_name) return std::optional<columnar::DynamicColumnHandle>();
  auto handles = reader_->read_columns(**column_name);
  if (!handles) return std::unexpected(SevrikError(handles.error()));
  for (auto& handle : *handles) {
    if (handle.column_type() == type) return std::optional<columnar::DynamicColumnHandle>(std::move(handle));
  }
  return std::optional<columnar::DynamicColumnHandle>();
}

Result<std::optional<std::pair<columnar::Column<uint64_t>, columnar::ColumnType>>>
FastFieldReaders::u64_lenient_for_type(std::optional<std::span<const columnar::ColumnType>> accepted,
                                       std::string_view name) const {
  using Out = std::optional<std::pair<columnar::Column<uint64_t>, columnar::ColumnType>>;
  auto column_name = resolve_field(name);
  if (!column_name) return std::unexpected(column_name.error());
  if (!*column_name) return Out();
  auto handles = reader_->read_columns(**column_name);
  if (!handles) return std::unexpected(SevrikError(handles.error()));
  for (const auto& handle : *handles) {
    // A list that is present but empty rejects every handle, unlike an absent list, which accepts
    // all. The order of `accepted` has no effect; the order of the handles decides.
    if (accepted && std::find(accepted->begin(), accepted->end(), handle.column_type()) == accepted->end()) continue;
    auto column = handle.open_u64_lenient();
    if (!column) return std::unexpected(SevrikError(column.error()));
    // An accepted type may still have no u64 form; the search then moves on to the next handle
    // instead of failing.
    if (!*column) continue;
    return Out(std::pair{std::move(**column), handle.column_type()});
  }
  return Out();
}

}  // namespace sevrik
