// The documentation search end to end, on the linux-doc Markdown corpus (3,183 files, 23 MB;
// make it with bench/engine-writer/make-linux-doc-corpus.sh):
//   - index build: perform_indexing_internal over the corpus as a checkout (walk, Markdown
//     conversion, the writer of 52,428,800 bytes, one commit), best of 3 runs: MB/s of input
//     and files/s, beside the engine's target (>= 35 MB/s with the writer's defaults);
//   - search: search_repository_content through the command dispatcher, per query class,
//     the whole reply (index open, reader, parse, top 15, stored fields, 3 files read, JSON):
//     p50/p95/p99 in µs over warm runs, beside the whole reply's target (p50 <= 1 ms,
//     p99 <= 2 ms) and, for scale, the engine's own (<= 80 µs one word, <= 120 µs two or
//     three words, with the 15 hits' path and title);
//   - where a call's time goes: the same steps as the command takes them (the index opened,
//     the search's reader, the parse, the top 15, their stored fields, the first 3
//     files read, the reply's JSON written, then the reader and index let go), each timed on
//     its own over every query of every class; the rest of a whole reply (dispatch, records)
//     is its p50 less the steps' p50s.
//
//   docs_index_bench [CORPUS_DIR]     (default bench/engine-writer/corpus/linux-doc, or $TZ_BENCH_CORPUS)
//
// With $TZ_BENCH_REPLIES set, the first reply to every query is also written to that file
// (the query, a tab, the reply's JSON text, one line each), so that two builds can be
// checked to reply byte for byte alike.
//
// Everything is written below a temporary directory ($TZ_BENCH_DIR or the system's), removed
// at the end; the corpus is linked in as the checkout, never copied or changed. With
// $TZ_BENCH_KEEP set to a folder, that folder is used instead and kept: when it already holds
// the index, the builds are skipped and the searches run on it, so that two builds of the
// program can be compared on one index (the indexing threads share the files out among the
// segments differently on every build, which reorders hits of equal score).

#include "../common/latency.h"
#include "app/dispatch.h"
#include "search_idx/index_build.h"
#include "search_idx/index_store.h"
#include "search_idx/path_containment.h"
#include "search_idx/search.h"
#include "search_idx/search_result.h"
#include "search_idx/text_file.h"
#include "shell/app_handle.h"
#include "shell/command.h"

#include "collector/top_docs.h"
#include "query/query_parser/query_parser.h"
#include "reader/index_reader.h"

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace si = tovrin_zaza_lib::search_idx;
using Clock = std::chrono::steady_clock;

constexpr const char* kRepoId = "0193b2c4-5d6e-7f80-9a1b-2c3d4e5f6a7b";

uint64_t corpus_bytes(const fs::path& dir, uint64_t* files) {
  uint64_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".md") continue;
    bytes += entry.file_size();
    ++*files;
  }
  return bytes;
}

shell::CommandResult invoke(const std::string& command, shell::Json args, std::shared_ptr<const shell::AppHandle> app) {
  auto promise = std::make_shared<std::promise<shell::CommandResult>>();
  auto future = promise->get_future();
  shell::Invocation inv;
  inv.command = command;
  inv.args = std::move(args);
  inv.window_label = "main";
  inv.app = std::move(app);
  inv.reply = [promise](shell::CommandResult result) { promise->set_value(std::move(result)); };
  if (!tovrin_zaza_lib::invoke_handler(inv)) return std::unexpected(shell::command_not_found(command));
  return future.get();
}

struct QueryClass {
  const char* name;
  std::vector<std::string> queries;
  const char* engine_target;
};

// The steps of one call, in the order the command takes them.
enum Step { kOpen, kReader, kParse, kSearch, kStored, kFiles, kJson, kRelease, kSteps };
constexpr const char* kStepNames[kSteps] = {
    "index open", "reader + searcher", "query parse", "search (top 15)", "stored fields (15 hits)",
    "file reads (3 hits)", "reply JSON", "reader and index released"};

// CPU time of the whole process (every thread, so also work a step hands to others), in µs.
double process_cpu_micros() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

std::string stored_text(const sevrik::SevrikDocument& doc, sevrik::Field field) {
  const sevrik::OwnedValue* value = doc.get_first(field);
  return value != nullptr && value->as_str() != nullptr ? *value->as_str() : std::string();
}

// One call taken step by step; adds each step's µs to `times`. False (after printing why)
// when a step fails.
bool timed_steps(const fs::path& index_dir, const fs::path& root, const std::string& query,
                 std::vector<double> (&times)[kSteps], std::vector<double> (&cpu)[kSteps]) {
  auto t = Clock::now();
  double c = process_cpu_micros();
  auto lap = [&](Step step) {
    const auto now = Clock::now();
    const double now_cpu = process_cpu_micros();
    times[step].push_back(std::chrono::duration<double, std::micro>(now - t).count());
    cpu[step].push_back(now_cpu - c);
    t = now;
    c = now_cpu;
  };
  auto index = std::make_optional(si::open_existing_index(index_dir));
  if (!*index) return std::fprintf(stderr, "open: %s\n", (*index).error().to_string().c_str()), false;
  const sevrik::Schema& schema = (**index).schema();
  const auto title = *schema.get_field(si::kTitleField), path = *schema.get_field(si::kPathField),
             content = *schema.get_field(si::kContentField);
  lap(kOpen);
  auto reader = std::make_optional((**index).reader());
  if (!*reader) return std::fprintf(stderr, "reader: %s\n", (*reader).error().to_string().c_str()), false;
  std::optional<sevrik::Searcher> searcher = (**reader).searcher();
  lap(kReader);
  const auto parser = sevrik::QueryParser::for_index(**index, {title, content});
  auto parsed = parser.parse_query(query);
  if (!parsed) return std::fprintf(stderr, "parse: %s\n", parsed.error().to_string().c_str()), false;
  lap(kParse);
  auto hits = searcher->search(**parsed, sevrik::TopDocs::with_limit(si::kSearchHitLimit));
  if (!hits) return std::fprintf(stderr, "search: %s\n", hits.error().to_string().c_str()), false;
  lap(kSearch);
  std::vector<si::SearchResult> found;
  for (const auto& [score, address] : *hits) {
    auto doc = searcher->doc_first_values(address, std::array{path, title});
    if (!doc) return std::fprintf(stderr, "doc: %s\n", doc.error().to_string().c_str()), false;
    found.push_back({stored_text(*doc, path), stored_text(*doc, title), score});
  }
  lap(kStored);
  const auto canonical_root = si::resolved(root);
  std::vector<si::SearchResultWithContent> results;
  for (size_t i = 0; i < found.size() && i < si::kContentHitLimit; ++i) {
    std::error_code ec;
    const fs::path target = fs::canonical(root / found[i].path, ec);
    if (ec || !canonical_root || !si::lies_within(target, *canonical_root)) continue;
    auto text = si::read_text_file(target);
    if (text) results.push_back({found[i].path, found[i].title, found[i].score, std::move(*text)});
  }
  lap(kFiles);
  const std::string reply = si::to_json(std::move(results)).dump();
  lap(kJson);
  parsed->reset();
  searcher.reset();
  reader.reset();
  index.reset();
  lap(kRelease);
  return !reply.empty();
}

}  // namespace

int main(int argc, char** argv) {
  fs::path corpus = argc > 1 ? fs::path(argv[1])
                    : std::getenv("TZ_BENCH_CORPUS") ? fs::path(std::getenv("TZ_BENCH_CORPUS"))
                                                     : fs::path(TZ_SOURCE_DIR) / "bench/engine-writer/corpus/linux-doc";
  if (!fs::is_directory(corpus)) {
    std::fprintf(stderr, "docs_index_bench: no corpus at %s; make it with bench/engine-writer/make-linux-doc-corpus.sh\n",
                 corpus.c_str());
    return 2;
  }
  corpus = fs::canonical(corpus);
  uint64_t files = 0;
  const uint64_t bytes = corpus_bytes(corpus, &files);

  const char* keep_env = std::getenv("TZ_BENCH_KEEP");
  fs::path base;
  if (keep_env != nullptr) {
    base = keep_env;
  } else {
    const char* base_env = std::getenv("TZ_BENCH_DIR");
    std::string tmpl =
        ((base_env ? fs::path(base_env) : fs::temp_directory_path()) / "tz-docs-index-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return 2;
    base = tmpl;
  }
  const fs::path data = base / "data";
  const fs::path index_dir = data / si::kIndexBaseDirName / kRepoId;
  const fs::path root = data / si::kRepoBaseDirName / kRepoId;
  const bool reuse = fs::exists(index_dir / "meta.json");
  if (!reuse) {
    fs::create_directories(data / si::kRepoBaseDirName);
    fs::create_directory_symlink(corpus, root);
  }
  auto app = std::make_shared<shell::FixedAppHandle>(base / "config", data, base / "home");

  std::printf("corpus: %llu Markdown files, %.1f MB (%s)\n", static_cast<unsigned long long>(files), bytes / 1e6,
              corpus.c_str());

  // Index build, best of three.
  double best_seconds = 1e30;
  uint64_t indexed = 0;
  if (reuse) std::printf("index build: skipped, searching the index kept in %s\n", base.c_str());
  for (int run = 0; run < (reuse ? 0 : 3); ++run) {
    auto index = si::open_or_create_index(index_dir);
    if (!index) {
      std::fprintf(stderr, "open: %s\n", index.error().to_string().c_str());
      return 1;
    }
    const auto start = Clock::now();
    auto count = si::perform_indexing_internal(std::move(*index), root, root);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!count) {
      std::fprintf(stderr, "index build: %s\n", count.error().to_string().c_str());
      return 1;
    }
    indexed = *count;
    best_seconds = std::min(best_seconds, seconds);
  }
  // The folder after the last build: what the last commit left (the earlier builds' segments
  // are collected once no reader holds them). The document store holds every file's whole
  // plain text, which the command needs for its titles and paths only but the schema stores
  // for every field; the side-by-side benchmark's schema stores no body, so its index size
  // compares with the size without the store.
  uint64_t index_bytes = 0, store_bytes = 0;
  std::set<std::string> segments;
  for (const auto& entry : fs::directory_iterator(index_dir)) {
    if (!entry.is_regular_file()) continue;
    index_bytes += entry.file_size();
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".store") store_bytes += entry.file_size();
    if (name.size() > 32 && name[0] != '.') segments.insert(name.substr(0, name.find('.')));
  }
  if (!reuse) {
    std::printf("%-44s %10.1f MB/s   target >= 35 MB/s\n", "index build (best of 3)", bytes / 1e6 / best_seconds);
    std::printf("%-44s %10.0f files/s (%llu documents)\n", "index build (best of 3)", indexed / best_seconds,
                static_cast<unsigned long long>(indexed));
  }
  std::printf("%-44s %10.2f x input   target <= 0.85  (%zu segments)\n", "index size",
              static_cast<double>(index_bytes) / bytes, segments.size());
  std::printf("%-44s %10.2f x input   (stored title, path and content)\n", "  of which the document store",
              static_cast<double>(store_bytes) / bytes);
  std::printf("%-44s %10.2f x input   (what the side-by-side benchmark's schema, no stored body, compares with)\n",
              "  without the document store", static_cast<double>(index_bytes - store_bytes) / bytes);

  const std::vector<QueryClass> classes = {
      {"one term", {"memory", "interrupt", "driver", "scheduler", "firmware"}, "engine <= 80 us"},
      {"2-3 words (or)", {"interrupt handler", "page table entry", "device tree binding", "memory barrier"},
       "engine <= 120 us"},
      {"+a +b", {"+device +driver", "+memory +allocation", "+lock +mutex"}, "-"},
      {"phrase", {"\"page table\"", "\"device tree\"", "\"memory barrier\""}, "-"},
      {"phrase~2", {"\"memory allocation\"~2", "\"interrupt handler\"~2"}, "-"},
      {"field path", {"path:index.md", "title:usb"}, "-"},
  };
  constexpr int kWarmup = 20, kRuns = 200;
  std::FILE* replies_out = nullptr;
  if (const char* replies_path = std::getenv("TZ_BENCH_REPLIES")) {
    replies_out = std::fopen(replies_path, "w");
    if (replies_out == nullptr) {
      std::fprintf(stderr, "docs_index_bench: cannot write %s\n", replies_path);
      return 2;
    }
  }
  std::vector<double> whole, whole_cpu;  // every timed reply of every class
  for (const auto& cls : classes) {
    std::vector<double> micros;
    size_t replies = 0;
    for (const auto& q : cls.queries) {
      const shell::Json args = {{"repoId", kRepoId}, {"query", q}};
      for (int i = 0; i < kWarmup + kRuns; ++i) {
        const auto start = Clock::now();
        const double start_cpu = process_cpu_micros();
        auto reply = invoke("search_repository_content", args, app);
        const std::string text = reply ? reply->dump() : std::string();  // the reply as the page gets it
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        const double cpu_us = process_cpu_micros() - start_cpu;
        if (!reply) {
          std::fprintf(stderr, "query %s: %s\n", q.c_str(), reply.error().c_str());
          return 1;
        }
        if (i == 0 && replies_out != nullptr) std::fprintf(replies_out, "%s\t%s\n", q.c_str(), text.c_str());
        if (i >= kWarmup) {
          micros.push_back(us);
          whole.push_back(us);
          whole_cpu.push_back(cpu_us);
          replies += reply->size();
        }
      }
    }
    const double per_reply = static_cast<double>(replies) / static_cast<double>(micros.size());
    const sevrik::bench::Percentiles p = sevrik::bench::percentiles(std::move(micros));
    std::printf("%-44s p50 %8.0f us  p95 %8.0f us  p99 %8.0f us  target p50 <= 1000 us, p99 <= 2000 us"
                "  (%.1f hits/reply; %s)\n",
                ("search_repository_content: " + std::string(cls.name)).c_str(), p.p50, p.p95, p.p99, per_reply,
                cls.engine_target);
  }

  if (replies_out != nullptr) std::fclose(replies_out);

  std::vector<double> steps[kSteps], steps_cpu[kSteps];
  for (const auto& cls : classes) {
    for (const auto& q : cls.queries) {
      for (int i = 0; i < kWarmup + kRuns; ++i) {
        std::vector<double> scratch[kSteps], scratch_cpu[kSteps];
        if (!timed_steps(index_dir, root, q, i >= kWarmup ? steps : scratch, i >= kWarmup ? steps_cpu : scratch_cpu)) {
          return 1;
        }
      }
    }
  }
  // The process's CPU time per step is what a loaded machine changes least: a step that
  // waits for the processor shows it in the elapsed time only.
  std::printf("where a call's time goes (every query of every class, step by step; elapsed, and the\n"
              "process's CPU time, every thread, at the median):\n");
  double sum_p50 = 0, sum_cpu = 0;
  for (int s = 0; s < kSteps; ++s) {
    const sevrik::bench::Percentiles p = sevrik::bench::percentiles(std::move(steps[s]));
    const double cpu_p50 = sevrik::bench::percentiles(std::move(steps_cpu[s])).p50;
    sum_p50 += p.p50;
    sum_cpu += cpu_p50;
    std::printf("  %-42s p50 %8.1f us  p95 %8.1f us  p99 %8.1f us   cpu p50 %8.1f us\n", kStepNames[s], p.p50, p.p95,
                p.p99, cpu_p50);
  }
  std::printf("  %-42s p50 %8.1f us %43s cpu p50 %8.1f us\n", "the steps together", sum_p50, "", sum_cpu);
  const sevrik::bench::Percentiles all = sevrik::bench::percentiles(std::move(whole));
  std::printf("  %-42s p50 %8.1f us\n", "the rest (dispatch, records)", std::max(0.0, all.p50 - sum_p50));
  std::printf("  %-42s p50 %8.1f us  p95 %8.1f us  p99 %8.1f us   cpu p50 %8.1f us   target p50 <= 1000 us, "
              "p99 <= 2000 us\n",
              "whole reply (every class)", all.p50, all.p95, all.p99, sevrik::bench::percentiles(std::move(whole_cpu)).p50);
  if (keep_env == nullptr) fs::remove_all(base);
  return 0;
}
