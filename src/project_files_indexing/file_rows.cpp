/*
 * Packs the rows of a listing into large blocks: texts go one after another into text blocks, and
 * fixed-size Row records into row blocks that point at them. Both ways of adding a row first store
 * the directory id, then reserve one contiguous run for the row's texts, and only then take a Row,
 * so a failed allocation leaves the row count unchanged. Reading goes from index to Row to views,
 * and an owning FileInfo is built from those views.
 */
#include "project_files_indexing/file_rows.h"

#include <sys/mman.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/uuid_v7.h"

namespace tovrin_zaza_lib::project_files_indexing {

namespace {

// The longest decimal text of a non-negative int64.
constexpr std::size_t kMaxDecimal = 19;

// A block of `bytes` (a multiple of 2 MiB when it is at least that), aligned to 2 MiB and
// offered to the kernel for transparent huge pages: the rows of a large listing are tens of
// megabytes of fresh memory, and first touches of 4 KiB pages were most of the cost of
// building them. Without huge pages the advice is ignored and nothing else changes.
char* new_block(std::size_t bytes) {
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  // aligned_alloc is given a multiple of the alignment, so sizes round up: 1 byte takes 2 MiB, and
  // 2 MiB plus 1 byte takes 4 MiB.
  const std::size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
  void* p = std::aligned_alloc(kHuge, rounded);
  if (p == nullptr) throw std::bad_alloc();
  (void)madvise(p, rounded, MADV_HUGEPAGE);
  return static_cast<char*>(p);
}

}  // namespace

// Blocks come from aligned_alloc, so they must be released with free, not delete.
void FileRows::FreeBlock::operator()(void* p) const { std::free(p); }

// Hands out the next bytes of the current block. When n does not fit, the rest of that block is
// given up and a new one becomes current. A request larger than a block gets one of its own that
// it uses up at once, so the next non-empty request opens another.
char* FileRows::reserve_text(std::size_t n) {
  if (n > text_left_) {
    const std::size_t block = n > kTextBlockBytes ? n : kTextBlockBytes;
    // Not cleared: the bytes are written before they are read.
    text_blocks_.push_back(Block(new_block(block)));
    text_next_ = text_blocks_.back().get();
    text_left_ = block;
  }
  char* out = text_next_;
  text_next_ += n;
  text_left_ -= n;
  return out;
}

const char* FileRows::intern_dir_id(std::string_view id) {
  // Only the latest id is remembered: the sequence A, A, B, A stores three copies.
  if (last_dir_id_.data() != nullptr && last_dir_id_ == id) return last_dir_id_.data();
  char* copy = reserve_text(id.size());
  if (!id.empty()) std::memcpy(copy, id.data(), id.size());
  last_dir_id_ = std::string_view(copy, id.size());
  return copy;
}

// Rows fill the blocks in index order. On a usual 64-bit platform a Row takes 88 bytes, so a block
// holds 23831 of them and row 23831 opens the second block at slot 0.
FileRows::Row& FileRows::new_row() {
  const std::size_t in_block = count_ % kRowsPerBlock;
  if (in_block == 0 && count_ / kRowsPerBlock == row_blocks_.size()) {
    row_blocks_.push_back(Block(new_block(kBlockBytes)));
  }
  Row* rows = reinterpret_cast<Row*>(row_blocks_[count_ / kRowsPerBlock].get());
  Row& row = *new (rows + in_block) Row();
  ++count_;
  return row;
}

void FileRows::push_back(const FileInfo& info) {
  const char* dir_id = intern_dir_id(info.project_dir_id);
  const std::string_view ext = info.ext ? std::string_view(*info.ext) : std::string_view();
  const std::size_t total = info.id.size() + info.path.size() + info.absolute_path.size() +
                            info.name.size() + ext.size() + info.last_modified.size();
  char* bytes = reserve_text(total);
  std::size_t at = 0;
  // Appends at the running offset, so the order of the calls below sets the layout: after a
  // 36-byte id, a 7-byte path gets {36, 7} and the absolute path starts at 43.
  const auto put = [&](std::string_view text) {
    if (!text.empty()) std::memcpy(bytes + at, text.data(), text.size());
    const Span span{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(text.size())};
    at += text.size();
    return span;
  };
  Row& row = new_row();
  row.bytes = bytes;
  row.dir_id = dir_id;
  row.dir_id_size = static_cast<std::uint32_t>(info.project_dir_id.size());
  row.id = put(info.id);
  row.path = put(info.path);
  row.absolute_path = put(info.absolute_path);
  row.name = put(info.name);
  row.ext = put(ext);
  row.last_modified = put(info.last_modified);
  row.has_ext = info.ext.has_value();
  row.is_dir = info.is_dir;
  row.has_size = info.size_bytes.has_value();
  row.size_bytes = info.size_bytes.value_or(0);
}

void FileRows::add_entry(std::string_view project_dir_id, std::string_view absolute_path,
                         std::size_t relative_offset, std::size_t name_offset,
                         std::optional<std::string_view> ext, bool is_dir,
                         std::optional<std::int64_t> size_bytes, std::int64_t mtime_sec) {
  const char* dir_id = intern_dir_id(project_dir_id);
  char mtime[kMaxDecimal];
  // Clamping to 0 leaves no sign to write, and the largest int64 has 19 digits, so the conversion
  // fits the buffer and needs no error check.
  const std::size_t mtime_size = static_cast<std::size_t>(
      std::to_chars(mtime, mtime + sizeof mtime, mtime_sec < 0 ? 0 : mtime_sec).ptr - mtime);
  const std::size_t ext_size = ext ? ext->size() : 0;
  // Laid out as id, absolute path, extension, modification time.
  char* bytes = reserve_text(kUuidTextLength + absolute_path.size() + ext_size + mtime_size);
  write_new_uuid_v7(bytes);
  const std::size_t abs_at = kUuidTextLength;
  std::memcpy(bytes + abs_at, absolute_path.data(), absolute_path.size());
  const std::size_t ext_at = abs_at + absolute_path.size();
  if (ext_size != 0) std::memcpy(bytes + ext_at, ext->data(), ext_size);
  const std::size_t mtime_at = ext_at + ext_size;
  std::memcpy(bytes + mtime_at, mtime, mtime_size);

  const auto span = [](std::size_t offset, std::size_t size) {
    return Span{static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(size)};
  };
  Row& row = new_row();
  row.bytes = bytes;
  row.dir_id = dir_id;
  row.dir_id_size = static_cast<std::uint32_t>(project_dir_id.size());
  row.id = span(0, kUuidTextLength);
  row.absolute_path = span(abs_at, absolute_path.size());
  // Path and name are tails of the stored absolute path: for "/p/src/a.c" with relative_offset 3
  // and name_offset 7 they are "src/a.c" and "a.c". Neither offset may exceed the path's length,
  // or the unsigned subtraction wraps.
  row.path = span(abs_at + relative_offset, absolute_path.size() - relative_offset);
  row.name = span(abs_at + name_offset, absolute_path.size() - name_offset);
  row.ext = span(ext_at, ext_size);
  row.last_modified = span(mtime_at, mtime_size);
  row.has_ext = ext.has_value();
  row.is_dir = is_dir;
  row.has_size = size_bytes.has_value();
  row.size_bytes = size_bytes.value_or(0);
}

FileRowView FileRows::operator[](std::size_t i) const {
  const Row& row = reinterpret_cast<const Row*>(row_blocks_[i / kRowsPerBlock].get())[i % kRowsPerBlock];
  const auto text = [&](Span s) { return std::string_view(row.bytes + s.offset, s.size); };
  FileRowView view;
  view.id = text(row.id);
  view.project_dir_id = std::string_view(row.dir_id, row.dir_id_size);
  view.path = text(row.path);
  view.absolute_path = text(row.absolute_path);
  view.name = text(row.name);
  // The flag, not the length, says whether there is an extension, because one can be present but
  // empty, as for a name ending in a dot.
  if (row.has_ext) view.ext = text(row.ext);
  view.is_dir = row.is_dir;
  if (row.has_size) view.size_bytes = row.size_bytes;
  view.last_modified = text(row.last_modified);
  return view;
}

FileInfo FileRows::info(std::size_t i) const {
  const FileRowView v = (*this)[i];
  FileInfo info;
  info.id = std::string(v.id);
  info.project_dir_id = std::string(v.project_dir_id);
  info.path = std::string(v.path);
  info.absolute_path = std::string(v.absolute_path);
  info.name = std::string(v.name);
  if (v.ext) info.ext = std::string(*v.ext);
  info.is_dir = v.is_dir;
  info.size_bytes = v.size_bytes;
  info.last_modified = std::string(v.last_modified);
  return info;
}

}  // namespace tovrin_zaza_lib::project_files_indexing
