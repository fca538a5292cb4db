// libFuzzer target: a `meta.json` text, parsed on its own and then opened as an index's
// metadata in a memory directory.
#include <string_view>

#include "directory/ram_directory.h"
#include "fuzz_input.h"
#include "index/index.h"
#include "index/index_meta.h"

using namespace sevrik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto inventory = SegmentMetaInventory::make();
  (void)IndexMeta::deserialize(text, *inventory);
  RamDirectory dir;
  if (!dir.atomic_write("meta.json", std::span<const uint8_t>(data, size))) return 0;
  auto index = Index::open(dir);
  if (index) (void)index->searchable_segment_metas();
  return 0;
}
