#include "stacker/memory_arena.h"

#include <sys/mman.h>

#include <string>

#include "common/panic.h"

namespace sevrik {

void MemoryArena::PageDeleter::operator()(uint8_t* page) const { munmap(page, kPageSize); }

MemoryArena::MemoryArena() {
  pages_.reserve(16);
  (void)add_page(0);
}

Result<ArenaAddr> MemoryArena::add_page(size_t len) {
  if (len > kPageSize) {
    return fail(SevrikError::internal_error("an arena allocation of " + std::to_string(len) +
                                            " bytes is larger than a page of " + std::to_string(kPageSize)));
  }
  if (pages_.size() >= kMaxNumPages) {
    return fail(SevrikError::internal_error("the memory arena is full: all " + std::to_string(kMaxNumPages) +
                                            " pages of " + std::to_string(kPageSize) + " bytes are in use"));
  }
  // A private anonymous mapping is zero-filled by the system, lazily: untouched parts of a
  // page cost no memory, and a dropped arena goes straight back to the system.
  void* data = mmap(nullptr, kPageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // Memory exhaustion ends the process, as any failed allocation does.
  if (data == MAP_FAILED) panic("out of memory while adding a page to a memory arena");
  const auto page_id = static_cast<uint32_t>(pages_.size());
  pages_.push_back(Page{std::unique_ptr<uint8_t, PageDeleter>(static_cast<uint8_t*>(data)), page_id,
                        static_cast<uint32_t>(len)});
  return ArenaAddr::new_addr(page_id, 0);
}

}  // namespace sevrik
