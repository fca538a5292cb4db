// Postings and positions decoding.
//
// One term over 4,000,000 documents with 1,000,000 of them (random, so about 4 doc bits
// per block), written by the field serializer into heap buffers, then read:
//   - block by block (BlockSegmentPostings::advance), docs only and docs with frequencies:
//     the decode rate the scorers' block loops get; target >= 1 billion doc ids per second;
//   - document by document (SegmentPostings::advance), and by random seeks;
//   - positions (about 3 per document) through SegmentPostings::positions;
//   - 20,000 short lists of 1 to 127 documents, each only a tail of variable-length deltas
//     (the common list of a small documentation set), docs with frequencies: beside the
//     packed blocks' rate;
//   - the memory bandwidth of this machine (a sequential read of 256 MiB), and from it the
//     physical floor: doc ids per second if the list had to come from memory at that rate.
//
//   ./engine_postings_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "common/write.h"
#include "positions/position_reader.h"
#include "postings/block_segment_postings.h"
#include "postings/field_serializer.h"
#include "postings/segment_postings.h"
#include "termdict/term_dictionary.h"

namespace sevrik {
namespace {

constexpr uint32_t kNumDocs = 4'000'000;
constexpr uint32_t kDocFreq = 1'000'000;

struct Corpus {
  IndexRecordOption mode;
  VecWriter terms, postings, positions;
  TermInfo info;
  uint64_t num_positions = 0;

  explicit Corpus(IndexRecordOption m) : mode(m) {
    std::mt19937 rng(1);
    std::vector<DocId> docs;
    docs.reserve(kDocFreq);
    // Every document with probability 1/4.
    for (DocId d = 0; docs.size() < kDocFreq; ++d) {
      if (rng() % 4 == 0) docs.push_back(d);
    }
    auto field = FieldSerializer::create(terms, postings, positions, mode, 0, std::nullopt);
    if (!field) std::abort();
    (void)(*field)->new_term("term", kDocFreq, true);
    std::vector<uint32_t> deltas;
    for (DocId d : docs) {
      const uint32_t tf = has_freq(mode) ? 1 + (rng() % 8 == 0 ? rng() % 10 : 1) : 0;
      deltas.clear();
      if (has_positions(mode)) {
        for (uint32_t k = 0; k < tf; ++k) deltas.push_back(k == 0 ? rng() % 200 : 1 + rng() % 30);
        num_positions += tf;
      }
      (*field)->write_doc(d, tf, deltas);
    }
    if (!(*field)->close()) std::abort();
    auto dict = TermDictionary::open(FileSlice::from_bytes(terms.bytes()));
    info = **dict->get("term");
    postings_slice = FileSlice::from_bytes({postings.bytes().begin() + 8, postings.bytes().end()});
    positions_slice = FileSlice::from_bytes(positions.bytes());
  }

  // The sections as a segment reader holds them (opening a cursor shares, never copies).
  FileSlice postings_slice = FileSlice::empty();
  FileSlice positions_slice = FileSlice::empty();

  BlockSegmentPostings open_blocks(IndexRecordOption requested) const {
    return *BlockSegmentPostings::open(info.doc_freq, postings_slice, mode, requested);
  }
  SegmentPostings open_postings(IndexRecordOption requested) const {
    std::optional<PositionReader> reader;
    if (has_positions(mode) && has_positions(requested)) reader = *PositionReader::open(positions_slice);
    return SegmentPostings(open_blocks(requested), std::move(reader));
  }
  double bytes_per_doc() const { return static_cast<double>(info.postings_range.len()) / kDocFreq; }
};

const Corpus& corpus(IndexRecordOption mode) {
  static const Corpus basic(IndexRecordOption::Basic);
  static const Corpus freq(IndexRecordOption::Freq);
  static const Corpus position(IndexRecordOption::Position);
  return mode == IndexRecordOption::Basic ? basic : mode == IndexRecordOption::Freq ? freq : position;
}

void docs_per_second(benchmark::State& state, uint64_t docs, double bytes_per_doc) {
  state.counters["docs/s"] = benchmark::Counter(static_cast<double>(docs), benchmark::Counter::kIsRate);
  state.counters["bytes/doc"] = bytes_per_doc;
}

void BM_DecodeBlocks(benchmark::State& state) {
  const auto mode = static_cast<IndexRecordOption>(state.range(0));
  const Corpus& c = corpus(mode);
  uint64_t docs = 0;
  for (auto _ : state) {
    BlockSegmentPostings blocks = c.open_blocks(mode);
    uint64_t sum = 0;
    while (blocks.block_len() > 0) {
      sum += blocks.doc(blocks.block_len() - 1) + blocks.freq(0);
      docs += blocks.block_len();
      blocks.advance();
    }
    benchmark::DoNotOptimize(sum);
  }
  docs_per_second(state, docs, c.bytes_per_doc());
  state.SetLabel(mode == IndexRecordOption::Basic ? "doc ids: target >= 1e9 docs/s"
                                                  : "doc ids and frequencies: no target");
}
BENCHMARK(BM_DecodeBlocks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// 20,000 terms of 1 to 127 documents each (gaps of 1 to 60, every fourth up to 5,000), one
// to three occurrences: every list is a tail of variable-length deltas, none has a block.
struct ShortLists {
  static constexpr uint32_t kNumTerms = 20'000;
  VecWriter terms, postings, positions;
  std::vector<TermInfo> infos;
  FileSlice postings_slice = FileSlice::empty();
  uint64_t num_docs = 0;

  ShortLists() {
    std::mt19937 rng(2);
    auto field = FieldSerializer::create(terms, postings, positions, IndexRecordOption::Freq, 0, std::nullopt);
    if (!field) std::abort();
    char name[16];
    for (uint32_t t = 0; t < kNumTerms; ++t) {
      std::snprintf(name, sizeof name, "t%05u", t);
      const uint32_t doc_freq = 1 + rng() % 127;
      const std::string_view key(name);
      if (!(*field)->new_term(std::span(reinterpret_cast<const uint8_t*>(key.data()), key.size()), doc_freq, true)) {
        std::abort();
      }
      DocId d = rng() % 60;
      for (uint32_t k = 0; k < doc_freq; ++k) {
        (*field)->write_doc(d, 1 + rng() % 3, {});
        d += 1 + rng() % (rng() % 4 == 0 ? 5000 : 60);
      }
      if (!(*field)->close_term()) std::abort();
      num_docs += doc_freq;
    }
    if (!(*field)->close()) std::abort();
    auto dict = TermDictionary::open(FileSlice::from_bytes(terms.bytes()));
    for (uint32_t t = 0; t < kNumTerms; ++t) {
      std::snprintf(name, sizeof name, "t%05u", t);
      infos.push_back(**dict->get(name));
    }
    postings_slice = FileSlice::from_bytes({postings.bytes().begin() + 8, postings.bytes().end()});
    // Every list must read back whole and undamaged, or the figure would measure errors.
    for (const TermInfo& info : infos) {
      BlockSegmentPostings blocks = open(info);
      if (blocks.block_len() != info.doc_freq || blocks.error()) std::abort();
    }
  }

  BlockSegmentPostings open(const TermInfo& info) const {
    return *BlockSegmentPostings::open(info.doc_freq,
                                       *postings_slice.slice(info.postings_range.start, info.postings_range.end),
                                       IndexRecordOption::Freq, IndexRecordOption::Freq);
  }
};

void BM_DecodeTails(benchmark::State& state) {
  static const ShortLists lists;
  uint64_t docs = 0;
  for (auto _ : state) {
    uint64_t sum = 0;
    for (const TermInfo& info : lists.infos) {
      BlockSegmentPostings blocks = lists.open(info);
      sum += blocks.doc(blocks.block_len() - 1) + blocks.freq(0);
    }
    docs += lists.num_docs;
    benchmark::DoNotOptimize(sum);
  }
  state.counters["docs/s"] = benchmark::Counter(static_cast<double>(docs), benchmark::Counter::kIsRate);
  state.SetLabel("short lists, tails only, with frequencies (opening each list included): no target; "
                 "beside the packed blocks above");
}
BENCHMARK(BM_DecodeTails)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AdvanceDocs(benchmark::State& state) {
  const Corpus& c = corpus(IndexRecordOption::Freq);
  uint64_t docs = 0;
  for (auto _ : state) {
    SegmentPostings p = c.open_postings(IndexRecordOption::Freq);
    uint64_t sum = 0;
    for (DocId d = p.doc(); d != TERMINATED; d = p.advance()) sum += d + p.term_freq();
    docs += kDocFreq;
    benchmark::DoNotOptimize(sum);
  }
  docs_per_second(state, docs, c.bytes_per_doc());
  state.SetLabel("document at a time with frequencies: no target");
}
BENCHMARK(BM_AdvanceDocs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Seek(benchmark::State& state) {
  const Corpus& c = corpus(IndexRecordOption::Basic);
  const uint32_t gap = static_cast<uint32_t>(state.range(0));
  uint64_t seeks = 0;
  for (auto _ : state) {
    SegmentPostings p = c.open_postings(IndexRecordOption::Basic);
    uint64_t sum = 0;
    for (DocId target = gap; target < kNumDocs; target += gap) sum += p.seek(target);
    seeks += kNumDocs / gap;
    benchmark::DoNotOptimize(sum);
  }
  state.counters["ns/seek"] =
      benchmark::Counter(static_cast<double>(seeks), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel("seek every " + std::to_string(gap) + " doc ids: no target");
}
BENCHMARK(BM_Seek)->Arg(64)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Positions(benchmark::State& state) {
  const Corpus& c = corpus(IndexRecordOption::Position);
  uint64_t positions = 0;
  std::vector<uint32_t> out;
  for (auto _ : state) {
    SegmentPostings p = c.open_postings(IndexRecordOption::Position);
    uint64_t sum = 0;
    for (DocId d = p.doc(); d != TERMINATED; d = p.advance()) {
      p.positions(out);
      sum += out.back();
    }
    positions += c.num_positions;
    benchmark::DoNotOptimize(sum);
  }
  state.counters["positions/s"] = benchmark::Counter(static_cast<double>(positions), benchmark::Counter::kIsRate);
  state.SetLabel("every document's positions: no target");
}
BENCHMARK(BM_Positions)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemoryBandwidth(benchmark::State& state) {
  static const std::vector<uint64_t> buffer(256u << 17, 1);  // 256 MiB
  for (auto _ : state) {
    uint64_t sum = 0;
    for (uint64_t v : buffer) sum += v;
    benchmark::DoNotOptimize(sum);
  }
  const double bytes = static_cast<double>(buffer.size() * sizeof(uint64_t));
  state.counters["GB/s"] = benchmark::Counter(bytes / 1e9, benchmark::Counter::kIsIterationInvariantRate);
  // The physical floor of the doc-id decode: the list streamed from memory at this rate.
  state.counters["floor docs/s"] = benchmark::Counter(bytes / corpus(IndexRecordOption::Basic).bytes_per_doc(),
                                                      benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel("sequential read of 256 MiB: the floor for a list not in cache");
}
BENCHMARK(BM_MemoryBandwidth)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace sevrik

BENCHMARK_MAIN();
