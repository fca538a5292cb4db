// libFuzzer target: a document store body (compressed blocks, skip index, store footer).
// Documents are fetched by id (decoded and raw) until the first failure, then walked
// through the raw iterator.
#include "fuzz_input.h"
#include "store/store_reader.h"

using namespace sevrik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzInput in(data, size);
  auto store = StoreReader::open(in.rest_slice(), 4);
  if (!store) return 0;
  uint64_t sum = 0;
  for (uint32_t doc = 0; doc < fuzzing::kMaxSteps; ++doc) {
    auto decoded = store->get(doc);
    auto raw = store->get_document_bytes(doc);
    if (!raw) break;
    sum += raw->size() + (decoded ? decoded->field_values().size() : 0);
  }
  auto it = store->iter_raw();
  for (uint32_t steps = 0; steps < fuzzing::kMaxSteps; ++steps) {
    auto next = it.next();
    if (!next || !*next) break;
    sum += (*next)->size();
  }
  return sum == 1 ? 1 : 0;
}
