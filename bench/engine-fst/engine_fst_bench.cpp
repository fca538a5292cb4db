// Transducer and term dictionary benchmarks over 1,000,000 random sorted keys (targets:
// build >= 2 million keys/s, a lookup <= 250 ns). The keys each lookup benchmark asks for
// are laid out back to back in one buffer, in the order they are asked, before timing
// starts, so the timed loop reads the next key sequentially and measures the transducer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <string_view>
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

// Query keys back to back in one buffer, in the order they are looked up.
class QueryKeys {
 public:
  template <typename Pick>
  QueryKeys(size_t n, Pick pick) {
    ends_.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      text_ += pick(i);
      ends_.push_back(text_.size());
    }
  }
  size_t size() const { return ends_.size(); }
  std::string_view operator[](size_t i) const {
    const size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(begin, ends_[i] - begin);
  }

 private:
  std::string text_;
  std::vector<size_t> ends_;
};

// Every key once, in a shuffled order.
const QueryKeys& shuffled_keys() {
  static const QueryKeys q = [] {
    std::vector<size_t> order(kKeys);
    for (size_t i = 0; i < kKeys; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937_64(1));
    return QueryKeys(kKeys, [&](size_t i) { return keys()[order[i]]; });
  }();
  return q;
}

// Every key once, in key order.
const QueryKeys& sorted_keys() {
  static const QueryKeys q(kKeys, [](size_t i) { return keys()[i]; });
  return q;
}

// Keys that are not in the transducer (a present key and "q"), in a strided order.
const QueryKeys& absent_keys() {
  static const QueryKeys q(kKeys, [](size_t i) { return keys()[i * 7919 % kKeys] + "q"; });
  return q;
}

// Cycles through `q`, one key per benchmark iteration.
template <typename Lookup>
void run_lookups(benchmark::State& state, const QueryKeys& q, Lookup lookup) {
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lookup(q[i]));
    if (++i == q.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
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
  run_lookups(state, shuffled_keys(), [&](std::string_view k) { return f.get(k); });
}
BENCHMARK(BM_FstGetPresent);

// The same lookups in key order: the nodes stay in cache, so this is the decoding cost.
void BM_FstGetSequential(benchmark::State& state) {
  const auto& f = the_fst();
  run_lookups(state, sorted_keys(), [&](std::string_view k) { return f.get(k); });
}
BENCHMARK(BM_FstGetSequential);

void BM_FstGetAbsent(benchmark::State& state) {
  const auto& f = the_fst();
  run_lookups(state, absent_keys(), [&](std::string_view k) { return f.get(k); });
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
      (void)(*b)->add_term(k);
      (void)(*b)->add_term_info(TermInfo{1, {off, off + 17}, {0, 0}});
      off += 17;
    }
    (void)(*b)->finish();
    const uint8_t type[4] = {1, 0, 0, 0};
    (void)out.write_all(std::span<const uint8_t>(type, 4));
    return *TermDictionary::open(FileSlice::from_bytes(out.take()));
  }();
  static const QueryKeys strided(kKeys, [](size_t i) { return keys()[i * 7919 % kKeys]; });
  run_lookups(state, strided, [&](std::string_view k) { return dict.get(k); });
}
BENCHMARK(BM_TermDictionaryGet);

}  // namespace

BENCHMARK_MAIN();
