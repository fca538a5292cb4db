// What the engines' drivers of the side-by-side benchmark share: the documents and queries
// files of peer_corpus.cpp, the word splitting every engine is given (lower-case, split on
// everything that is not an ASCII letter or digit), the clocks, the two outputs and the
// command line.
//
// A driver is run twice:
//   DRIVER index DOCS.tsv INDEX_DIR
//     builds a fresh index and prints "build \t wall_s \t cpu_s \t input_bytes \t docs".
//   DRIVER search INDEX_DIR QUERIES.tsv RESULTS.tsv [REPS]
//     runs every query REPS times (default 7) after one pass that warms the page cache and
//     writes one line per query: "class \t words \t rank_us \t stored_us \t hits", where
//     rank_us is the median time of the top 15 by score (document ids only), stored_us the
//     median with the path and title of those hits read, and hits the 15 paths joined by '|'.
//     A class the engine cannot run is written with the times "-".
// Single thread, one process per run.
#pragma once

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "../common/process_usage.h"

namespace peers {

struct Doc {
  std::string path, title, body;
};

struct Query {
  std::string cls;
  std::vector<std::string> words;
  std::string text;  // the words as read
};

inline std::vector<Doc> read_docs(const std::string& file, size_t& bytes) {
  std::ifstream in(file, std::ios::binary);
  std::vector<Doc> docs;
  bytes = 0;
  for (std::string line; std::getline(in, line);) {
    const size_t a = line.find('\t');
    const size_t b = line.find('\t', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    Doc d{line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)};
    bytes += d.title.size() + d.body.size();
    docs.push_back(std::move(d));
  }
  return docs;
}

inline std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      cur += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!cur.empty()) {
      out.push_back(std::move(cur));
      cur.clear();
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

inline std::vector<Query> read_queries(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<Query> out;
  for (std::string line; std::getline(in, line);) {
    const size_t a = line.find('\t');
    if (a == std::string::npos) continue;
    Query q{line.substr(0, a), split_words(line.substr(a + 1)), line.substr(a + 1)};
    out.push_back(std::move(q));
  }
  return out;
}

using sevrik::bench::cpu_seconds;

using Clock = std::chrono::steady_clock;

inline double micros(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::micro>(b - a).count();
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

inline void print_build(double wall, double cpu, size_t bytes, size_t docs) {
  std::printf("build\t%.3f\t%.3f\t%zu\t%zu\n", wall, cpu, bytes, docs);
}

// One query's line of the results file.
inline void write_result(std::FILE* out, const Query& q, double rank_us, double stored_us,
                         const std::vector<std::string>& hits, bool supported = true) {
  std::string joined;
  for (size_t i = 0; i < hits.size(); ++i) joined += (i ? "|" : "") + hits[i];
  if (supported)
    std::fprintf(out, "%s\t%s\t%.2f\t%.2f\t%s\n", q.cls.c_str(), q.text.c_str(), rank_us, stored_us, joined.c_str());
  else
    std::fprintf(out, "%s\t%s\t-\t-\t\n", q.cls.c_str(), q.text.c_str());
}

// Runs `rank` (top 15 by score) and `stored` (the same and the hits' path and title read)
// `reps` times after one warming pass of each, and writes the medians.
template <class Rank, class Stored>
void time_query(std::FILE* out, const Query& q, int reps, Rank rank, Stored stored) {
  rank();
  std::vector<std::string> hits = stored();
  std::vector<double> r, s;
  for (int i = 0; i < reps; ++i) {
    auto t0 = Clock::now();
    rank();
    auto t1 = Clock::now();
    hits = stored();
    auto t2 = Clock::now();
    r.push_back(micros(t0, t1));
    s.push_back(micros(t1, t2));
  }
  write_result(out, q, median(r), median(s), hits);
}

// The driver's command line, as above: calls `build(DOCS.tsv, INDEX_DIR)` or
// `search(INDEX_DIR, QUERIES.tsv, RESULTS.tsv, REPS)` and returns what it returns; anything
// else prints a usage line naming `program` and returns 2.
template <class Build, class Search>
int run_driver(const char* program, int argc, char** argv, Build build, Search search) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 3 && a[0] == "index") return build(a[1], a[2]);
  if (a.size() >= 4 && a[0] == "search") return search(a[1], a[2], a[3], a.size() > 4 ? std::stoi(a[4]) : 7);
  std::fprintf(stderr, "usage: %s index DOCS.tsv DIR | search DIR QUERIES.tsv OUT.tsv [REPS]\n", program);
  return 2;
}

}  // namespace peers
