// Indexing the JSON values of a json_object field: every leaf becomes a term of the field,
// keyed by the leaf's path, so that a query can ask for a value at a path inside the field.
//
// While the segment is built, a leaf's term carries the 4-byte id of its path in the
// context's PathToUnorderedId instead of the path itself:
//
//   [field u32 BE]['j'][path id u32 BE][leaf type code][leaf value]
//
//   leaf                 type  value
//   string               s     each token of the field's analyzer (through index_text)
//   u64 / i64 / f64      u i f 8 bytes big-endian, order-preserving (schema/term.h)
//   bool                 o     0 or 1 as 8 bytes
//   date                 d     nanoseconds cut to whole seconds, as i64
//   object               -     its entries, each under its key pushed on the path
//   array                -     each element at the array's own path
//   null                 -     nothing
//
// String tokens get positions that continue per path across all strings of the field in
// the document (IndexingPositionsPerPath), a gap of one between two strings; numbers,
// booleans and dates are subscribed at position 0. No field norm is recorded for JSON fields.
//
// Facet, bytes, IP address and pre-tokenized leaves are not supported inside JSON values:
// such a leaf is skipped with a warning carrying its "not implemented: ..." text, and the
// rest of the value is indexed.
//
// Thread safety: none; all state belongs to one segment writer.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "common/error.h"
#include "postings/postings_writer.h"
#include "schema/json_path_writer.h"
#include "schema/term.h"
#include "schema/value.h"
#include "tokenizer/token_stream.h"

namespace sevrik {

// The texts of the leaves JSON indexing does not support.
inline constexpr std::string_view kJsonFacetNotImplemented =
    "not implemented: Facet support in dynamic fields is not yet implemented";
inline constexpr std::string_view kJsonBytesNotImplemented =
    "not implemented: Bytes support in dynamic fields is not yet implemented";
inline constexpr std::string_view kJsonIpAddrNotImplemented =
    "not implemented: IP address support in dynamic fields is not yet implemented";
inline constexpr std::string_view kJsonPreTokenizedNotImplemented =
    "not implemented: Pre-tokenized string support in dynamic fields is not yet implemented";

// The positions of each JSON path within one field of one document.
class IndexingPositionsPerPath {
 public:
  // The path's position, created zero when absent.
  IndexingPosition& get_position_from_id(uint32_t unordered_id) { return positions_[unordered_id]; }

 private:
  std::unordered_map<uint32_t, IndexingPosition> positions_;
};

// What indexing one JSON field of one document works with. The segment writer clears the
// path writer, sets its expand-dots flag from the field's options, starts the term buffer
// as [field]['j'] and a fresh IndexingPositionsPerPath per field and document.
struct JsonIndexing {
  uint32_t doc;
  TextAnalyzer& analyzer;
  Term& term_buffer;
  JsonPathWriter& path_writer;
  PostingsWriter& postings_writer;
  IndexingContext& ctx;
  IndexingPositionsPerPath& positions_per_path;
};

// Indexes each (key, value) entry of an object under its key. Fails only when an arena is
// full; what was indexed before stays.
Result<void> index_json_object(const ObjectMap& entries, JsonIndexing& indexing);
// Indexes one value at the path writer's current path.
Result<void> index_json_value(const OwnedValue& value, JsonIndexing& indexing);

}  // namespace sevrik
