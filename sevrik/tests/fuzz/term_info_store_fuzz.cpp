// libFuzzer target: a term-info store as a term dictionary section stores it.
//   input := store  (metas_len:u64 num_terms:u64 block_metas packed)
// Every ordinal's TermInfo is read (up to a bound), and ordinals past the end.
#include <algorithm>

#include "fuzz_input.h"
#include "termdict/term_info_store.h"

using namespace sevrik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzInput in(data, size);
  const uint64_t metas_len = in.take_le(8);
  const uint64_t num_terms = in.take_le(8);
  const auto rest = in.rest();
  const size_t split = static_cast<size_t>(std::min<uint64_t>(metas_len, rest.size()));
  const TermInfoStore store(num_terms, SharedBytes::copy_from(rest.first(split)),
                            SharedBytes::copy_from(rest.subspan(split)));
  uint64_t sum = 0;
  for (uint64_t ord = 0; ord < std::min<uint64_t>(num_terms, fuzzing::kMaxSteps); ++ord) {
    auto info = store.get(ord);
    if (info) sum += info->doc_freq + info->postings_range.end + info->positions_range.end;
  }
  for (uint64_t ord : {num_terms, num_terms - 1, num_terms / 2, ~uint64_t{0}}) (void)store.get(ord);
  return sum == 1 ? 1 : 0;
}
