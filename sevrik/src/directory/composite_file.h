// Composite files: one file holding one section per (field, index), used for postings,
// positions, field norms and term dictionaries.
//
// Layout (integers little-endian, VInt as in common/vint.h):
//
//   file    := section* table table_len:u32
//   table   := count:VInt entry*
//   entry   := start_delta:VInt field:u32 index:VInt
//
// Sections are written back to back in the order they were opened; start_delta is a
// section's start offset minus the previous section's (the first relative to 0). Each
// section ends where the next starts, the last where the table starts. table_len counts
// the table's bytes. Written through the managed directory, the file footer follows.
//
// Example: field 3 index 0 holding "ab", then field 3 index 1 holding "c":
//   61 62 | 63 | 82 | 80 03 00 00 00 80 | 82 03 00 00 00 81 | 0D 00 00 00
// A composite file with no section is 80 01 00 00 00.
//
// Thread safety: a CompositeWrite is used by one thread at a time; a CompositeFile is
// immutable and may be read from any number of threads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/counting_writer.h"
#include "common/file_slice.h"
#include "common/io_error.h"
#include "directory/buf_writer.h"

namespace sevrik {

// The address of one section: a field id and an index within the field.
struct FileAddr {
  uint32_t field = 0;
  uint64_t idx = 0;
  auto operator<=>(const FileAddr&) const = default;
};

class CompositeWrite {
 public:
  explicit CompositeWrite(WritePtr write);

  // Starts the section of (field, idx) at the current position and returns the writer of
  // its bytes (valid until the next call or `close`). Each address may be opened once; a
  // second time fails with InvalidInput
  // "assertion failed: !self.offsets.iter().any(|el| el.0 == file_addr)".
  IoResult<CountingWriter*> section_writer(uint32_t field, uint64_t idx = 0);

  // Writes the table and its length, then flushes and terminates the file (which appends
  // the footer when the file came from the managed directory). Returns the I/O error of
  // any step.
  IoResult<void> close();

 private:
  std::unique_ptr<WritePtr> write_;
  std::unique_ptr<CountingWriter> counting_;  // over *write_
  std::vector<std::pair<FileAddr, uint64_t>> offsets_;
};

class CompositeFile {
 public:
  // A composite file with no section.
  CompositeFile() = default;
  static CompositeFile empty() { return CompositeFile(); }

  // Parses the table at the end of `file`. Errors:
  //   shorter than 4 bytes          UnexpectedEof "failed to fill whole buffer"
  //   table length beyond the file  InvalidData "Composite file is corrupted: ..."
  //   truncated VInt                InvalidData "Reach end of buffer while reading VInt"
  //   truncated field id            UnexpectedEof "failed to fill whole buffer"
  //   a section outside the data    InvalidData "Composite file is corrupted: ..."
  static IoResult<CompositeFile> open(const FileSlice& file);

  // The section of (field, idx), or none when the file has no such section.
  std::optional<FileSlice> open_read_with_idx(uint32_t field, uint64_t idx) const;
  std::optional<FileSlice> open_read(uint32_t field) const { return open_read_with_idx(field, 0); }

  // The addresses present, in address order.
  std::vector<FileAddr> addresses() const;

 private:
  FileSlice data_;
  std::map<FileAddr, std::pair<uint64_t, uint64_t>> offsets_;
};

}  // namespace sevrik
