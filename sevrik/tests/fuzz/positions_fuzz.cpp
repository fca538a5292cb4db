// libFuzzer target: one term's position list (block widths, packed blocks, tail).
//   input := chunk:u8 start:u32 list
// The list is read in chunks from `start` to its stream length, then once from the start.
#include <algorithm>
#include <vector>

#include "fuzz_input.h"
#include "positions/position_reader.h"

using namespace sevrik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzInput in(data, size);
  const size_t chunk = in.take_u8() % 200 + 1;
  const uint64_t start = in.take_u32();
  auto reader = PositionReader::open(in.rest_slice());
  if (!reader) return 0;
  std::vector<uint32_t> out(chunk);
  const uint64_t len = std::min<uint64_t>(reader->max_stream_len(), uint64_t{fuzzing::kMaxSteps} * 8);
  for (uint64_t offset = start % (len + 1); offset < len; offset += chunk) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk, len - offset));
    if (!reader->read(offset, std::span<uint32_t>(out.data(), n))) break;
  }
  // Past the stream's end: an error, never a read outside the list.
  (void)reader->read(reader->max_stream_len(), std::span<uint32_t>(out.data(), 1));
  (void)reader->read(0, std::span<uint32_t>(out.data(), std::min<uint64_t>(chunk, std::max<uint64_t>(len, 1))));
  return 0;
}
