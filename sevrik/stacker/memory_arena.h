// MemoryArena: the append-only store in which an indexing worker keeps its terms and its
// growing postings lists, so that none of them is a heap object of its own.
//
// The arena is a list of 1 MiB pages, each zero-filled when created. An `ArenaAddr` names a
// byte of it as page id << 20 | offset within the page; 0xFFFFFFFF is the null address. An
// allocation is a bump of the last page's fill mark; one that does not fit in the rest of
// the last page starts a new page (the old page's free tail is abandoned), so an
// allocation never straddles two pages. Values are copied in and out byte-wise at any
// address: nothing stored here is aligned, and every multi-byte integer is little-endian
// (the host order of the machines the engine builds for).
//
// An arena holds at most 4,096 pages (4 GiB). Asking for more is not a crash: `allocate_space`
// returns an InternalError and the arena stays as it was, so the caller can fail the
// operation that filled it (the segment writer's budget normally keeps it far below).
//
// Thread safety: none; an arena belongs to the one thread that fills it.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "common/error.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the arena stores integers in host order");

namespace sevrik {

// Address of a byte in a MemoryArena: page id in the upper 12 bits, offset in the lower 20.
class ArenaAddr {
 public:
  static constexpr uint32_t kNullValue = 0xFFFFFFFF;

  constexpr ArenaAddr() = default;  // the null address
  constexpr explicit ArenaAddr(uint32_t raw) : raw_(raw) {}
  static constexpr ArenaAddr null() { return ArenaAddr(); }
  static constexpr ArenaAddr new_addr(uint32_t page_id, uint32_t offset) { return ArenaAddr(page_id << 20 | offset); }

  constexpr bool is_null() const { return raw_ == kNullValue; }
  constexpr uint32_t page_id() const { return raw_ >> 20; }
  constexpr uint32_t offset() const { return raw_ & 0xFFFFF; }
  constexpr uint32_t raw() const { return raw_; }
  // The address `n` bytes further on in the same page.
  constexpr ArenaAddr offset_by(uint32_t n) const { return ArenaAddr(raw_ + n); }

  friend constexpr bool operator==(ArenaAddr, ArenaAddr) = default;

 private:
  uint32_t raw_ = kNullValue;
};

class MemoryArena {
 public:
  static constexpr uint32_t kPageNumBits = 20;
  static constexpr uint32_t kPageSize = 1u << kPageNumBits;  // 1,048,576 bytes
  static constexpr uint32_t kMaxNumPages = 4096;

  // One empty page (id 0, nothing handed out).
  MemoryArena();
  MemoryArena(MemoryArena&&) noexcept = default;
  MemoryArena& operator=(MemoryArena&&) noexcept = default;

  // Reserves `len` bytes (at most kPageSize) and returns the address of the first. Fails
  // with InternalError, changing nothing, when a new page is needed and the arena already
  // has kMaxNumPages pages, or when `len` exceeds a page.
  Result<ArenaAddr> allocate_space(size_t len) {
    Page& last = pages_.back();
    if (len <= kPageSize - last.len) {
      const ArenaAddr addr = ArenaAddr::new_addr(last.page_id, last.len);
      last.len += static_cast<uint32_t>(len);
      return addr;
    }
    return add_page(len);
  }

  // Appends a zero-filled page whose first `len` bytes are already handed out and returns
  // the address of its byte 0. Fails as `allocate_space` does.
  Result<ArenaAddr> add_page(size_t len);

  // The bytes at `addr`; the caller keeps within what it allocated there.
  uint8_t* get_mut(ArenaAddr addr) { return pages_[addr.page_id()].data.get() + addr.offset(); }
  const uint8_t* get(ArenaAddr addr) const { return pages_[addr.page_id()].data.get() + addr.offset(); }
  std::span<const uint8_t> slice(ArenaAddr addr, size_t len) const { return {get(addr), len}; }
  std::span<uint8_t> slice_mut(ArenaAddr addr, size_t len) { return {get_mut(addr), len}; }

  // Copies a trivially copyable value out of / into the arena at `addr`.
  template <typename T>
  T read(ArenaAddr addr) const {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, get(addr), sizeof(T));
    return value;
  }
  template <typename T>
  void write_at(ArenaAddr addr, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(get_mut(addr), &value, sizeof(T));
  }

  size_t num_pages() const { return pages_.size(); }
  // Number of pages × kPageSize (what the segment writer counts against its budget).
  size_t mem_usage() const { return pages_.size() * size_t{kPageSize}; }

 private:
  struct PageDeleter {
    void operator()(uint8_t* page) const;
  };
  struct Page {
    std::unique_ptr<uint8_t, PageDeleter> data;  // kPageSize bytes
    uint32_t page_id = 0;
    uint32_t len = 0;  // bytes handed out
  };

  std::vector<Page> pages_;
};

}  // namespace sevrik
