/*
 * Packs many sections into a single file and finds them again. The writer notes the byte count at
 * which each section opens and, on closing, turns those positions into a table of deltas behind
 * the data. Sections can't be interleaved, since bytes belong to whichever section was opened
 * last. The reader works backwards: the final four bytes locate the table, which is decoded once
 * into a map of ranges that lookups then slice.
 */
#include "directory/composite_file.h"

#include <algorithm>

#include "common/byte_reader.h"
#include "common/bytes.h"
#include "common/vint.h"

namespace sevrik {

namespace {
IoError corrupted(const std::string& what) {
  return IoError(IoErrorKind::InvalidData, "Composite file is corrupted: " + what);
}
}  // namespace

CompositeWrite::CompositeWrite(WritePtr write)
    : write_(std::make_unique<WritePtr>(std::move(write))), counting_(std::make_unique<CountingWriter>(*write_)) {}

IoResult<CountingWriter*> CompositeWrite::section_writer(uint32_t field, uint64_t idx) {
  const FileAddr addr{field, idx};
  if (std::any_of(offsets_.begin(), offsets_.end(), [&](const auto& el) { return el.first == addr; })) {
    return std::unexpected(
        IoError(IoErrorKind::InvalidInput, "assertion failed: !self.offsets.iter().any(|el| el.0 == file_addr)"));
  }
  offsets_.emplace_back(addr, counting_->written_bytes());
  return counting_.get();
}

IoResult<void> CompositeWrite::close() {
  std::vector<uint8_t> table;
  VInt::serialize_into_vec(offsets_.size(), table);
  uint64_t previous = 0;
  // Entries are in writing order, so starts never decrease and the subtraction can't wrap: starts
  // 0, 2 and 5 are stored as 0, 2 and 3.
  for (const auto& [addr, start] : offsets_) {
    VInt::serialize_into_vec(start - previous, table);
    put_le(table, addr.field, 4);
    VInt::serialize_into_vec(addr.idx, table);
    previous = start;
  }
  // The size is taken before these four bytes are appended, so the length doesn't count itself:
  // two entries with small values give 1 + 6 + 6 = 13.
  put_le(table, static_cast<uint32_t>(table.size()), 4);
  if (auto r = counting_->write_all(std::span<const uint8_t>(table)); !r) return r;
  if (auto r = counting_->flush(); !r) return r;
  // counting_ writes through *write_, so it is dropped before that handle is moved away.
  // section_writer must not be called after this.
  counting_.reset();
  return terminate(std::unique_ptr<TerminatingWrite>(std::move(write_)));
}

IoResult<CompositeFile> CompositeFile::open(const FileSlice& file) {
  const uint64_t len = file.len();
  if (len < 4) return std::unexpected(unexpected_eof_error());
  auto tail = file.read_bytes_slice(len - 4, len);
  if (!tail) return std::unexpected(tail.error());
  ByteReader tail_reader(tail->as_span());
  const uint64_t table_len = *tail_reader.read_u32_le();
  if (table_len > len - 4) {
    return std::unexpected(corrupted("its table length " + std::to_string(table_len) + " exceeds the file length " +
                                     std::to_string(len)));
  }
  const uint64_t table_start = len - 4 - table_len;
  auto table = file.read_bytes_slice(table_start, len - 4);
  if (!table) return std::unexpected(table.error());

  ByteReader reader(table->as_span());
  auto count = VInt::deserialize(reader);
  if (!count) return std::unexpected(count.error());
  std::vector<std::pair<FileAddr, uint64_t>> entries;
  uint64_t offset = 0;
  for (uint64_t i = 0; i < *count; ++i) {
    auto delta = VInt::deserialize(reader);
    if (!delta) return std::unexpected(delta.error());
    auto field = reader.read_u32_le();
    if (!field) return std::unexpected(field.error());
    auto idx = VInt::deserialize(reader);
    if (!idx) return std::unexpected(idx.error());
    // offset never exceeds table_start, so this form can't wrap even for a huge delta. With
    // table_start 3 and offset 2, a delta of 1 passes as an empty section and 2 is refused.
    if (*delta > table_start - offset) {
      return std::unexpected(corrupted("section " + std::to_string(i) + " starts beyond the sections"));
    }
    offset += *delta;
    entries.emplace_back(FileAddr{*field, *idx}, offset);
  }

  CompositeFile out;
  for (size_t i = 0; i < entries.size(); ++i) {
    // Starts 0 and 2 with the table at 3 give the ranges [0, 2) and [2, 3).
    const uint64_t end = i + 1 < entries.size() ? entries[i + 1].second : table_start;
    out.offsets_[entries[i].first] = {entries[i].second, end};  // a repeated address keeps the later range
  }
  auto data = file.slice_to(table_start);
  if (!data) return std::unexpected(data.error());
  out.data_ = std::move(*data);
  return out;
}

std::optional<FileSlice> CompositeFile::open_read_with_idx(uint32_t field, uint64_t idx) const {
  auto it = offsets_.find(FileAddr{field, idx});
  if (it == offsets_.end()) return std::nullopt;
  // Ranges were checked against the sections when the table was read.
  auto slice = data_.slice(it->second.first, it->second.second);
  if (!slice) return std::nullopt;
  return std::move(*slice);
}

std::vector<FileAddr> CompositeFile::addresses() const {
  std::vector<FileAddr> out;
  for (const auto& [addr, range] : offsets_) out.push_back(addr);
  return out;
}

}  // namespace sevrik
