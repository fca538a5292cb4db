// HasLen and FileHandle: the interface of every readable byte source of the engine (a
// file held in memory or memory-mapped, or a range of one).
//
// Thread safety: implementations are immutable after construction and may be read from
// any number of threads at once.
#pragma once

#include <cstdint>
#include <future>
#include <string>

#include "common/io_error.h"

namespace sevrik {

class SharedBytes;

class HasLen {
 public:
  virtual ~HasLen() = default;
  // Number of bytes.
  virtual uint64_t len() const = 0;
  virtual bool is_empty() const { return len() == 0; }
};

class FileHandle : public HasLen {
 public:
  // A structural rendering used inside debug forms (FileSlice, errors).
  virtual std::string debug() const = 0;
  // The bytes from `from` to `to` (exclusive) as a view sharing the source's memory.
  // Returns an InvalidInput I/O error when the range is not within the source, or the
  // source's own I/O error.
  virtual IoResult<SharedBytes> read_bytes(uint64_t from, uint64_t to) const = 0;
  // The same as a future. The default yields `read_bytes` at once.
  virtual std::future<IoResult<SharedBytes>> read_bytes_async(uint64_t from, uint64_t to) const;
};

}  // namespace sevrik
