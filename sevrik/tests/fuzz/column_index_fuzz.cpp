// libFuzzer target: the column's document count (u32 LE, taken modulo kMaxSteps + 1), then
// a stored column index (kind byte, then the optional or multivalued index), opened as a
// column opens it: with its document count, which the engine always knows. Each document
// of its first ones is looked up: whether it has a value, its rows, and row ranges mapped
// back.
#include <algorithm>
#include <vector>

#include "columnar/column_index/column_index.h"
#include "fuzz_input.h"

using namespace sevrik;
using namespace sevrik::columnar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzInput in(data, size);
  // Without a count, a header of a few bytes may claim billions of offsets of width 0,
  // and checking that they never decrease would read every one of them.
  const uint32_t column_docs = in.take_u32() % (fuzzing::kMaxSteps + 1);
  auto index = open_column_index(SharedBytes(in.rest_vector()), column_docs);
  if (!index) return 0;
  uint32_t num_docs = 0;
  if (const auto* optional = index->as_optional()) num_docs = optional->num_rows();
  if (const auto* multivalued = index->as_multivalued()) num_docs = multivalued->num_docs();
  num_docs = std::min(num_docs, fuzzing::kMaxSteps);
  uint64_t sum = 0;
  for (uint32_t doc = 0; doc < num_docs; ++doc) {
    sum += index->has_value(doc);
    const RowRange rows = index->value_row_ids(doc);
    sum += rows.end - rows.start;
  }
  if (num_docs > 0) {
    const RowRange all = index->docid_range_to_rowids(RowRange{0, num_docs});
    sum += all.end;
    std::vector<uint32_t> ranks;
    for (uint32_t r = all.start; r < all.end && ranks.size() < fuzzing::kMaxSteps; ++r) ranks.push_back(r);
    index->select_batch_in_place(0, ranks);
  }
  return sum == 1 ? 1 : 0;
}
