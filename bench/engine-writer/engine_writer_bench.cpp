// Index build speed of the real writer over a folder of Markdown files.
//
//   bash bench/engine-writer/make-linux-doc-corpus.sh          # the linux-doc corpus
//   ./engine_writer_bench bench/engine-writer/corpus/linux-doc  # the writer's defaults
//   ./engine_writer_bench bench/engine-writer/corpus/linux-doc --workers 1
//
// The files are read into memory first (not timed); the timed part is: open a writer on a
// fresh index folder, add every file, commit. Each figure is printed with its target:
// >= 35 MB/s of input, index <= 0.85 x input, peak RSS within the budget plus a small
// constant (the corpus held in memory is reported beside it).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "../common/process_usage.h"
#include "corpus.h"
#include "directory/mmap_directory.h"
#include "index/index.h"
#include "indexer/index_writer.h"

namespace fs = std::filesystem;
using namespace sevrik;
using sevrik::bench::cpu_seconds;
using sevrik::bench::peak_rss_bytes;

namespace {

constexpr uint64_t kBudget = 52'428'800;  // the documentation search's writer budget

uint64_t folder_bytes(const fs::path& root) {
  uint64_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) total += entry.file_size();
  }
  return total;
}

int fail_with(const std::string& what, const SevrikError& error) {
  std::cerr << "engine_writer_bench: " << what << ": " << error.to_string() << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: engine_writer_bench CORPUS_DIR [--workers N]\n";
    return 2;
  }
  const fs::path corpus_dir = argv[1];
  size_t workers = 0;  // the writer's defaults
  for (int i = 2; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--workers") workers = std::strtoul(argv[i + 1], nullptr, 10);
  }

  std::vector<std::string> warnings;
  const auto files = sevrik_tool::read_corpus(corpus_dir, warnings);
  if (files.empty()) {
    std::cerr << "engine_writer_bench: no Markdown files under " << corpus_dir << "\n";
    return 1;
  }
  const auto schema = sevrik_tool::corpus_schema();
  std::vector<SevrikDocument> docs;
  uint64_t input_bytes = 0;
  for (const auto& file : files) {
    input_bytes += file.body.size();
    docs.push_back(sevrik_tool::to_document(schema, file));
  }
  const uint64_t rss_with_corpus = peak_rss_bytes();

  const fs::path index_dir = fs::temp_directory_path() / ("sevrik-writer-bench-" + std::to_string(::getpid()));
  fs::remove_all(index_dir);
  fs::create_directories(index_dir);
  auto dir = MmapDirectory::open(index_dir);
  if (!dir) return fail_with("opening the index folder", SevrikError(dir.error()));
  auto index = Index::open_or_create(*dir, schema.schema);
  if (!index) return fail_with("creating the index", index.error());

  const WriterBudget budget = workers == 0 ? split_writer_budget(kBudget, std::max(1u, std::thread::hardware_concurrency()))
                                           : WriterBudget{workers, kBudget / workers};
  const double cpu_before = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  uint32_t segments = 0;
  {
    auto writer = index->writer_with_budget(budget);
    if (!writer) return fail_with("opening the writer", writer.error());
    for (auto& doc : docs) {
      if (auto r = writer->add_document(std::move(doc)); !r) return fail_with("adding", r.error());
    }
    if (auto r = writer->commit(); !r) return fail_with("committing", r.error());
    segments = static_cast<uint32_t>(writer->segment_updater().load_meta()->segments.size());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = cpu_seconds() - cpu_before;
  const uint64_t index_bytes = folder_bytes(index_dir);
  fs::remove_all(index_dir);

  const double mb = static_cast<double>(input_bytes) / 1e6;
  std::printf("corpus                %zu files, %.1f MB, %u workers of %llu bytes\n", files.size(), mb,
              static_cast<unsigned>(budget.num_threads), static_cast<unsigned long long>(budget.memory_budget_per_thread));
  std::printf("index build           %8.1f MB/s      target >= 35 MB/s\n", mb / seconds);
  std::printf("documents             %8.0f docs/s\n", static_cast<double>(files.size()) / seconds);
  std::printf("CPU                   %8.3f s/MB\n", cpu / mb);
  std::printf("peak RSS              %8.1f MB        target <= budget %.1f MB + corpus in memory %.1f MB + small constant\n",
              peak_rss_bytes() / 1e6, kBudget / 1e6, rss_with_corpus / 1e6);
  std::printf("segments per commit   %8u\n", segments);
  std::printf("bytes per commit      %8llu\n", static_cast<unsigned long long>(index_bytes));
  std::printf("index size / input    %8.3f          target <= 0.85\n", static_cast<double>(index_bytes) / input_bytes);
  return 0;
}
