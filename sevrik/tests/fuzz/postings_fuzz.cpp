// libFuzzer target: one term's postings list (blocks, skip data, tail).
//   input := doc_freq:u32 record_option:u8 requested_option:u8 max_doc:u32 seek_step:u32 list
// The list is walked block by block, with block-max scores, then again by seeks.
#include <algorithm>

#include "fuzz_input.h"
#include "postings/block_segment_postings.h"

using namespace sevrik;

namespace {

IndexRecordOption option_of(uint8_t b) { return static_cast<IndexRecordOption>(b % 3); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzInput in(data, size);
  const uint32_t doc_freq = in.take_u32();
  const IndexRecordOption recorded = option_of(in.take_u8());
  const IndexRecordOption requested = option_of(in.take_u8());
  const uint32_t max_doc = in.take_u32();
  const uint32_t seek_step = in.take_u32() % 100'000 + 1;
  const FileSlice list = in.rest_slice();

  auto walked = BlockSegmentPostings::open(doc_freq, list, recorded, requested, max_doc);
  if (!walked) return 0;
  const FieldNormReader norms = FieldNormReader::constant(max_doc, 12);
  // The statistics of a sound index: no term in more documents than there are.
  const Bm25Weight weight = Bm25Weight::for_one_term_unexplained(std::min(doc_freq, max_doc), max_doc, 20.0f);
  uint64_t sum = 0;
  walked->load_block();
  for (uint32_t steps = 0; walked->block_len() > 0 && steps < fuzzing::kMaxSteps; ++steps) {
    for (size_t i = 0; i < walked->block_len(); ++i) sum += walked->doc(i);
    if (walked->freq_reading_option() == FreqReadingOption::ReadFreq) {
      for (size_t i = 0; i < walked->block_len(); ++i) sum += walked->freq(i);
    }
    if (max_doc > 0 && walked->docs().back() < max_doc) sum += static_cast<uint64_t>(walked->block_max_score(norms, weight));
    walked->advance();
  }

  auto sought = BlockSegmentPostings::open(doc_freq, list, recorded, requested, max_doc);
  if (!sought) return 0;
  for (uint64_t target = 0, steps = 0; target < TERMINATED && steps < fuzzing::kMaxSteps; target += seek_step, ++steps) {
    sought->shallow_seek(static_cast<DocId>(target));
    sought->seek(static_cast<DocId>(target));
    if (sought->block_len() == 0) break;
    sum += sought->doc(0);
  }
  return sum == 1 ? 1 : 0;  // keeps the reads; libFuzzer ignores the value
}
