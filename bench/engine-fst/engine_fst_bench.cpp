// Transducer and term dictionary benchmarks over 1,000,000 random sorted keys (targets:
// build >= 2 million keys/s, a lookup <= 250 ns).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/write.h"
#include "fst/builder.h"
#include "fst/fst.h"
#include "fst/stream.h"
#include "termdict/term_dictionary.h"

using namespace sevrik;

namespace {

constexpr size_t kKeys = 1000000;

// Word-like keys: lowercase, 3 to 14 bytes.
const std::vector<std::string>& keys() {
  static const std::vector<std::string> k = [] {
    std::mt19937_64 rng(42);
    std::set<std::string> s;
    while (s.size() < kKeys) {
      std::string w(3 + rng() % 12, 'a');
      for (auto& c : w) c = static_cast<char>('a' + rng() % 26);
      s.insert(std::move(w));
    }
    return std::vector<std::string>(s.begin(), s.end());
  }();
  return k;
}

std::vector<uint8_t> build_fst() {
  VecWriter out;
  auto b = fst::Builder::create(out);
  uint64_t i = 0;
  for (const auto& k : keys()) (void)(*b)->insert(k, i++);
  (void)(*b)->into_inner();
  return out.take();
}

const fst::Fst& the_fst() {
  static const fst::Fst f = *fst::Fst::open(SharedBytes(build_fst()));
  return f;
}

void BM_FstBuild(benchmark::State& state) {
  (void)keys();
  for (auto _ : state) benchmark::DoNotOptimize(build_fst());
  state.SetItemsProcessed(state.iterations() * kKeys);
  state.counters["bytes_per_key"] = double(the_fst().as_bytes().size()) / kKeys;
}
BENCHMARK(BM_FstBuild)->Unit(benchmark::kMillisecond);

void BM_FstGetPresent(benchmark::State& state) {
  const auto& f = the_fst();
  std::vector<size_t> order(kKeys);
  for (size_t i = 0; i < kKeys; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937_64(1));
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.get(keys()[order[i]]));
    if (++i == kKeys) i = 0;
  }
}
BENCHMARK(BM_FstGetPresent);

// The same lookups in key order: the nodes stay in cache, so this is the decoding cost.
void BM_FstGetSequential(benchmark::State& state) {
  const auto& f = the_fst();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.get(keys()[i]));
    if (++i == kKeys) i = 0;
  }
}
BENCHMARK(BM_FstGetSequential);

void BM_FstGetAbsent(benchmark::State& state) {
  const auto& f = the_fst();
  size_t i = 0;
  for (auto _ : state) {
    const std::string k = keys()[i] + "q";
    benchmark::DoNotOptimize(f.get(k));
    i = (i + 7919) % kKeys;
  }
}
BENCHMARK(BM_FstGetAbsent);

void BM_FstStreamAll(benchmark::State& state) {
  const auto& f = the_fst();
  for (auto _ : state) {
    auto s = f.range().into_stream();
    size_t n = 0;
    while (s.next()) ++n;
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_FstStreamAll)->Unit(benchmark::kMillisecond);

void BM_TermDictionaryGet(benchmark::State& state) {
  static const TermDictionary dict = [] {
    VecWriter out;
    auto b = TermDictionaryBuilder::create(out);
    uint64_t off = 0;
    for (const auto& k : keys()) {
      (void)(*b)->add_key(k);
      (void)(*b)->add_term_info(TermInfo{1, {off, off + 17}, {0, 0}});
      off += 17;
    }
    (void)(*b)->finish();
    const uint8_t type[4] = {1, 0, 0, 0};
    (void)out.write_all(std::span<const uint8_t>(type, 4));
    return *TermDictionary::open(FileSlice::from_bytes(out.take()));
  }();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dict.get(keys()[i]));
    i = (i + 7919) % kKeys;
  }
}
BENCHMARK(BM_TermDictionaryGet);

}  // namespace

BENCHMARK_MAIN();
