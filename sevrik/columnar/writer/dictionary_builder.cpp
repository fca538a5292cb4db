/*
 * Gives each distinct value a small id while values are recorded, then turns those ids into ranks
 * when the column is written. The map's size is the id counter, so both methods depend on entries
 * never being removed.
 */
#include "columnar/writer/dictionary_builder.h"

#include <algorithm>
#include <utility>

#include "columnar/writer/column_writers.h"
#include "fst/bound.h"
#include "sstable/value.h"
#include "sstable/writer.h"

namespace sevrik::columnar {

IoResult<uint32_t> DictionaryBuilder::get_or_allocate_id(std::span<const uint8_t> value, MemoryArena& arena) {
  // Read before the lookup, because a new entry changes the length. A known value keeps its id:
  // the callback writes the existing one back unchanged.
  const auto next_id = static_cast<uint32_t>(map_.len());
  auto id = map_.mutate_or_create<uint32_t>(value, arena,
                                            [&](std::optional<uint32_t> existing) { return existing.value_or(next_id); });
  if (!id) return std::unexpected(arena_error(id.error()));
  return *id;
}

IoResult<std::vector<uint32_t>> DictionaryBuilder::serialize(const MemoryArena& arena, Write& sink) const {
  std::vector<std::pair<std::span<const uint8_t>, uint32_t>> terms;
  terms.reserve(map_.len());
  auto it = map_.iter(arena);
  while (auto entry = it.next()) terms.emplace_back(entry->key, arena.read<uint32_t>(entry->value_addr));
  // Keys are distinct, so the order has no ties, and a key's position is its ordinal.
  std::sort(terms.begin(), terms.end(),
            [](const auto& a, const auto& b) { return fst::compare_keys(a.first, b.first) < 0; });
  std::vector<uint32_t> id_to_ordinal(terms.size(), 0);
  sstable::Writer<sstable::VoidSSTable> writer(sink);
  for (size_t ordinal = 0; ordinal < terms.size(); ++ordinal) {
    if (auto r = writer.insert(terms[ordinal].first, sstable::VoidValue{}); !r) return std::unexpected(r.error());
    id_to_ordinal[terms[ordinal].second] = static_cast<uint32_t>(ordinal);
  }
  if (auto r = writer.finish(); !r) return std::unexpected(r.error());
  return id_to_ordinal;
}

}  // namespace sevrik::columnar
