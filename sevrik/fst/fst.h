// Fst: an opened transducer (format in format.h) over shared read-only bytes, and Map, the
// same over an owned byte vector. Exact lookups decode one node per key byte straight from
// the bytes and allocate nothing; ordered streams are built with `range` / `search`
// (stream.h).
//
// Opening checks, in order: fewer than 32 bytes -> NotAnFst; a version other than 1 or 2
// -> VersionMismatch (expected 2); a root address of 0 unless the bytes are exactly 32
// long -> NotAnFst. The type word is carried, not checked.
//
// Corrupt nodes met by a lookup make it answer "absent" (and set `*corrupt` when asked);
// nothing is ever read outside the bytes.
//
// Thread safety: immutable once opened; any number of threads may look up and stream at
// once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/shared_bytes.h"
#include "fst/error.h"
#include "fst/node.h"

namespace sevrik::fst {

struct FstMeta {
  uint64_t version = 0;
  uint64_t root_address = 0;
  uint64_t fst_type = 0;
  uint64_t key_count = 0;
};

template <typename A>
class StreamBuilder;
struct MatchAll;

class Fst {
 public:
  Fst() = default;
  // Opens `bytes` with the checks above.
  static FstResult<Fst> open(SharedBytes bytes);

  const FstMeta& meta() const { return meta_; }
  std::span<const uint8_t> as_bytes() const { return bytes_.as_span(); }
  const SharedBytes& shared_bytes() const { return bytes_; }
  uint64_t len() const { return meta_.key_count; }

  // The key's output, or none when the transducer does not hold it. When `corrupt` is
  // given it is set to whether a corrupt node stopped the lookup.
  std::optional<uint64_t> get(std::span<const uint8_t> key, bool* corrupt = nullptr) const;
  std::optional<uint64_t> get(std::string_view key, bool* corrupt = nullptr) const {
    return get(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(key.data()), key.size()), corrupt);
  }
  bool contains_key(std::span<const uint8_t> key) const { return get(key).has_value(); }

  // The output of the empty key, or none when it is not held.
  std::optional<uint64_t> empty_final_output() const;

  // Decodes the node at `addr`; false when it is corrupt.
  bool node(uint64_t addr, Node& out) const { return out.decode(bytes_.as_span(), meta_.version, addr); }
  bool root(Node& out) const { return node(meta_.root_address, out); }

  // A stream builder over every key (stream.h).
  StreamBuilder<MatchAll> range() const;
  template <typename A>
  StreamBuilder<A> search(A automaton) const;

 private:
  Fst(SharedBytes bytes, FstMeta meta) : bytes_(std::move(bytes)), meta_(meta) {}
  SharedBytes bytes_;
  FstMeta meta_;
};

// A transducer from keys to u64 held in an owned byte vector (the term-set query builds one
// in memory).
class Map {
 public:
  Map() = default;
  // Takes the vector over; on failure it is released.
  static FstResult<Map> from_bytes(std::vector<uint8_t> bytes);

  const Fst& as_fst() const { return fst_; }
  std::optional<uint64_t> get(std::span<const uint8_t> key) const { return fst_.get(key); }
  std::optional<uint64_t> get(std::string_view key) const { return fst_.get(key); }
  uint64_t len() const { return fst_.len(); }
  std::span<const uint8_t> as_bytes() const { return fst_.as_bytes(); }

 private:
  explicit Map(Fst fst) : fst_(std::move(fst)) {}
  Fst fst_;
};

}  // namespace sevrik::fst
