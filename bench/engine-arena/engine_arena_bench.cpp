// The indexing arena's term map and the block bit packer.
//
// Hash map: the tokens of a Markdown corpus, as the "default" tokenizer chain cuts them, go
// through `mutate_or_create` one by one into a fresh map (the segment writer's 524,288-slot
// table), then every token is looked up again. Corpus: the file named by SEVRIK_BENCH_TEXT,
// otherwise the Markdown files under /usr/share/doc (up to 16 MB).
//
// Block bit packer: 1,024 random blocks per width (512 KiB of values, warm in cache), packed
// and unpacked in the plain and the strictly sorted mode by each implementation the CPU
// runs. GB/s counts the 512 bytes of u32 values per block (read by pack, written by unpack).
//
//   ./engine_arena_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bitpacker/block_bit_packer.h"
#include "stacker/arena_hashmap.h"
#include "tokenizer/tokenizer_manager.h"

namespace sevrik {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string corpus_text() {
  if (const char* path = std::getenv("SEVRIK_BENCH_TEXT")) return read_file(path);
  std::string text;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/doc", ec);
       !ec && it != std::filesystem::recursive_directory_iterator() && text.size() < (16u << 20); it.increment(ec)) {
    if (it->is_regular_file(ec) && it->path().extension() == ".md") text += read_file(it->path()) + "\n";
  }
  return text;
}

// The corpus's tokens back to back in one buffer (as the tokenizer hands them over, one at a
// time from a small reused buffer, rather than as separate heap strings).
struct Tokens {
  std::string text;
  std::vector<uint32_t> ends;
  size_t size() const { return ends.size(); }
  bool empty() const { return ends.empty(); }
  std::span<const uint8_t> operator[](size_t i) const {
    const uint32_t begin = i == 0 ? 0 : ends[i - 1];
    return {reinterpret_cast<const uint8_t*>(text.data()) + begin, ends[i] - begin};
  }
};

const Tokens& tokens() {
  static const Tokens all = [] {
    const std::string text = corpus_text();
    Tokens out;
    auto analyzer = TokenizerManager::create_default().get("default");
    auto stream = analyzer->token_stream(text);
    while (stream->advance()) {
      out.text += stream->token().text;
      out.ends.push_back(static_cast<uint32_t>(out.text.size()));
    }
    return out;
  }();
  return all;
}

constexpr size_t kTermTableSlots = 524288;

void BM_TermMapInsert(benchmark::State& state) {
  const auto& toks = tokens();
  if (toks.empty()) return state.SkipWithError("no corpus (set SEVRIK_BENCH_TEXT)");
  size_t distinct = 0;
  for (auto _ : state) {
    auto map = ArenaHashMap::with_capacity(kTermTableSlots);
    for (size_t i = 0; i < toks.size(); ++i) {
      auto r = map.mutate_or_create<uint32_t>(toks[i], [](std::optional<uint32_t> v) { return v ? *v + 1 : 1u; });
      benchmark::DoNotOptimize(r);
    }
    distinct = map.len();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * toks.size()));
  state.counters["tokens"] = static_cast<double>(toks.size());
  state.counters["distinct"] = static_cast<double>(distinct);
  state.counters["ns/token"] = benchmark::Counter(static_cast<double>(toks.size()),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
  state.SetLabel("no target (one call per indexed token)");
}

void BM_TermMapLookup(benchmark::State& state) {
  const auto& toks = tokens();
  if (toks.empty()) return state.SkipWithError("no corpus (set SEVRIK_BENCH_TEXT)");
  auto map = ArenaHashMap::with_capacity(kTermTableSlots);
  for (size_t i = 0; i < toks.size(); ++i) {
    (void)map.mutate_or_create<uint32_t>(toks[i], [](std::optional<uint32_t>) { return 1u; });
  }
  for (auto _ : state) {
    for (size_t i = 0; i < toks.size(); ++i) benchmark::DoNotOptimize(map.get<uint32_t>(toks[i]));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * toks.size()));
  state.counters["ns/lookup"] = benchmark::Counter(static_cast<double>(toks.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
  state.SetLabel("target <= 30 ns per lookup");
}
BENCHMARK(BM_TermMapInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TermMapLookup)->Unit(benchmark::kMillisecond);

constexpr size_t kBlocks = 1024;
using Block = std::array<uint32_t, 128>;

// Blocks whose plain and strictly sorted widths are both `bits`.
const std::vector<Block>& blocks(int bits) {
  static std::array<std::vector<Block>, 33> cache;
  auto& b = cache[bits];
  if (b.empty()) {
    std::mt19937 rng(bits);
    const uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    b.resize(kBlocks);
    for (auto& block : b) {
      for (auto& v : block) v = static_cast<uint32_t>(rng()) & mask;
    }
  }
  return b;
}

enum Op { kPack, kUnpack };
enum Mode { kPlain, kStrictlySorted };

void BM_Block(benchmark::State& state) {
  const auto isa = static_cast<BlockBitPacker::Isa>(state.range(0));
  const auto op = static_cast<Op>(state.range(1));
  const auto mode = static_cast<Mode>(state.range(2));
  const auto bits = static_cast<uint8_t>(state.range(3));
  if (!BlockBitPacker::is_supported(isa)) return state.SkipWithError("not supported by this CPU");
  const BlockBitPacker packer(isa);
  const size_t stride = BlockBitPacker::compressed_block_size(bits);
  std::vector<Block> values = blocks(bits);
  if (mode == kStrictlySorted) {  // turn the random gaps into doc ids (a term's first block)
    for (auto& block : values) {
      uint32_t doc = 0xFFFFFFFF;  // so that doc[0] = gap[0]
      for (auto& v : block) v = doc += v + 1;
    }
  }
  std::vector<uint8_t> packed(kBlocks * stride + 16);
  for (size_t i = 0; i < kBlocks; ++i) {
    std::span<uint8_t> out(packed.data() + i * stride, stride);
    if (mode == kPlain) packer.compress(values[i], out, bits);
    else packer.compress_strictly_sorted(std::nullopt, values[i], out, bits);
  }
  std::vector<Block> decoded(kBlocks);
  for (auto _ : state) {
    for (size_t i = 0; i < kBlocks; ++i) {
      std::span<uint8_t> area(packed.data() + i * stride, stride);
      if (op == kPack) {
        if (mode == kPlain) packer.compress(values[i], area, bits);
        else packer.compress_strictly_sorted(std::nullopt, values[i], area, bits);
      } else {
        if (mode == kPlain) packer.decompress(area, decoded[i], bits);
        else packer.decompress_strictly_sorted(std::nullopt, area, decoded[i], bits);
      }
    }
    benchmark::ClobberMemory();
  }
  if (op == kUnpack && decoded != values) return state.SkipWithError("decoded blocks differ");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlocks * 128 * 4));
  const bool simd = isa != BlockBitPacker::Isa::Scalar;
  state.SetLabel(std::string(BlockBitPacker::isa_name(isa)) + " " + (op == kPack ? "pack" : "unpack") + " " +
                 (mode == kPlain ? "plain" : "strictly-sorted") + " width " + std::to_string(bits) +
                 (simd && op == kUnpack && bits <= 16 ? ": target >= 4 GB/s" : ": no target"));
}

void block_args(benchmark::internal::Benchmark* b) {
  for (int op : {kUnpack, kPack}) {
    for (int mode : {kPlain, kStrictlySorted}) {
      for (int bits : {0, 1, 3, 4, 7, 8, 12, 16, 20, 24, 32}) {
        for (auto isa : {BlockBitPacker::Isa::Avx2, BlockBitPacker::Isa::Sse2, BlockBitPacker::Isa::Scalar}) {
          b->Args({static_cast<int64_t>(isa), op, mode, bits});
        }
      }
    }
  }
  b->ArgNames({"isa", "op", "mode", "bits"});
}
BENCHMARK(BM_Block)->Apply(block_args)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sevrik

BENCHMARK_MAIN();
