/*
 * Writes column bodies straight to the output while the directory grows in memory, to be appended
 * with the trailer at the end. begin_column notes the key and the start offset in shared state,
 * and the column's finalize enters both, so one column must be finalized before the next begins.
 */
#include "columnar/columnar_serializer.h"

#include "columnar/format_version.h"
#include "common/bytes.h"

namespace sevrik::columnar {

namespace {
// Initial capacity of the directory's byte array.
constexpr size_t kDirectoryCapacity = 100'000;
}  // namespace

void prepare_key(std::span<const uint8_t> name, ColumnType type, std::vector<uint8_t>& key) {
  key.clear();
  key.reserve(name.size() + 2);
  // A 00 inside the name would read as the separator: "a" 00 "b" as U64 becomes 61 30 62 00 01.
  for (uint8_t b : name) key.push_back(b == 0x00 ? 0x30 : b);
  key.push_back(0x00);
  key.push_back(to_code(type));
}

ColumnarSerializer::ColumnarSerializer(Write& output)
    : output_(output), directory_bytes_([] {
        std::vector<uint8_t> v;
        v.reserve(kDirectoryCapacity);
        return v;
      }()),
      directory_writer_(directory_bytes_) {}

ColumnSerializer ColumnarSerializer::begin_column(std::span<const uint8_t> name, ColumnType type) {
  prepare_key(name, type, key_buffer_);
  return ColumnSerializer(*this, output_.written_bytes());
}

IoResult<void> ColumnSerializer::finalize() {
  // A column that wrote nothing gets an empty range, its start equal to its end.
  const uint64_t end = parent_.output_.written_bytes();
  auto r = parent_.directory_writer_.insert(std::span<const uint8_t>(parent_.key_buffer_),
                                            sstable::Range{body_start_, end});
  parent_.key_buffer_.clear();
  return r;
}

IoResult<void> ColumnarSerializer::finalize(uint32_t row_count) {
  // Finishing comes before take(), so that the length in the trailer covers the complete table.
  if (auto r = directory_writer_.finish(); !r) return r;
  const std::vector<uint8_t> directory = directory_bytes_.take();
  if (auto r = output_.write_all(std::span<const uint8_t>(directory)); !r) return r;
  std::vector<uint8_t> trailer;
  put_le(trailer, directory.size(), 8);
  put_le(trailer, row_count, 4);
  const auto footer = format_version::footer();
  trailer.insert(trailer.end(), footer.begin(), footer.end());
  if (auto r = output_.write_all(std::span<const uint8_t>(trailer)); !r) return r;
  return output_.flush();
}

}  // namespace sevrik::columnar
