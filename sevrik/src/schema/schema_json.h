// The JSON form of a schema: an array of field entries in ordinal order, each
//   {"name": "title", "type": "text", "options": {...}}
// with the options keys in a fixed order and some keys left out at their default:
//
//   text         indexing (only when present), stored, fast, coerce (only when true)
//   indexing     record ("basic" | "freq" | "position"), fieldnorms, tokenizer
//   fast (text)  true | false | {"with_tokenizer": "<name>"}
//   u64/i64/f64/bool  indexed, fieldnorms, fast, stored, coerce (only when true)
//   date         indexed, fieldnorms, fast, stored, precision
//   facet        stored
//   bytes        indexed, fieldnorms, fast, stored
//   json_object  stored, indexing (null when absent), fast, expand_dots_enabled
//   ip_addr      fast, stored, indexed, fieldnorms
//
// Example (the title field of the documentation search, pretty-printed):
//   {"name": "title", "type": "text",
//    "options": {"indexing": {"record": "position", "fieldnorms": true, "tokenizer": "default"},
//                "stored": true, "fast": false}}
//
// Reading is lenient in the way of every engine JSON record (see common/json_reader.h):
// any key order, unknown keys skipped, repeated keys refused, records also accepted as
// arrays of their values. Defaults when absent: text options all off; indexing record
// "basic", fieldnorms true, tokenizer "default"; numeric and bytes "fieldnorms" = "indexed"
// (also when null); numeric "fast" false; date "fast" false, "precision" "seconds";
// json_object "expand_dots_enabled" false. A schema naming one field twice is refused.
//
// Thread safety: pure functions.
#pragma once

#include <nlohmann/json.hpp>

#include "common/json_reader.h"
#include "schema/schema.h"

namespace sevrik {

nlohmann::ordered_json schema_to_json(const Schema& schema);
nlohmann::ordered_json field_entry_to_json(const FieldEntry& entry);

// Reads a schema array; entries are added in array order, so ordinals are kept.
JsonResult<Schema> schema_from_json(const JsonValue& value);
JsonResult<FieldEntry> field_entry_from_json(const JsonValue& value);

// DateTimePrecision as a JSON word ("seconds", ...), read as a word or single-key object.
JsonResult<DateTimePrecision> date_time_precision_from_json(const JsonValue& value);

}  // namespace sevrik
