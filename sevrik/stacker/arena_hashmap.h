// SharedArenaHashMap and ArenaHashMap: the open-addressing hash maps from byte-string keys to
// small fixed-size values that the indexing side uses for its terms (and the columnar
// writer for its column names and dictionaries).
//
// Layout. The table is a power-of-two array of 8-byte slots {entry address u32, hash u32};
// an empty slot has the null address. Each entry lives in a MemoryArena as one record:
//
//   entry := key_len:u16 LE  key:key_len bytes  value:sizeof(V) bytes
//
//   e.g. key "ab" with a u32 value 7:  02 00 | 61 62 | 07 00 00 00
//
// Keys are hashed with `murmurhash2`. Probing is linear and starts one past the hash: slots
// (h + 1) & mask, (h + 2) & mask, ... until the key (same stored hash, same length, same
// bytes) or an empty slot. Every `mutate_or_create` first grows the table when its length is
// at most twice the number of entries (to max(8, 2 × length), re-inserting the slots by
// their stored hashes without reading the keys), so after an insertion at most half the
// slots are used. Entries are never removed.
//
// Values are copied in and out (V must be trivially copyable); `update` callbacks receive
// the current value or nothing and return the value to store, either as V or as Result<V>
// (a failed update changes nothing and its error is returned).
//
// Keys have at most kMaxKeyLen = 65,535 bytes (the u16 length). A longer key is refused with
// InvalidArgument rather than cut, so two different keys never share an entry; callers skip
// such a key with a warning. `get` finds nothing for it.
//
// SharedArenaHashMap keeps its entries in an arena that the caller passes to every call
// (always the same one); ArenaHashMap owns its arena.
//
// Thread safety: none; a map (and its arena) belongs to one thread.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/error.h"
#include "common/panic.h"
#include "stacker/fast_short_slice_compare.h"
#include "stacker/memory_arena.h"
#include "stacker/murmurhash2.h"

namespace sevrik {

// One slot of the table.
struct KeyValue {
  ArenaAddr key_value_addr;  // null = empty slot
  uint32_t hash = 0;

  bool is_empty() const { return key_value_addr.is_null(); }
};
static_assert(sizeof(KeyValue) == 8);

namespace detail {
template <typename T>
struct IsResult : std::false_type {};
template <typename T>
struct IsResult<std::expected<T, SevrikError>> : std::true_type {};
}  // namespace detail

class SharedArenaHashMap {
 public:
  static constexpr size_t kMaxKeyLen = 65535;

  // A table of 4 empty slots.
  SharedArenaHashMap() : SharedArenaHashMap(4) {}
  // A table of the largest power of two <= n slots. n must be > 0 (a programming error
  // otherwise: the process stops).
  static SharedArenaHashMap with_capacity(size_t n) { return SharedArenaHashMap(n); }

  // Looks `key` up and stores update(current value or nothing) as its value, creating the
  // entry when the key is new. Returns the stored value. Fails with InvalidArgument for a key
  // longer than kMaxKeyLen, with the arena's error when it is full, or with update's error;
  // in each case the map is as it was (apart from a resize of the table).
  template <typename V, typename F>
  Result<V> mutate_or_create(std::span<const uint8_t> key, MemoryArena& arena, F&& update);

  // The value of `key`, or nothing.
  template <typename V>
  std::optional<V> get(std::span<const uint8_t> key, const MemoryArena& arena) const {
    const auto addr = get_value_addr(key, arena);
    if (!addr) return std::nullopt;
    return arena.read<V>(*addr);
  }
  // The arena address of the value of `key`, or nothing.
  std::optional<ArenaAddr> get_value_addr(std::span<const uint8_t> key, const MemoryArena& arena) const {
    if (key.size() > kMaxKeyLen) return std::nullopt;
    const Probe p = probe(key, murmurhash2(key), arena);
    if (!p.found) return std::nullopt;
    return value_addr(table_[p.slot].key_value_addr, key.size());
  }

  // Every entry as (key bytes, arena address of its value), in table-slot order (which a
  // resize changes; callers that need an order sort). The iterator reads the table in place:
  // it is valid until the next `mutate_or_create`.
  class Iter;
  struct Entry {
    std::span<const uint8_t> key;
    ArenaAddr value_addr;
  };
  Iter iter(const MemoryArena& arena) const;

  size_t len() const { return len_; }
  bool is_empty() const { return len_ == 0; }
  size_t capacity() const { return table_.size(); }              // number of slots
  size_t mem_usage() const { return table_.size() * sizeof(KeyValue); }

 private:
  explicit SharedArenaHashMap(size_t n) {
    if (n == 0) panic("assertion failed: n > 0");
    table_.assign(std::bit_floor(n), KeyValue{});
    mask_ = static_cast<uint32_t>(table_.size() - 1);
  }

  struct Probe {
    size_t slot;
    bool found;
  };

  // The key's slot, or the empty slot where the search ended. A table made by
  // with_capacity(1) can be full until the next insertion grows it; a search through all of
  // it ends without a slot (insertions always grow the table first, so they find one).
  Probe probe(std::span<const uint8_t> key, uint32_t hash, const MemoryArena& arena) const {
    uint32_t i = hash;
    for (size_t visited = 0; visited < table_.size(); ++visited) {
      i = (i + 1) & mask_;
      const KeyValue& kv = table_[i];
      if (kv.is_empty()) return {i, false};
      if (kv.hash == hash && key_matches(kv.key_value_addr, key, arena)) return {i, true};
    }
    return {kNoSlot, false};
  }
  static constexpr size_t kNoSlot = ~size_t{0};

  static bool key_matches(ArenaAddr entry, std::span<const uint8_t> key, const MemoryArena& arena) {
    const uint8_t* p = arena.get(entry);
    return fast_short_slice_compare({p + 2, static_cast<size_t>(get_le(p, 2))}, key);
  }
  static ArenaAddr value_addr(ArenaAddr entry, size_t key_len) {
    return entry.offset_by(static_cast<uint32_t>(2 + key_len));
  }

  void resize();

  std::vector<KeyValue> table_;
  uint32_t mask_ = 0;
  size_t len_ = 0;
};

class SharedArenaHashMap::Iter {
 public:
  // The next entry, or nothing at the end.
  std::optional<Entry> next() {
    while (slot_ < table_.size()) {
      const KeyValue& kv = table_[slot_++];
      if (kv.is_empty()) continue;
      const uint8_t* p = arena_->get(kv.key_value_addr);
      const auto key_len = static_cast<size_t>(get_le(p, 2));
      return Entry{{p + 2, key_len}, value_addr(kv.key_value_addr, key_len)};
    }
    return std::nullopt;
  }

 private:
  friend class SharedArenaHashMap;
  Iter(std::span<const KeyValue> table, const MemoryArena& arena) : table_(table), arena_(&arena) {}
  std::span<const KeyValue> table_;
  const MemoryArena* arena_;
  size_t slot_ = 0;
};

inline SharedArenaHashMap::Iter SharedArenaHashMap::iter(const MemoryArena& arena) const { return Iter(table_, arena); }

template <typename V, typename F>
Result<V> SharedArenaHashMap::mutate_or_create(std::span<const uint8_t> key, MemoryArena& arena, F&& update) {
  static_assert(std::is_trivially_copyable_v<V>, "arena values are copied byte-wise");
  using Returned = std::invoke_result_t<F&, std::optional<V>>;
  constexpr bool kFallible = detail::IsResult<Returned>::value;
  static_assert(std::is_same_v<Returned, V> || std::is_same_v<Returned, Result<V>>,
                "update returns the value to store, or a Result of it");

  if (table_.size() <= 2 * len_) resize();
  if (key.size() > kMaxKeyLen) {
    return fail(SevrikError::invalid_argument("a hash-map key has at most " + std::to_string(kMaxKeyLen) +
                                              " bytes, this one has " + std::to_string(key.size())));
  }
  const uint32_t hash = murmurhash2(key);
  const Probe p = probe(key, hash, arena);
  if (p.found) {
    const ArenaAddr addr = value_addr(table_[p.slot].key_value_addr, key.size());
    V value;
    if constexpr (kFallible) {
      auto updated = update(std::optional<V>(arena.read<V>(addr)));
      if (!updated) return fail(std::move(updated.error()));
      value = *updated;
    } else {
      value = update(std::optional<V>(arena.read<V>(addr)));
    }
    arena.write_at(addr, value);
    return value;
  }
  V value;
  if constexpr (kFallible) {
    auto created = update(std::optional<V>());
    if (!created) return fail(std::move(created.error()));
    value = *created;
  } else {
    value = update(std::optional<V>());
  }
  auto entry = arena.allocate_space(2 + key.size() + sizeof(V));
  if (!entry) return fail(std::move(entry.error()));
  uint8_t* dst = arena.get_mut(*entry);
  store_le(dst, key.size(), 2);
  if (!key.empty()) std::memcpy(dst + 2, key.data(), key.size());
  std::memcpy(dst + 2 + key.size(), &value, sizeof(V));
  table_[p.slot] = KeyValue{*entry, hash};
  ++len_;
  return value;
}

// A SharedArenaHashMap with an arena of its own.
class ArenaHashMap {
 public:
  ArenaHashMap() : map_(SharedArenaHashMap::with_capacity(4)) {}
  static ArenaHashMap with_capacity(size_t n) { return ArenaHashMap(SharedArenaHashMap::with_capacity(n)); }

  template <typename V, typename F>
  Result<V> mutate_or_create(std::span<const uint8_t> key, F&& update) {
    return map_.mutate_or_create<V>(key, arena_, std::forward<F>(update));
  }
  template <typename V>
  std::optional<V> get(std::span<const uint8_t> key) const {
    return map_.get<V>(key, arena_);
  }
  std::optional<ArenaAddr> get_value_addr(std::span<const uint8_t> key) const {
    return map_.get_value_addr(key, arena_);
  }
  SharedArenaHashMap::Iter iter() const { return map_.iter(arena_); }

  // The arena that holds the entries (for reading values at the addresses `iter` gives).
  const MemoryArena& arena() const { return arena_; }
  MemoryArena& arena() { return arena_; }

  size_t len() const { return map_.len(); }
  bool is_empty() const { return map_.is_empty(); }
  size_t capacity() const { return map_.capacity(); }
  // The table's bytes (the arena's pages are counted by `arena().mem_usage()`).
  size_t mem_usage() const { return map_.mem_usage(); }

 private:
  explicit ArenaHashMap(SharedArenaHashMap map) : map_(std::move(map)) {}
  SharedArenaHashMap map_;
  MemoryArena arena_;
};

}  // namespace sevrik
