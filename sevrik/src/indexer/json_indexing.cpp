/*
 * Walks a JSON value and turns each supported leaf into a posting of its document. Objects and
 * arrays recurse through index_json_object and index_json_value, while a leaf builds its term in
 * the shared term buffer and hands it to the postings writer. The path writer must stand at a
 * leaf's own path when that leaf is reached, because start_leaf takes the path id from it. The
 * first error ends the walk.
 */
#include "indexer/json_indexing.h"

#include <string>

#include "common/bytes.h"
#include "common/log.h"
#include "common/monotonic_u64.h"

namespace sevrik {
namespace {

constexpr std::string_view kLogTarget = "sevrik::indexer::segment_writer";

void skip_unsupported(std::string_view text) {
  if (log::enabled(log::Level::Warn, kLogTarget)) {
    log::write(log::Level::Warn, kLogTarget, std::string("JSON leaf skipped: ") + std::string(text));
  }
}

// Cuts the term buffer to its header and appends the current path's id and `typ`; returns
// the id.
uint32_t start_leaf(JsonIndexing& j, Type typ) {
  const uint32_t id = j.ctx.path_to_unordered_id.get_or_allocate_unordered_id(j.path_writer.as_str());
  uint8_t bytes[5];
  store_be(bytes, id, 4);
  bytes[4] = type_code(typ);
  // Cutting to zero drops the previous leaf's id, type and value but keeps the field header, so
  // one buffer serves the whole walk.
  j.term_buffer.truncate_value_bytes(0);
  j.term_buffer.append_bytes(bytes);
  return id;
}

Result<void> index_fast_value(JsonIndexing& j, Type typ, uint64_t value) {
  start_leaf(j, typ);
  uint8_t bytes[8];
  store_be(bytes, value, 8);
  j.term_buffer.append_bytes(bytes);
  return j.postings_writer.subscribe(j.doc, 0, j.term_buffer.serialized(), j.ctx);
}

}  // namespace

Result<void> index_json_object(const ObjectMap& entries, JsonIndexing& indexing) {
  for (const auto& [key, value] : entries.entries()) {
    indexing.path_writer.push(key);
    auto indexed = index_json_value(value, indexing);
    // Popped before the error check, so the path writer is back at the parent's path even when the
    // value failed.
    indexing.path_writer.pop();
    if (!indexed) return indexed;
  }
  return {};
}

Result<void> index_json_value(const OwnedValue& value, JsonIndexing& j) {
  switch (value.kind()) {
    case OwnedValue::Kind::Null:
      return {};
    case OwnedValue::Kind::Object:
      return index_json_object(*value.as_object(), j);
    case OwnedValue::Kind::Array:
      for (const OwnedValue& item : *value.as_array()) {
        if (auto r = index_json_value(item, j); !r) return r;
      }
      return {};
    case OwnedValue::Kind::Str: {
      const uint32_t id = start_leaf(j, Type::Str);
      BoxTokenStream stream = j.analyzer.token_stream(*value.as_str());
      // The path id also picks the position counter, so a second string at the same path continues
      // after the first instead of starting at zero.
      return j.postings_writer.index_text(j.doc, *stream, j.term_buffer, j.ctx,
                                          j.positions_per_path.get_position_from_id(id));
    }
    case OwnedValue::Kind::U64:
      return index_fast_value(j, Type::U64, *value.as_u64());
    case OwnedValue::Kind::I64:
      return index_fast_value(j, Type::I64, i64_to_u64(*value.as_i64()));
    case OwnedValue::Kind::F64:
      return index_fast_value(j, Type::F64, f64_to_u64(*value.as_f64()));
    case OwnedValue::Kind::Bool:
      return index_fast_value(j, Type::Bool, *value.as_bool() ? 1 : 0);
    case OwnedValue::Kind::Date:
      // The cut to whole seconds has to match convert_to_fast_value_and_get_term, or date terms
      // built there would miss these.
      return index_fast_value(
          j, Type::Date, i64_to_u64(value.as_date()->truncate(DateTimePrecision::Seconds).into_timestamp_nanos()));
    case OwnedValue::Kind::Facet:
      skip_unsupported(kJsonFacetNotImplemented);
      return {};
    case OwnedValue::Kind::Bytes:
      skip_unsupported(kJsonBytesNotImplemented);
      return {};
    case OwnedValue::Kind::IpAddr:
      skip_unsupported(kJsonIpAddrNotImplemented);
      return {};
    case OwnedValue::Kind::PreTokStr:
      skip_unsupported(kJsonPreTokenizedNotImplemented);
      return {};
  }
  return {};
}

}  // namespace sevrik
