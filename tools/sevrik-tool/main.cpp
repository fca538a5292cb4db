// sevrik-tool: the index engine from the command line.
//
//   sevrik-tool index DIR --index IDX [--budget BYTES]
//       indexes the Markdown and text files under DIR (schema in corpus.h) into the index
//       in folder IDX, created when missing; every run adds new segments and commits.
//   sevrik-tool dump IDX
//       lists the index's commit, fields, and each segment's terms and documents.
//   sevrik-tool search IDX QUERY [--limit N] [--explain]
//       the best N (default 15) documents of QUERY: rank, score, path and title, each with
//       why it got its score when --explain is given (search.h).
//   sevrik-tool check IDX
//       checks the whole index (check.h): one line per problem on standard output, then a
//       summary.
//
// Exit status: 0 on success, 1 when the engine fails (the error on standard error) or
// `check` finds a problem, 2 on a malformed command line.
#include <charconv>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "check.h"
#include "common/log.h"
#include "corpus.h"
#include "directory/mmap_directory.h"
#include "dump.h"
#include "index/index.h"
#include "search.h"
#include "segment_loader.h"

namespace {
using namespace sevrik;
using namespace sevrik_tool;

constexpr uint64_t kDefaultBudget = 50'000'000;
constexpr uint64_t kDefaultLimit = 15;

int usage() {
  std::cerr << "usage: sevrik-tool index DIR --index IDX [--budget BYTES]\n"
               "       sevrik-tool dump IDX\n"
               "       sevrik-tool search IDX QUERY [--limit N] [--explain]\n"
               "       sevrik-tool check IDX\n";
  return 2;
}

int engine_error(std::string_view what, const SevrikError& e) {
  std::cerr << "sevrik-tool: " << what << ": " << e.to_string() << "\n";
  return 1;
}

std::optional<uint64_t> parse_u64(std::string_view text) {
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

int run_index(const std::vector<std::string_view>& args) {
  std::optional<std::filesystem::path> corpus, index_path;
  uint64_t budget = kDefaultBudget;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--index" && i + 1 < args.size()) {
      index_path = std::filesystem::path(args[++i]);
    } else if (args[i] == "--budget" && i + 1 < args.size()) {
      auto b = parse_u64(args[++i]);
      if (!b) return usage();
      budget = *b;
    } else if (!corpus && !args[i].starts_with("--")) {
      corpus = std::filesystem::path(args[i]);
    } else {
      return usage();
    }
  }
  if (!corpus || !index_path) return usage();

  std::error_code ec;
  std::filesystem::create_directories(*index_path, ec);
  if (ec) {
    std::cerr << "sevrik-tool: cannot create " << index_path->string() << ": " << ec.message() << "\n";
    return 1;
  }
  auto dir = MmapDirectory::open(*index_path);
  if (!dir) return engine_error("opening " + index_path->string(), SevrikError(dir.error()));
  const CorpusSchema schema = corpus_schema();
  auto index = Index::open_or_create(*dir, schema.schema);
  if (!index) return engine_error("opening the index", index.error());

  std::vector<std::string> warnings;
  const std::vector<CorpusFile> files = read_corpus(*corpus, warnings);
  for (const std::string& w : warnings) std::cerr << "sevrik-tool: " << w << "\n";
  std::vector<SevrikDocument> docs;
  docs.reserve(files.size());
  for (const CorpusFile& f : files) docs.push_back(to_document(schema, f));

  auto stats = add_segments(*index, docs, budget);
  if (!stats) return engine_error("indexing", stats.error());
  std::cout << "indexed " << stats->num_docs << " files into " << stats->num_segments << " segment(s), opstamp "
            << stats->opstamp << "\n";
  return 0;
}

int run_dump(const std::vector<std::string_view>& args) {
  if (args.size() != 1) return usage();
  const std::filesystem::path index_path(args[0]);
  auto dir = MmapDirectory::open(index_path);
  if (!dir) return engine_error("opening " + index_path.string(), SevrikError(dir.error()));
  auto index = Index::open(*dir);
  if (!index) return engine_error("opening the index", index.error());
  if (auto r = dump_index(*index, std::cout); !r) return engine_error("reading the index", r.error());
  return 0;
}

int run_search(const std::vector<std::string_view>& args) {
  std::vector<std::string_view> positional;
  uint64_t limit = kDefaultLimit;
  bool explain = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--explain") {
      explain = true;
    } else if (args[i] == "--limit" && i + 1 < args.size()) {
      auto n = parse_u64(args[++i]);
      if (!n || *n == 0) return usage();
      limit = *n;
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) return usage();
  const std::filesystem::path index_path(positional[0]);
  auto dir = MmapDirectory::open(index_path);
  if (!dir) return engine_error("opening " + index_path.string(), SevrikError(dir.error()));
  auto index = Index::open(*dir);
  if (!index) return engine_error("opening the index", index.error());
  if (auto r = search_index(*index, positional[1], limit, explain, std::cout); !r) return engine_error("searching", r.error());
  return 0;
}

int run_check(const std::vector<std::string_view>& args) {
  if (args.size() != 1) return usage();
  const std::filesystem::path index_path(args[0]);
  auto dir = MmapDirectory::open(index_path);
  if (!dir) return engine_error("opening " + index_path.string(), SevrikError(dir.error()));
  const CheckReport report = check_index(*dir);
  for (const std::string& p : report.problems) std::cout << p << "\n";
  if (!report.ok()) {
    std::cout << report.problems.size() << " problem(s) found in " << index_path.string() << "\n";
    return 1;
  }
  std::cout << "ok: " << report.num_segments << " segment(s), " << report.num_docs << " document(s), "
            << report.num_terms << " term(s)\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Engine warnings (dropped tokens, skipped JSON leaves) go to standard error.
  log::set_sink({[](log::Level level, std::string_view) { return level <= log::Level::Warn; },
                 [](log::Level, std::string_view target, std::string_view message) {
                   std::cerr << "[" << target << "] " << message << "\n";
                 }});
  if (argc < 2) return usage();
  const std::string_view command = argv[1];
  const std::vector<std::string_view> args(argv + 2, argv + argc);
  if (command == "index") return run_index(args);
  if (command == "dump") return run_dump(args);
  if (command == "search") return run_search(args);
  if (command == "check") return run_check(args);
  return usage();
}
