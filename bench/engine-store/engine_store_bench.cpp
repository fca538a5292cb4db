// Speed of the document store.
//
// Input: about 16 MB of generated Markdown-like documents of 2 to 20 KB, each stored with a
// title, a path and its content as the binary document form. Targets (printed in the label
// column): writing >= 200 MB/s with LZ4; a warm `get` <= 2 us, a cold one <= 20 us.
//
//   ./engine_store_bench --benchmark_counters_tabular=true
//
// Write figures count the documents' binary bytes per second into a sink that keeps
// nothing. `get` figures: warm repeats documents of cached blocks; cold reads through a
// reader without a cache (every get reads and decompresses its block); "working set"
// picks documents at random over a store of far more blocks than the cache of 100 holds.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/file_slice.h"
#include "common/write.h"
#include "schema/doc_codec.h"
#include "schema/schema.h"
#include "store/store_reader.h"
#include "store/store_writer.h"

namespace sevrik {
namespace {

constexpr size_t kCorpusBytes = 16 << 20;
constexpr size_t kBlockSize = 16384;
constexpr size_t kReaderCacheBlocks = 100;  // the searcher's default

std::string markdown_doc(std::mt19937_64& rng, size_t target) {
  static const char* const kWords[] = {
      "the",    "kernel",   "driver", "memory", "allocation", "interrupt", "handler", "returns", "value",
      "device", "function", "called", "when",   "process",    "scheduler", "lock",    "mutex",   "buffer",
      "page",   "mapping",  "of",     "to",     "and",        "is",        "a",       "in",      "for",
      "CONFIG", "struct",   "int",    "void",   "NULL",       "0x1f",      "2048",    "Linux",   "API"};
  std::string out = "# " + std::string(kWords[rng() % std::size(kWords)]) + " overview\n\n";
  size_t line = 0;
  while (out.size() < target) {
    if (line % 25 == 0) out += "\n## Section " + std::to_string(line / 25) + "\n\n";
    if (line % 17 == 5) out += "```c\nstatic int probe(struct device *dev) { return -EINVAL; }\n```\n";
    if (line % 9 == 3) out += "- ";
    const size_t n = 6 + rng() % 12;
    for (size_t i = 0; i < n; ++i) {
      out += kWords[rng() % std::size(kWords)];
      out += (rng() % 11 == 0) ? ", " : " ";
    }
    out += (rng() % 5 == 0) ? "(see `foo_bar()`).\n" : ".\n";
    ++line;
  }
  return out;
}

struct Corpus {
  std::vector<std::vector<uint8_t>> docs;  // binary document forms
  size_t total_bytes = 0;
};

const Corpus& corpus() {
  static const Corpus c = [] {
    SchemaBuilder b;
    const Field title = *b.add_text_field("title", STORED_FLAG);
    const Field path = *b.add_text_field("path", STORED_FLAG);
    const Field content = *b.add_text_field("content", STORED_FLAG);
    const Schema schema = std::move(b).build();
    std::mt19937_64 rng(42);
    Corpus out;
    while (out.total_bytes < kCorpusBytes) {
      SevrikDocument doc;
      const size_t n = out.docs.size();
      doc.add_text(title, "Document " + std::to_string(n));
      doc.add_text(path, "Documentation/subsystem/doc-" + std::to_string(n) + ".md");
      doc.add_text(content, markdown_doc(rng, 2048 + rng() % (18 * 1024)));
      out.docs.push_back(*serialize_doc_to_vec(doc, schema));
      out.total_bytes += out.docs.back().size();
    }
    return out;
  }();
  return c;
}

// Keeps nothing but the byte count, so the figures are the store's own work.
class DiscardWriter final : public TerminatingWrite {
 public:
  IoResult<size_t> write(std::span<const uint8_t> buf) override {
    written_ += buf.size();
    return buf.size();
  }
  IoResult<void> flush() override { return {}; }
  IoResult<void> terminate_ref() override { return {}; }

 private:
  uint64_t written_ = 0;
};

void write_corpus(benchmark::State& state, bool threaded) {
  const Corpus& c = corpus();
  for (auto _ : state) {
    auto writer = StoreWriter::create(std::make_unique<DiscardWriter>(), Compressor::Lz4, kBlockSize, threaded);
    for (const auto& d : c.docs) {
      if (!writer->store_bytes(d)) state.SkipWithError("store_bytes failed");
    }
    if (!writer->close()) state.SkipWithError("close failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.total_bytes));
  state.SetLabel("target >= 200 MB/s");
}

void BM_WriteLz4Inline(benchmark::State& state) { write_corpus(state, false); }
void BM_WriteLz4Threaded(benchmark::State& state) { write_corpus(state, true); }
BENCHMARK(BM_WriteLz4Inline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteLz4Threaded)->Unit(benchmark::kMillisecond)->UseRealTime();

// Appends to a vector the caller owns (the writer releases its output at close).
class CollectWriter final : public TerminatingWrite {
 public:
  explicit CollectWriter(std::vector<uint8_t>& dst) : dst_(dst) {}
  IoResult<size_t> write(std::span<const uint8_t> buf) override {
    dst_.insert(dst_.end(), buf.begin(), buf.end());
    return buf.size();
  }
  IoResult<void> flush() override { return {}; }
  IoResult<void> terminate_ref() override { return {}; }

 private:
  std::vector<uint8_t>& dst_;
};

// The corpus as one LZ4 store.
const std::vector<uint8_t>& store_bytes() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> out;
    auto writer = StoreWriter::create(std::make_unique<CollectWriter>(out), Compressor::Lz4, kBlockSize, false);
    for (const auto& d : corpus().docs) (void)writer->store_bytes(d);
    (void)writer->close();
    return out;
  }();
  return bytes;
}

StoreReader open_reader(size_t cache_blocks) {
  return std::move(*StoreReader::open(FileSlice(SharedBytes::copy_from(std::span<const uint8_t>(store_bytes()))), cache_blocks));
}

void report_cache(benchmark::State& state, const StoreReader& reader, const char* target) {
  const CacheStats s = reader.cache_stats();
  state.counters["hit_ratio"] = s.cache_hits + s.cache_misses == 0
                                    ? 0.0
                                    : static_cast<double>(s.cache_hits) / static_cast<double>(s.cache_hits + s.cache_misses);
  state.SetLabel(target);
}

// Documents of 8 blocks, all in the cache after the first round.
void BM_GetWarm(benchmark::State& state) {
  StoreReader reader = open_reader(kReaderCacheBlocks);
  std::mt19937 rng(1);
  std::vector<uint32_t> ids;
  for (int i = 0; i < 64; ++i) ids.push_back(rng() % 40);
  size_t i = 0;
  for (auto _ : state) {
    auto doc = reader.get(ids[i++ % ids.size()]);
    benchmark::DoNotOptimize(doc);
  }
  report_cache(state, reader, "target <= 2 us");
}
BENCHMARK(BM_GetWarm)->Unit(benchmark::kMicrosecond);

void BM_GetCold(benchmark::State& state) {
  StoreReader reader = open_reader(0);
  const auto n = static_cast<uint32_t>(corpus().docs.size());
  std::mt19937 rng(2);
  for (auto _ : state) {
    auto doc = reader.get(rng() % n);
    benchmark::DoNotOptimize(doc);
  }
  report_cache(state, reader, "target <= 20 us");
}
BENCHMARK(BM_GetCold)->Unit(benchmark::kMicrosecond);

void BM_GetWorkingSetLargerThanCache(benchmark::State& state) {
  StoreReader reader = open_reader(kReaderCacheBlocks);
  const auto n = static_cast<uint32_t>(corpus().docs.size());
  std::mt19937 rng(3);
  for (auto _ : state) {
    auto doc = reader.get(rng() % n);
    benchmark::DoNotOptimize(doc);
  }
  report_cache(state, reader, "target <= 20 us (mostly cold)");
}
BENCHMARK(BM_GetWorkingSetLargerThanCache)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sevrik

BENCHMARK_MAIN();
