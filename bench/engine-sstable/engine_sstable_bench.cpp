// Sorted-string table benchmarks over 1,000,000 random sorted keys.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "../common/word_keys.h"
#include "common/write.h"
#include "sstable/dictionary.h"
#include "sstable/writer.h"

using namespace sevrik;
using namespace sevrik::sstable;

namespace {

constexpr size_t kKeys = 1000000;

// Generated once, on the first call, then shared by the build and the lookups. The order matters:
// build() inserts the keys as they stand here.
const std::vector<std::string>& keys() {
  static const std::vector<std::string> k = bench::sorted_word_keys(kKeys);
  return k;
}

std::vector<uint8_t> build() {
  VecWriter out;
  Writer<VoidSSTable> w(out);
  for (const auto& k : keys()) (void)w.insert(k, VoidValue{});
  (void)w.finish();
  return out.take();
}

const Dictionary<VoidSSTable>& dict() {
  static const Dictionary<VoidSSTable> d = *Dictionary<VoidSSTable>::from_bytes(SharedBytes(build()));
  return d;
}

// Touching keys() before the loop keeps key generation out of the timed builds.
void BM_SSTableBuild(benchmark::State& state) {
  size_t size = 0;
  (void)keys();
  for (auto _ : state) size = build().size();
  // Items are keys, not tables, so the rate reads as keys per second.
  state.SetItemsProcessed(state.iterations() * kKeys);
  state.counters["bytes_per_key"] = double(size) / kKeys;
}
BENCHMARK(BM_SSTableBuild)->Unit(benchmark::kMillisecond);

void BM_SSTableTermOrd(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dict().term_ord(keys()[i]));
    // The stride shares no factor with 1,000,000, so every position comes up once before any
    // repeats; position 997,794 wraps to 5,713.
    i = (i + 7919) % kKeys;
  }
}
BENCHMARK(BM_SSTableTermOrd);

void BM_SSTableOrdToTerm(benchmark::State& state) {
  std::vector<uint8_t> key;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dict().ord_to_term(i, key));
    i = (i + 7919) % kKeys;
  }
}
BENCHMARK(BM_SSTableOrdToTerm);

void BM_SSTableRange100(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    // The upper bound is exclusive: i = 0 covers positions 0 to 99. Near the end it is clamped to
    // the last key, so i = 999,950 covers only 49.
    auto s = dict().range().ge(keys()[i]).lt(keys()[std::min(kKeys - 1, i + 100)]).into_stream();
    size_t n = 0;
    while (s->advance()) ++n;
    benchmark::DoNotOptimize(n);
    i = (i + 7919) % kKeys;
  }
}
BENCHMARK(BM_SSTableRange100);

}  // namespace

BENCHMARK_MAIN();
