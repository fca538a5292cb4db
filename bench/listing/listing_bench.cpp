// The project listing on a generated tree: 200,000 files in nested folders (10 x 20 x 20
// leaf folders of 50 files), a Git repository with .gitignore files at three levels that
// leave some files and folders out. Figures, each printed as files or rows per second with
// its target in the label column:
//   - fdfind on the same tree (its output read through a pipe and counted), run first:
//     the targets below that name it use its best run in this process;
//   - walk: the walk with the listing's settings (metadata read for every entry), and
//     without metadata, which is what fdfind does;
//   - rows: the listing's rows built from walked entries held in memory;
//   - walk + rows: walk_project_dir;
//   - database: the whole-directory write of the listing's rows into a real SQLite file
//     (the old rows deleted, the new ones inserted, committed);
//   - end to end: index_files.
// The tree lives under $TZ_BENCH_DIR (default: the temporary directory) and is removed at
// the end.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/database.h"
#include "base/dir_walker.h"
#include "base/schema.h"
#include "project_files_indexing/file_info.h"
#include "project_files_indexing/index_files.h"
#include "project_files_indexing/listing_rows.h"
#include "shell/app_handle.h"
#include "shell/sqlite.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace pfi = tovrin_zaza_lib::project_files_indexing;

constexpr const char* kDirId = "01936d3e-7b2a-7c41-8e0f-5a1b2c3d4e5f";

struct Fixture {
  fs::path base;
  fs::path tree;
  fs::path config;
  size_t files_made = 0;
};

void write(const fs::path& p, const std::string& s) {
  std::ofstream out(p, std::ios::binary);
  out << s;
}

Fixture& fixture() {
  static Fixture f = [] {
    Fixture f;
    const char* dir = std::getenv("TZ_BENCH_DIR");
    std::string tmpl = ((dir != nullptr ? fs::path(dir) : fs::temp_directory_path()) /
                        "tz-listing-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    f.base = tmpl;
    f.tree = f.base / "tree";
    f.config = f.base / "config";
    fs::create_directories(f.tree / ".git");  // enough for both walkers to see a repository
    fs::create_directories(f.config);
    write(f.tree / ".gitignore", "*.log\ngenerated/\n/t0/m0/\n");
    const std::string content(200, 'x');
    for (int t = 0; t < 10; ++t) {
      const fs::path top = f.tree / ("t" + std::to_string(t));
      for (int m = 0; m < 20; ++m) {
        const fs::path mid = top / ("m" + std::to_string(m));
        fs::create_directories(mid);
        write(mid / ".gitignore", "!keep.log\n*.tmp\n");
        for (int l = 0; l < 20; ++l) {
          const fs::path leaf = mid / ("l" + std::to_string(l));
          fs::create_directories(leaf);
          if (l == 0) write(leaf / ".gitignore", "secret*\n");
          for (int i = 0; i < 50; ++i) {
            const char* ext = i % 10 == 0 ? ".log" : i % 10 == 1 ? ".tmp" : i % 3 ? ".c" : ".md";
            write(leaf / ("file" + std::to_string(i) + ext), content);
            ++f.files_made;
          }
          if (l == 1) {
            fs::create_directories(leaf / "generated");
            write(leaf / "generated" / "out.c", content);
          }
        }
      }
    }
    // The database the listing writes.
    shell::sqlite::OpenOptions create;
    create.create = true;
    auto conn = shell::sqlite::Connection::open(f.config / "tovrin_zaza.db", create);
    if (!conn || !conn->exec(tovrin_zaza_lib::db::schema_sql())) std::abort();
    if (!conn->exec(std::string("INSERT INTO project_dirs (id, path, created_at) VALUES ('") +
                    kDirId + "', '" + f.tree.string() + "', datetime('now'))")) {
      std::abort();
    }
    std::fprintf(stderr, "generated %zu files under %s\n", f.files_made, f.tree.c_str());
    return f;
  }();
  return f;
}

// The best files/s of fdfind in this process (0 until BM_Fdfind ran), for the targets
// that are a multiple of it.
double g_fdfind_files_per_s = 0;

using Clock = std::chrono::steady_clock;

// Sets the files/s (or rows/s) counter of a run that handled `n` items per iteration and
// returns the rate, measured over the iterations as `started` .. `ended`.
double set_rate(benchmark::State& state, const char* name, size_t n, Clock::time_point started,
                Clock::time_point ended = Clock::now()) {
  const double seconds = std::chrono::duration<double>(ended - started).count();
  state.counters[name] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
  return seconds > 0 ? static_cast<double>(n) * static_cast<double>(state.iterations()) / seconds : 0;
}

// "target >= {factor}x fdfind ({rate} files/s)", or the factor alone before fdfind ran.
std::string fdfind_target(double factor) {
  char text[96];
  if (g_fdfind_files_per_s > 0) {
    std::snprintf(text, sizeof text, "target >= %.1fx fdfind (%.0fk files/s)", factor,
                  factor * g_fdfind_files_per_s / 1000);
  } else {
    std::snprintf(text, sizeof text, "target >= %.1fx fdfind (fdfind not run)", factor);
  }
  return text;
}

// Runs fdfind on the tree and counts the lines it prints.
size_t run_fdfind() {
  int out[2];
  if (pipe(out) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string tree = fixture().tree.string();
  const char* argv[] = {"fdfind", "--color", "never", ".", tree.c_str(), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "fdfind", &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
    return 0;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  size_t lines = 0;
  char buf[65536];
  ssize_t got;
  while ((got = read(out[0], buf, sizeof buf)) > 0) {
    for (ssize_t i = 0; i < got; ++i) lines += buf[i] == '\n';
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return lines;
}

void BM_Fdfind(benchmark::State& state) {
  size_t n = 0;
  const Clock::time_point started = Clock::now();
  for (auto _ : state) n = run_fdfind();
  if (n == 0) {
    state.SkipWithError("fdfind is not installed");
    return;
  }
  state.counters["entries"] = static_cast<double>(n);
  const double rate = set_rate(state, "files/s", n, started);
  if (rate > g_fdfind_files_per_s) g_fdfind_files_per_s = rate;
  state.SetLabel("the peer");
}
BENCHMARK(BM_Fdfind)->UseRealTime()->Unit(benchmark::kMillisecond);

size_t count_walk(bool metadata) {
  pfi::WalkOptions options = pfi::listing_walk_options();
  options.read_metadata = metadata;
  size_t n = 0;
  pfi::walk_directory(fixture().tree.string(), options, [&](const pfi::WalkItem& item) {
    if (item && item->depth > 0) ++n;
  });
  return n;
}

void BM_Walk(benchmark::State& state) {
  const bool metadata = state.range(0) != 0;
  size_t n = 0;
  const Clock::time_point started = Clock::now();
  for (auto _ : state) {
    n = count_walk(metadata);
    benchmark::DoNotOptimize(n);
  }
  state.counters["entries"] = static_cast<double>(n);
  set_rate(state, "files/s", n, started);
  state.SetLabel("walk: " + fdfind_target(1.0));
}
BENCHMARK(BM_Walk)->Arg(1)->Arg(0)->ArgName("metadata")->UseRealTime()->Unit(benchmark::kMillisecond);

// The walked entries of the tree, held in memory, so that building rows can be timed alone.
const std::vector<pfi::WalkEntry>& walked_entries() {
  static const std::vector<pfi::WalkEntry> entries = [] {
    std::vector<pfi::WalkEntry> out;
    pfi::walk_directory(fixture().tree.string(), pfi::listing_walk_options(),
                        [&](const pfi::WalkItem& item) {
                          if (item && item->depth > 0) out.push_back(*item);
                        });
    return out;
  }();
  return entries;
}

void BM_BuildRows(benchmark::State& state) {
  const std::vector<pfi::WalkEntry>& entries = walked_entries();
  const std::string root = fixture().tree.string();
  size_t n = 0;
  const Clock::time_point started = Clock::now();
  for (auto _ : state) {
    pfi::FileRows rows;
    for (const pfi::WalkEntry& entry : entries) (void)pfi::process_entry(rows, kDirId, root, entry);
    n = rows.size();
    benchmark::DoNotOptimize(rows);
  }
  set_rate(state, "files/s", n, started);
  state.SetLabel("rows: no target of its own (runs beside the walk)");
}
BENCHMARK(BM_BuildRows)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_WalkProjectDir(benchmark::State& state) {
  size_t n = 0;
  const Clock::time_point started = Clock::now();
  for (auto _ : state) {
    n = pfi::walk_project_dir(pfi::listing_walk_options(), fixture().tree.string(), kDirId).size();
  }
  set_rate(state, "files/s", n, started);
  state.SetLabel("walk + rows: no target of its own");
}
BENCHMARK(BM_WalkProjectDir)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_WriteRows(benchmark::State& state) {
  static const pfi::FileRows files =
      pfi::walk_project_dir(pfi::listing_walk_options(), fixture().tree.string(), kDirId);
  auto conn = tovrin_zaza_lib::db::open_database(fixture().config / "tovrin_zaza.db");
  if (!conn) {
    state.SkipWithError(conn.error().c_str());
    return;
  }
  const Clock::time_point started = Clock::now();
  for (auto _ : state) {
    auto done = pfi::replace_listing_rows(*conn, kDirId, files);
    if (!done) {
      state.SkipWithError(done.error().c_str());
      return;
    }
  }
  state.counters["rows"] = static_cast<double>(files.size());
  set_rate(state, "rows/s", files.size(), started);
  state.SetLabel("database: no target of its own (SQLite's cost for the table and its indexes)");
}
BENCHMARK(BM_WriteRows)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_IndexFiles(benchmark::State& state) {
  const shell::FixedAppHandle app(fixture().config, fixture().base / "data");
  const Clock::time_point started = Clock::now();
  for (auto _ : state) {
    auto done = pfi::index_files(app, kDirId, fixture().tree.string());
    if (!done) {
      state.SkipWithError(done.error().c_str());
      return;
    }
  }
  const Clock::time_point ended = Clock::now();
  auto conn = tovrin_zaza_lib::db::open_database(fixture().config / "tovrin_zaza.db");
  auto stmt = conn->prepare("SELECT count(*) FROM project_dirs_files");
  (void)stmt->step();
  const auto rows = static_cast<size_t>(stmt->column_int64(0));
  state.counters["rows"] = static_cast<double>(rows);
  set_rate(state, "files/s", rows, started, ended);
  state.SetLabel("end to end: no target of its own (the walk's and the write's)");
}
BENCHMARK(BM_IndexFiles)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  fixture();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(fixture().base, ec);
  return 0;
}
