// Throughput of the tokenizer chains and of the binary document codec.
//
// Input: real Markdown, the file named by SEVRIK_BENCH_TEXT when set (for example the
// kernel's documentation concatenated into one file), otherwise the Markdown files under
// /usr/share/doc (generated Markdown when there are none); and a generated mixed-script
// text. Each figure is printed with its target in the label column.
//
// BM_NaiveSplitLower is the yardstick run on the same Markdown in the same run: a plain
// loop that splits at ASCII separators, lower-cases ASCII letters into a token buffer and
// counts the tokens. The default chain's target is at least 0.9 times its MB/s.
//
//   ./engine_tokenizer_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "../common/markdown_corpus.h"
#include "schema/doc_codec.h"
#include "tokenizer/tokenizer_manager.h"

namespace sevrik {
namespace {

constexpr size_t kCorpusBytes = 8 << 20;

std::string generated_markdown() {
  std::mt19937_64 rng(42);
  std::string out;
  out.reserve(kCorpusBytes + 256);
  bench::append_generated_markdown(out, rng, kCorpusBytes, 40, "foo");
  return out;
}

std::string generated_mixed_unicode() {
  static const char* const kWords[] = {"École",  "façade", "Straße", "größer", "Ελληνικά", "μνήμη", "память",
                                       "драйвер", "日本語", "テスト",  "カーネル", "中文",   "naïve",  "kernel",
                                       "driver",  "memory", "42",     "Ⅻ",       "½",      "ǅemal"};
  std::mt19937_64 rng(7);
  std::string out;
  out.reserve(kCorpusBytes + 64);
  while (out.size() < kCorpusBytes) {
    out += kWords[rng() % std::size(kWords)];
    out += (rng() % 9 == 0) ? ". " : " ";
  }
  return out;
}

const std::string& ascii_text() {
  static const std::string text = [] {
    std::string real = bench::markdown_corpus();
    return real.empty() ? generated_markdown() : real;
  }();
  return text;
}

const std::string& unicode_text() {
  static const std::string text = generated_mixed_unicode();
  return text;
}

void run_chain(benchmark::State& state, const char* chain, const std::string& text, const char* target) {
  auto analyzer = TokenizerManager::create_default().get(chain);
  size_t tokens = 0;
  for (auto _ : state) {
    auto stream = analyzer->token_stream(text);
    while (stream->advance()) {
      benchmark::DoNotOptimize(stream->token().text.data());
      ++tokens;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["tokens"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
  state.SetLabel(target);
}

// The yardstick: split at bytes other than ASCII letters, digits and bytes >= 0x80,
// lower-case ASCII into a reused buffer, count tokens.
void BM_NaiveSplitLower(benchmark::State& state) {
  const std::string& text = ascii_text();
  size_t tokens = 0;
  std::string token;
  for (auto _ : state) {
    token.clear();
    for (const char ch : text) {
      const auto c = static_cast<unsigned char>(ch);
      const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80;
      if (word) {
        token.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
      } else if (!token.empty()) {
        benchmark::DoNotOptimize(token.data());
        ++tokens;
        token.clear();
      }
    }
    if (!token.empty()) ++tokens;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["tokens"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
  state.SetLabel("yardstick for the default chain (same Markdown)");
}
BENCHMARK(BM_NaiveSplitLower)->Unit(benchmark::kMillisecond);

void BM_DefaultAscii(benchmark::State& s) { run_chain(s, "default", ascii_text(), "target >= 300 MB/s and >= 0.9x BM_NaiveSplitLower"); }
void BM_DefaultUnicode(benchmark::State& s) { run_chain(s, "default", unicode_text(), "no target (mixed scripts)"); }
void BM_EnStemAscii(benchmark::State& s) { run_chain(s, "en_stem", ascii_text(), "target >= 100 MB/s"); }
void BM_EnStemUnicode(benchmark::State& s) { run_chain(s, "en_stem", unicode_text(), "no target (mixed scripts)"); }
BENCHMARK(BM_DefaultAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DefaultUnicode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnStemAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnStemUnicode)->Unit(benchmark::kMillisecond);

// Documents shaped like the documentation search's: path, title, content of a few KB.
struct Corpus {
  Schema schema;
  std::vector<SevrikDocument> docs;
  size_t bytes = 0;
};

const Corpus& doc_corpus() {
  static const Corpus corpus = [] {
    Corpus c;
    SchemaBuilder b;
    (void)b.add_text_field("title", TOKENIZED_TEXT | STORED_FLAG);
    (void)b.add_text_field("path", RAW_STRING | STORED_FLAG);
    (void)b.add_text_field("content", TOKENIZED_TEXT | STORED_FLAG);
    c.schema = std::move(b).build();
    const std::string& text = ascii_text();
    const size_t chunk = 7000;
    for (size_t off = 0; off + chunk <= text.size() && c.docs.size() < 1000; off += chunk) {
      SevrikDocument d;
      d.add_text(Field(0), "Section " + std::to_string(off));
      d.add_text(Field(1), "Documentation/core-api/file" + std::to_string(off) + ".md");
      d.add_text(Field(2), text.substr(off, chunk));
      c.bytes += chunk + 40;
      c.docs.push_back(std::move(d));
    }
    return c;
  }();
  return corpus;
}

void BM_DocSerialize(benchmark::State& state) {
  const Corpus& c = doc_corpus();
  std::vector<uint8_t> out;
  for (auto _ : state) {
    for (const auto& doc : c.docs) {
      out.clear();
      BinaryDocumentSerializer ser(out, c.schema);
      benchmark::DoNotOptimize(ser.serialize_doc(doc));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
  state.SetLabel("no target (document store writes >= 200 MB/s overall)");
}

void BM_DocDeserialize(benchmark::State& state) {
  const Corpus& c = doc_corpus();
  std::vector<std::vector<uint8_t>> encoded;
  for (const auto& doc : c.docs) encoded.push_back(*serialize_doc_to_vec(doc, c.schema));
  for (auto _ : state) {
    for (const auto& bytes : encoded) {
      ByteReader r(bytes);
      auto doc = deserialize_doc(r);
      benchmark::DoNotOptimize(doc);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
  state.SetLabel("no target (a warm store get <= 2 us)");
}
BENCHMARK(BM_DocSerialize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocDeserialize)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sevrik

BENCHMARK_MAIN();
