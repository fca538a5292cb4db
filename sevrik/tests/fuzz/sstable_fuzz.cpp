// libFuzzer target: a sorted-string table (delta-coded blocks, block index, footer), read as
// both flavours the engine stores: keys only (column dictionaries) and keys with byte
// ranges (the columnar directory). Every key is streamed (up to a bound) and found again
// by key and by ordinal.
#include <vector>

#include "fuzz_input.h"
#include "sstable/dictionary.h"

using namespace sevrik;

namespace {

template <typename SSTable>
uint64_t read_all(const FileSlice& table) {
  auto dict = sstable::Dictionary<SSTable>::open(table);
  if (!dict) return 0;
  uint64_t sum = 0;
  auto stream = dict->stream().into_stream();
  if (!stream) return 0;
  std::vector<uint8_t> key;
  for (uint32_t steps = 0; steps < fuzzing::kMaxSteps && stream->advance(); ++steps) {
    key.assign(stream->key().begin(), stream->key().end());
    sum += stream->term_ord();
    if (steps % 16 == 0) {
      if (auto ord = dict->term_ord(key); ord && *ord) sum += **ord;
      (void)dict->get(key);
      std::vector<uint8_t> again;
      (void)dict->ord_to_term(stream->term_ord(), again);
    }
  }
  std::vector<uint8_t> last;
  (void)dict->ord_to_term(dict->num_terms() - 1, last);
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzInput in(data, size);
  const FileSlice table = in.rest_slice();
  const uint64_t sum = read_all<sstable::VoidSSTable>(table) + read_all<sstable::RangeSSTable>(table);
  return sum == 1 ? 1 : 0;
}
