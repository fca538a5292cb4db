/*
 * Opens a columnar file from its end backwards and turns the entries of its column directory into
 * unopened column handles. open_inner checks the trailer, then cuts the bytes in front of it into
 * bodies and directory, which the reader keeps along with the row count. The lookups stream
 * directory entries, by key range or in full, and handle_of checks each one and slices its body
 * out of the bodies. A bad entry fails the whole call, so a caller gets a complete list or an
 * error.
 */
#include "columnar/columnar_reader.h"

#include <algorithm>

#include "columnar/format_version.h"
#include "common/bytes.h"
#include "common/utf8.h"

namespace sevrik::columnar {

namespace {

IoError invalid(std::string text) { return IoError(IoErrorKind::InvalidData, std::move(text)); }

// `bytes` as text, each malformed sequence replaced by U+FFFD.
std::string lossy_text(std::span<const uint8_t> bytes) {
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (is_valid_utf8(raw)) return std::string(raw);
  std::string out;
  // The loop has no step of its own: it ends because decode_utf8 moves pos past what it has read.
  for (size_t pos = 0; pos < raw.size();) append_utf8(decode_utf8(raw, pos), out);
  return out;
}

// Type code and handle of one directory entry.
IoResult<DynamicColumnHandle> handle_of(std::span<const uint8_t> key, const sstable::Range& range,
                                        const FileSlice& bodies, uint32_t num_docs) {
  // Must come first, since back() on an empty span is undefined.
  if (key.empty()) return std::unexpected(invalid("Empty column name."));
  const uint8_t code = key.back();
  const auto type = column_type_from_code(code);
  if (!type) return std::unexpected(invalid("Unknown column code `" + std::to_string(code) + "`"));
  // Together the two tests also bound the start. With 10 bytes of bodies, [0, 10) and the empty
  // [10, 10) pass, while [6, 5) and [4, 11) are refused.
  if (range.start > range.end || range.end > bodies.len()) {
    return std::unexpected(invalid("column body [" + std::to_string(range.start) + ", " + std::to_string(range.end) +
                                   ") lies outside the " + std::to_string(bodies.len()) + " bytes of column bodies"));
  }
  auto body = bodies.slice(range.start, range.end);
  if (!body) return std::unexpected(body.error());
  return DynamicColumnHandle(std::move(*body), *type, num_docs);
}

}  // namespace

IoResult<ColumnarReader> ColumnarReader::open_inner(const FileSlice& file) {
  // A file of exactly 20 bytes passes and leaves nothing in front of the trailer, so its directory
  // length can then only be 0.
  if (file.len() < format_version::kTrailerLen) {
    return std::unexpected(invalid("columnar file of " + std::to_string(file.len()) +
                                   " bytes is shorter than its 20-byte trailer"));
  }
  auto parts = file.split_from_end(format_version::kTrailerLen);
  if (!parts) return std::unexpected(parts.error());
  auto trailer = parts->second.read_bytes();
  if (!trailer) return std::unexpected(trailer.error());
  const uint8_t* t = trailer->data();
  const auto footer = format_version::footer();
  // Version and magic are compared before the two numbers in front of them are used. Offsets in
  // the trailer: directory length at 0, row count at 8, footer at 12.
  if (!std::equal(footer.begin(), footer.end(), t + 12)) return std::unexpected(invalid_data_error());
  const uint64_t directory_len = get_le(t, 8);
  const auto row_count = static_cast<uint32_t>(get_le(t + 8, 4));
  const FileSlice& body_part = parts->first;
  // In a file of 100 bytes 80 lie in front of the trailer: a directory of 30 leaves the bodies [0,
  // 50), one of 81 is refused here.
  if (directory_len > body_part.len()) {
    return std::unexpected(invalid("columnar directory of " + std::to_string(directory_len) + " bytes exceeds the " +
                                   std::to_string(body_part.len()) + " bytes in front of the trailer"));
  }
  auto split = body_part.split_from_end(directory_len);
  if (!split) return std::unexpected(split.error());
  auto directory = Directory::open(split->second);
  if (!directory) return std::unexpected(directory.error());
  // The bodies start at byte 0 of the file, so the ranges in the directory, counted from there,
  // apply to them without an offset.
  return ColumnarReader(std::move(*directory), std::move(split->first), row_count);
}

sstable::StreamerBuilder<sstable::RangeSSTable> ColumnarReader::stream_for_column_range(
    std::span<const uint8_t> name) const {
  // Every key holds 00 right after its name, so [name 00, name 01) holds exactly the keys
  // of this name.
  std::vector<uint8_t> lower(name.begin(), name.end());
  // For "a" the range is [61 00, 61 01). It leaves out "ab" (61 62 ..) and also a name continuing
  // with byte 01, whose keys start at the excluded upper bound.
  lower.push_back(0x00);
  std::vector<uint8_t> upper(name.begin(), name.end());
  upper.push_back(0x01);
  auto builder = directory_.range();
  builder.ge(std::span<const uint8_t>(lower)).lt(std::span<const uint8_t>(upper));
  return builder;
}

IoResult<std::vector<DynamicColumnHandle>> ColumnarReader::read_columns(std::span<const uint8_t> name) const {
  // The writer refuses names holding a 0 byte, so none is stored; without this check the
  // key range of "m" 00 would take in the I64 key of "m" ("m" 00 00).
  if (std::find(name.begin(), name.end(), uint8_t{0}) != name.end()) return std::vector<DynamicColumnHandle>{};
  auto stream = stream_for_column_range(name).into_stream();
  if (!stream) return std::unexpected(stream.error());
  return read_all_columns_in_stream(std::move(*stream), bodies_, row_count_);
}

IoResult<std::vector<DynamicColumnHandle>> ColumnarReader::read_columns(std::string_view name) const {
  return read_columns(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(name.data()), name.size()));
}

IoResult<std::vector<DynamicColumnHandle>> ColumnarReader::read_all_columns_in_stream(
    sstable::Streamer<sstable::RangeSSTable> stream, const FileSlice& bodies, uint32_t num_docs) {
  std::vector<DynamicColumnHandle> handles;
  while (stream.advance()) {
    auto handle = handle_of(stream.key(), stream.value(), bodies, num_docs);
    if (!handle) return std::unexpected(handle.error());
    handles.push_back(std::move(*handle));
  }
  // advance() returns false at the end and on a failure alike, so without this test a broken
  // directory would pass for a shorter list.
  if (stream.error()) return std::unexpected(*stream.error());
  return handles;
}

IoResult<std::vector<std::pair<std::string, DynamicColumnHandle>>> ColumnarReader::list_all_columns() const {
  auto stream = directory_.stream().into_stream();
  if (!stream) return std::unexpected(stream.error());
  std::vector<std::pair<std::string, DynamicColumnHandle>> columns;
  while (stream->advance()) {
    const auto key = stream->key();
    auto handle = handle_of(key, stream->value(), bodies_, row_count_);
    if (!handle) return std::unexpected(handle.error());
    // handle_of accepts a key of one byte, for which size() - 2 below would wrap around.
    if (key.size() < 2) return std::unexpected(invalid("column key of one byte has no name separator"));
    // Cuts off the separator and the type code: 61 00 01 gives 61. A name that is not valid UTF-8
    // comes back altered, so its text does not lead read_columns to the same column.
    const auto name = key.first(key.size() - 2);
    columns.emplace_back(lossy_text(name), std::move(*handle));
  }
  if (stream->error()) return std::unexpected(*stream->error());
  return columns;
}

}  // namespace sevrik::columnar
