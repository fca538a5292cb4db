// libFuzzer target: a document store's skip index (layers of checkpoint blocks).
//   input := seek_step:u32 skip_index
// Layer 0 is walked whole, then documents are sought in steps.
#include "fuzz_input.h"
#include "store/skip_index.h"

using namespace sevrik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzInput in(data, size);
  const uint64_t step = in.take_u32() % 5'000 + 1;
  auto index = SkipIndex::open(SharedBytes(in.rest_vector()));
  if (!index) return 0;
  uint64_t sum = 0;
  LayerCursor cursor = index->checkpoints();
  for (uint32_t steps = 0; steps < fuzzing::kMaxSteps; ++steps) {
    auto checkpoint = cursor.next();
    if (!checkpoint) break;
    sum += checkpoint->doc_end;
  }
  for (uint64_t target = 0, steps = 0; target <= UINT32_MAX && steps < fuzzing::kMaxSteps; target += step, ++steps) {
    auto found = index->seek(static_cast<uint32_t>(target));
    if (!found || !*found) break;
    sum += (*found)->byte_end;
  }
  return sum == 1 ? 1 : 0;
}
