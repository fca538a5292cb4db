// The corpora and the query list of the side-by-side benchmark, one format for every engine.
//
//   peer_corpus markdown DIR OUT.tsv          every .md file under DIR, in path order
//   peer_corpus zipf WORDS OUT.tsv [N] [SEED]  N documents (default 200,000) of 150–250 words drawn
//                                            from the word list with a Zipf law of exponent 1.0
//   peer_corpus queries DOCS.tsv OUT.tsv [PER_CLASS] [SEED]
//
// Documents file: one line per document, "path \t title \t body \n". Tabs, line feeds and
// carriage returns inside a field are written as blanks, which changes no token: every engine
// here lower-cases and splits on everything that is not an ASCII letter or digit. The title of a
// Markdown file is its first line holding a letter or digit (without leading '#' and blanks).
//
// Queries file: one line per query, "class \t words \n", the words blank-separated and already
// tokens. Classes, and what each engine makes of them over the title and body fields:
//   one      a single word
//   or       2–3 words, any of them
//   and      2 words, both required
//   phrase   2 adjacent words, in order
//   phrase2  2 words two positions apart, in order, with a slop of 2
//   prefix   the first 3 letters of a word of at least 5, every word beginning so
//   fuzzy    a word of at least 5 letters with one letter replaced, words within one edit
//   question 5–8 consecutive words of a document, any of them (the way a model asks the
//            documentation search: a line of the text's own words, every word optional)
// Words are taken from random positions of random documents, so every query matches something
// and frequent words come up as often as they do in the text. The same seed gives the same file.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "driver_common.h"

namespace fs = std::filesystem;

namespace {

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

std::string flat(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return out;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string title_of(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (std::any_of(line.begin(), line.end(), is_word_char)) {
      while (!line.empty() && (line.front() == '#' || line.front() == ' ')) line.remove_prefix(1);
      return std::string(line);
    }
    pos = end + 1;
  }
  return "Untitled";
}

int markdown(const fs::path& dir, const fs::path& out_path) {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ".md") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::ofstream out(out_path, std::ios::binary);
  size_t bytes = 0;
  for (const auto& f : files) {
    const std::string text = read_file(f);
    bytes += text.size();
    out << flat(fs::relative(f, dir).string()) << '\t' << flat(title_of(text)) << '\t' << flat(text) << '\n';
  }
  std::printf("%zu documents, %zu bytes of text\n", files.size(), bytes);
  return 0;
}

int zipf(const fs::path& words_path, const fs::path& out_path, size_t n, uint64_t seed) {
  std::ifstream in(words_path);
  std::vector<std::string> words;
  std::unordered_set<std::string> seen;
  for (std::string w; std::getline(in, w);) {
    if (w.empty() || !std::all_of(w.begin(), w.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
      continue;
    for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (seen.insert(w).second) words.push_back(w);
  }
  std::mt19937_64 rng(seed);
  std::shuffle(words.begin(), words.end(), rng);  // rank order independent of the list's order
  std::vector<double> cumulative(words.size());
  double sum = 0;
  for (size_t r = 0; r < words.size(); ++r) cumulative[r] = (sum += 1.0 / static_cast<double>(r + 1));
  std::uniform_real_distribution<double> u(0, sum);
  std::uniform_int_distribution<int> length(150, 250);
  std::ofstream out(out_path, std::ios::binary);
  size_t bytes = 0;
  std::string body;
  for (size_t d = 0; d < n; ++d) {
    body.clear();
    std::string title;
    const int len = length(rng);
    for (int i = 0; i < len; ++i) {
      const size_t r = std::lower_bound(cumulative.begin(), cumulative.end(), u(rng)) - cumulative.begin();
      const std::string& w = words[std::min(r, words.size() - 1)];
      if (i < 4) title += (i ? " " : "") + w;
      body += w;
      body += ' ';
    }
    bytes += title.size() + body.size();
    out << "doc/" << d << '\t' << title << '\t' << body << '\n';
  }
  std::printf("%zu documents of %zu words' vocabulary, %zu bytes of text\n", n, words.size(), bytes);
  return 0;
}

struct Doc {
  std::vector<std::string> words;
};

int queries(const fs::path& docs_path, const fs::path& out_path, size_t per_class, uint64_t seed) {
  std::ifstream in(docs_path, std::ios::binary);
  std::vector<Doc> docs;
  for (std::string line; std::getline(in, line);) {
    const size_t a = line.find('\t');
    const size_t b = line.find('\t', a + 1);
    Doc d;
    d.words = peers::split_words(std::string_view(line).substr(a + 1, b - a - 1));
    auto body = peers::split_words(std::string_view(line).substr(b + 1));
    d.words.insert(d.words.end(), body.begin(), body.end());
    if (d.words.size() >= 8) docs.push_back(std::move(d));
  }
  if (docs.empty()) {
    std::fprintf(stderr, "peer_corpus: no documents in %s\n", docs_path.c_str());
    return 1;
  }
  std::mt19937_64 rng(seed);
  auto pick_doc = [&]() -> const Doc& { return docs[rng() % docs.size()]; };
  auto alpha = [](const std::string& w) {
    return std::all_of(w.begin(), w.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
  };
  // A word worth searching for: letters only, at least `min` of them.
  auto word_at = [&](const Doc& d, size_t i, size_t min) -> const std::string* {
    const std::string& w = d.words[i];
    return (w.size() >= min && alpha(w)) ? &w : nullptr;
  };
  std::ofstream out(out_path, std::ios::binary);
  auto emit = [&](const char* cls, auto make) {
    size_t made = 0;
    for (size_t tries = 0; made < per_class && tries < per_class * 1000; ++tries) {
      const Doc& d = pick_doc();
      const size_t i = rng() % (d.words.size() - 3);
      std::string q = make(d, i);
      if (q.empty()) continue;
      out << cls << '\t' << q << '\n';
      ++made;
    }
  };
  emit("one", [&](const Doc& d, size_t i) { auto w = word_at(d, i, 3); return w ? *w : std::string(); });
  emit("or", [&](const Doc& d, size_t) {
    const size_t n = 2 + rng() % 2;
    std::string q;
    for (size_t k = 0; k < n; ++k) {
      const Doc& other = (k == 0) ? d : pick_doc();
      auto w = word_at(other, rng() % other.words.size(), 3);
      if (!w) return std::string();
      q += (k ? " " : "") + *w;
    }
    return q;
  });
  emit("and", [&](const Doc& d, size_t i) {
    auto a = word_at(d, i, 3);
    auto b = word_at(d, rng() % d.words.size(), 3);
    return (a && b && *a != *b) ? *a + " " + *b : std::string();
  });
  emit("phrase", [&](const Doc& d, size_t i) {
    auto a = word_at(d, i, 2), b = word_at(d, i + 1, 2);
    return (a && b) ? *a + " " + *b : std::string();
  });
  emit("phrase2", [&](const Doc& d, size_t i) {
    auto a = word_at(d, i, 2), b = word_at(d, i + 2, 2);
    return (a && b) ? *a + " " + *b : std::string();
  });
  emit("prefix", [&](const Doc& d, size_t i) { auto w = word_at(d, i, 5); return w ? w->substr(0, 3) : std::string(); });
  emit("fuzzy", [&](const Doc& d, size_t i) {
    auto w = word_at(d, i, 5);
    if (!w) return std::string();
    std::string q = *w;
    const size_t at = 1 + rng() % (q.size() - 1);
    const char c = static_cast<char>('a' + rng() % 26);
    if (q[at] == c) return std::string();
    q[at] = c;
    return q;
  });
  // Last, so that the classes above draw the same queries as before it existed.
  emit("question", [&](const Doc& d, size_t) {
    const size_t n = 5 + rng() % 4;  // every document kept has at least 8 words
    const size_t from = rng() % (d.words.size() - n + 1);
    std::string q;
    for (size_t k = 0; k < n; ++k) q += (k ? " " : "") + d.words[from + k];
    return q;
  });
  std::printf("%zu queries per class from %zu documents\n", per_class, docs.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() >= 3 && a[0] == "markdown") return markdown(a[1], a[2]);
  if (a.size() >= 3 && a[0] == "zipf")
    return zipf(a[1], a[2], a.size() > 3 ? std::stoul(a[3]) : 200000, a.size() > 4 ? std::stoull(a[4]) : 20261216);
  if (a.size() >= 3 && a[0] == "queries")
    return queries(a[1], a[2], a.size() > 3 ? std::stoul(a[3]) : 100, a.size() > 4 ? std::stoull(a[4]) : 7);
  std::fprintf(stderr,
               "usage: peer_corpus markdown DIR OUT.tsv | zipf WORDS OUT.tsv [N] [SEED] | "
               "queries DOCS.tsv OUT.tsv [PER_CLASS] [SEED]\n");
  return 2;
}
