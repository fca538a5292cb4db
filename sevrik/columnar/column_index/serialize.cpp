/*
 * Writes a column index as one kind byte and then the body that kind calls for. The held variant
 * alternative picks the kind, and both parts pass through one counting writer, so the returned
 * length covers them together. The first failed write ends the work and its error goes back to the
 * caller.
 */
#include "columnar/column_index/serialize.h"

#include "columnar/column_values/u64_based/u64_based.h"
#include "common/counting_writer.h"

namespace sevrik::columnar {

namespace {
constexpr CodecType kStartOffsetCodecs[] = {CodecType::Bitpacked, CodecType::Linear};
}  // namespace

IoResult<uint32_t> serialize_column_index(const SerializableColumnIndex& index, Write& sink) {
  CountingWriter out(sink);
  auto write_kind = [&](ColumnIndexKind kind) {
    const auto byte = static_cast<uint8_t>(kind);
    return out.write_all(std::span<const uint8_t>(&byte, 1));
  };
  IoResult<void> written;
  if (std::holds_alternative<SerializableColumnIndex::Full>(index.index)) {
    written = write_kind(ColumnIndexKind::Full);
  } else if (const auto* optional = std::get_if<SerializableColumnIndex::Optional>(&index.index)) {
    if (optional->num_rows > kMaxOptionalIndexRows) {
      // Refused before the kind byte, like the optional writer itself refuses.
      return std::unexpected(
          IoError(IoErrorKind::InvalidInput,
                  "An optional index holds at most 4294901760 rows, got " + std::to_string(optional->num_rows)));
    }
    written = write_kind(ColumnIndexKind::Optional);
    // Runs only once the kind byte is out, so a row count refused in here would already have left
    // that byte in the sink.
    if (written) written = serialize_optional_index(*optional->non_null_row_ids, optional->num_rows, out);
  } else {
    const auto& multivalued = std::get<SerializableColumnIndex::Multivalued>(index.index);
    written = write_kind(ColumnIndexKind::Multivalued);
    if (written)
      written = serialize_u64_based_column_values<uint32_t>(*multivalued.start_offsets, kStartOffsetCodecs, out);
  }
  if (!written) return std::unexpected(written.error());
  // For an optional index over 0 rows this is 4: the kind byte plus 80 00 00.
  return static_cast<uint32_t>(out.written_bytes());
}

}  // namespace sevrik::columnar
