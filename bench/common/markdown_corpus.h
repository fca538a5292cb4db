// Markdown for the engine benchmarks. Real text: the file named by SEVRIK_BENCH_TEXT when it
// is set, otherwise the Markdown files under /usr/share/doc concatenated (up to `limit`
// bytes); empty when neither has any. Generated text: sections, fenced C code, list items and
// sentences of kernel-documentation words, the same for the same random state.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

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

// The words of generated sentences.
inline constexpr const char* kDocWords[] = {
    "the",    "kernel",   "driver", "memory", "allocation", "interrupt", "handler", "returns", "value",
    "device", "function", "called", "when",   "process",    "scheduler", "lock",    "mutex",   "buffer",
    "page",   "mapping",  "of",     "to",     "and",        "is",        "a",       "in",      "for",
    "CONFIG", "struct",   "int",    "void",   "NULL",       "0x1f",      "2048",    "Linux",   "API"};

// Appends generated lines to `out` until it holds `target` bytes: a "## Section" heading
// every `section_lines` lines, a fenced C function named `function_name` now and then,
// some list items, and sentences of 6 to 17 words.
inline void append_generated_markdown(std::string& out, std::mt19937_64& rng, size_t target, size_t section_lines,
                                      std::string_view function_name) {
  const std::string code = "```c\nstatic int " + std::string(function_name) +
                           "(struct device *dev) { return -EINVAL; }\n```\n";
  size_t line = 0;
  while (out.size() < target) {
    if (line % section_lines == 0) out += "\n## Section " + std::to_string(line / section_lines) + "\n\n";
    if (line % 17 == 5) out += code;
    if (line % 9 == 3) out += "- ";
    const size_t n = 6 + rng() % 12;
    for (size_t i = 0; i < n; ++i) {
      out += kDocWords[rng() % std::size(kDocWords)];
      out += (rng() % 11 == 0) ? ", " : " ";
    }
    out += (rng() % 5 == 0) ? "(see `foo_bar()`).\n" : ".\n";
    ++line;
  }
}

}  // namespace sevrik::bench
