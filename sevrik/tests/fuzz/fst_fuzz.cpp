// libFuzzer target: a finite state transducer's bytes (nodes, root address, key count).
//   input := bound_len:u8 fst
// Every key is streamed (up to a bound) and looked up again; then a bounded range and a
// lookup of the input's own leading bytes.
#include <algorithm>
#include <vector>

#include "fst/fst.h"
#include "fst/stream.h"
#include "fuzz_input.h"

using namespace sevrik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzInput in(data, size);
  const size_t bound_len = std::min<size_t>(in.take_u8() % 8, in.rest().size());
  const std::vector<uint8_t> bound(in.rest().begin(), in.rest().begin() + static_cast<std::ptrdiff_t>(bound_len));
  auto fst = fst::Fst::open(SharedBytes(in.rest_vector()));
  if (!fst) return 0;
  uint64_t sum = 0;
  {
    auto stream = fst->range().into_stream();
    std::vector<uint8_t> key;
    for (uint32_t steps = 0; steps < fuzzing::kMaxSteps; ++steps) {
      auto item = stream.next();
      if (!item) break;
      key.assign(item->key.begin(), item->key.end());
      sum += item->output;
      if (auto again = fst->get(key)) sum += *again;
    }
  }
  {
    auto stream = fst->range().ge(bound).into_stream();
    for (uint32_t steps = 0; steps < 100; ++steps) {
      if (!stream.next()) break;
    }
  }
  (void)fst->get(bound);
  (void)fst->empty_final_output();
  return sum == 1 ? 1 : 0;
}
