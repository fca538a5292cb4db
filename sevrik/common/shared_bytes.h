// SharedBytes: an immutable run of bytes with shared ownership of whatever keeps them
// alive (a memory map, a heap vector). Copies and sub-ranges share the owner; the bytes are
// never copied. The owner is released when the last SharedBytes over it goes away.
//
// SharedBytes is itself a FileHandle, so a whole file held in memory (or mapped) can back
// a FileSlice directly.
//
// Thread safety: immutable; copies may be used from any number of threads (the owner's
// reference count is atomic).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_handle.h"

namespace sevrik {

class SharedBytes final : public FileHandle {
 public:
  // Empty bytes (owned by an empty vector).
  SharedBytes();
  // Takes the vector over; no copy.
  explicit SharedBytes(std::vector<uint8_t> bytes);
  // Bytes `data[0..len)` kept alive by `owner` (for example a memory map).
  SharedBytes(std::shared_ptr<const void> owner, const uint8_t* data, size_t len);
  // Copies `bytes` into a new heap buffer.
  static SharedBytes copy_from(std::span<const uint8_t> bytes);
  static SharedBytes copy_from(std::string_view bytes);

  const uint8_t* data() const { return data_; }
  size_t size() const { return len_; }
  std::span<const uint8_t> as_span() const { return {data_, len_}; }
  std::string_view as_string_view() const { return {reinterpret_cast<const char*>(data_), len_}; }
  uint8_t operator[](size_t i) const { return data_[i]; }
  std::vector<uint8_t> to_vector() const { return {data_, data_ + len_}; }

  // Sub-range `from..to` sharing the owner. Requires from <= to <= size(); otherwise
  // returns empty bytes (never a view outside the data). Use read_bytes for a checked form.
  SharedBytes slice(size_t from, size_t to) const;
  // Splits at `n` (clamped to size()).
  std::pair<SharedBytes, SharedBytes> split(size_t n) const;
  // The bytes without their last `n`, and the last `n` (n clamped to size()).
  std::pair<SharedBytes, SharedBytes> split_off_last(size_t n) const;
  // Drops the first `n` bytes in place (n clamped to size()); readers advance the bytes
  // they hold as they consume them.
  void advance(size_t n);

  // Fixed-width little-endian reads from the front, each advancing past what it read.
  // Fail with UnexpectedEof "failed to fill whole buffer" (nothing consumed) when fewer
  // bytes remain.
  IoResult<uint8_t> read_u8();
  IoResult<uint16_t> read_u16();
  IoResult<uint32_t> read_u32();
  IoResult<uint64_t> read_u64();

  // FileHandle
  uint64_t len() const override { return len_; }
  std::string debug() const override;
  IoResult<SharedBytes> read_bytes(uint64_t from, uint64_t to) const override;

  bool operator==(const SharedBytes& other) const { return as_string_view() == other.as_string_view(); }

 private:
  std::shared_ptr<const void> owner_;
  const uint8_t* data_ = nullptr;
  size_t len_ = 0;
};

}  // namespace sevrik
