// Forced merge of a real index: the corpus is indexed with the writer's defaults in
// several commits (merges held back), then one commit with a policy that proposes every
// committed segment merges them all into one segment on a merge thread.
//
//   bash bench/engine-writer/make-linux-doc-corpus.sh           # the linux-doc corpus
//   ./engine_merge_bench bench/engine-writer/corpus/linux-doc   # 8 commits
//   ./engine_merge_bench bench/engine-writer/corpus/linux-doc --commits 20
//
// Timed: from the commit that starts the merge until the merged segment is published
// (meta.json rewritten, the old files collected). Printed: segments merged, seconds, MB/s
// of segment files read and of corpus text, documents per second, CPU seconds, and the
// index size before and after. shared/DESIGN.md sets no target for merging.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../common/process_usage.h"
#include "corpus.h"
#include "directory/mmap_directory.h"
#include "index/index.h"
#include "indexer/index_writer.h"
#include "indexer/merge_policy.h"

namespace fs = std::filesystem;
using namespace sevrik;
using sevrik::bench::cpu_seconds;

namespace {

constexpr uint64_t kBudget = 52'428'800;  // the documentation search's writer budget

// Proposes nothing: segments pile up while the corpus is indexed.
class NoMerge final : public MergePolicy {
 public:
  std::string debug() const override { return "NoMerge"; }
  std::vector<MergeCandidate> compute_merge_candidates(const std::vector<SegmentMeta>&) const override { return {}; }
};

// Proposes every segment of the register as one merge.
class MergeAll final : public MergePolicy {
 public:
  std::string debug() const override { return "MergeAll"; }
  std::vector<MergeCandidate> compute_merge_candidates(const std::vector<SegmentMeta>& segments) const override {
    if (segments.size() < 2) return {};
    MergeCandidate all;
    for (const auto& meta : segments) all.segment_ids.push_back(meta.id());
    return {all};
  }
};

uint64_t segment_bytes(const fs::path& root) {
  uint64_t total = 0;
  for (const auto& entry : fs::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && !name.starts_with(".") && name != "meta.json") total += entry.file_size();
  }
  return total;
}

int fail_with(const std::string& what, const SevrikError& error) {
  std::cerr << "engine_merge_bench: " << what << ": " << error.to_string() << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: engine_merge_bench CORPUS_DIR [--commits N]\n";
    return 2;
  }
  const fs::path corpus_dir = argv[1];
  size_t commits = 8;
  for (int i = 2; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--commits") commits = std::max<size_t>(1, std::strtoul(argv[i + 1], nullptr, 10));
  }

  std::vector<std::string> warnings;
  const auto files = sevrik_tool::read_corpus(corpus_dir, warnings);
  if (files.empty()) {
    std::cerr << "engine_merge_bench: no Markdown files under " << corpus_dir << "\n";
    return 1;
  }
  const auto schema = sevrik_tool::corpus_schema();
  uint64_t input_bytes = 0;
  for (const auto& file : files) input_bytes += file.body.size();

  const fs::path index_dir = fs::temp_directory_path() / ("sevrik-merge-bench-" + std::to_string(::getpid()));
  fs::remove_all(index_dir);
  fs::create_directories(index_dir);
  auto dir = MmapDirectory::open(index_dir);
  if (!dir) return fail_with("opening the index folder", SevrikError(dir.error()));
  auto index = Index::open_or_create(*dir, schema.schema);
  if (!index) return fail_with("creating the index", index.error());

  const WriterBudget budget = split_writer_budget(kBudget, std::max(1u, std::thread::hardware_concurrency()));
  auto opened = index->writer_with_budget(budget);
  if (!opened) return fail_with("opening the writer", opened.error());
  std::optional<IndexWriter> writer(std::move(*opened));
  writer->segment_updater().set_merge_policy(std::make_shared<NoMerge>());
  for (size_t c = 0; c < commits; ++c) {
    for (size_t i = c * files.size() / commits; i < (c + 1) * files.size() / commits; ++i) {
      if (auto r = writer->add_document(sevrik_tool::to_document(schema, files[i])); !r) return fail_with("adding", r.error());
    }
    if (auto r = writer->commit(); !r) return fail_with("committing", r.error());
  }
  writer->segment_updater().wait_for_idle();
  const size_t segments_before = writer->segment_updater().load_meta()->segments.size();
  const uint64_t bytes_before = segment_bytes(index_dir);

  writer->segment_updater().set_merge_policy(std::make_shared<MergeAll>());
  const double cpu_before = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  if (auto r = writer->commit(); !r) return fail_with("committing", r.error());
  writer->segment_updater().wait_for_idle();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = cpu_seconds() - cpu_before;
  const size_t segments_after = writer->segment_updater().load_meta()->segments.size();
  const uint64_t bytes_after = segment_bytes(index_dir);
  writer.reset();
  fs::remove_all(index_dir);
  if (segments_after != 1) {
    std::cerr << "engine_merge_bench: the merge left " << segments_after << " segments (see the log)\n";
    return 1;
  }

  std::printf("corpus                %zu files, %.1f MB, %zu commits, %u workers\n", files.size(), input_bytes / 1e6,
              commits, static_cast<unsigned>(budget.num_threads));
  std::printf("segments merged       %8zu -> 1\n", segments_before);
  std::printf("forced merge          %8.2f s         no target in shared/DESIGN.md\n", seconds);
  std::printf("segment files read    %8.1f MB/s      (%.1f MB)\n", bytes_before / 1e6 / seconds, bytes_before / 1e6);
  std::printf("corpus merged         %8.1f MB/s\n", input_bytes / 1e6 / seconds);
  std::printf("documents             %8.0f docs/s\n", files.size() / seconds);
  std::printf("CPU                   %8.2f s\n", cpu);
  std::printf("index size            %8.1f MB -> %.1f MB\n", bytes_before / 1e6, bytes_after / 1e6);
  return 0;
}
