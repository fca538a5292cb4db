// Real Markdown for the engine benchmarks: the file named by SEVRIK_BENCH_TEXT when it is
// set, otherwise the Markdown files under /usr/share/doc concatenated (up to `limit`
// bytes). Empty when neither has any.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace sevrik::bench {

inline std::string read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::string markdown_corpus(size_t limit = 32u << 20) {
  if (const char* path = std::getenv("SEVRIK_BENCH_TEXT")) return read_whole_file(path);
  std::string text;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/doc", ec);
       !ec && it != std::filesystem::recursive_directory_iterator() && text.size() < limit; it.increment(ec)) {
    if (it->is_regular_file(ec) && it->path().extension() == ".md") text += read_whole_file(it->path()) + "\n";
  }
  return text;
}

}  // namespace sevrik::bench
