/*
 * Turns a folder of text files into documents ready for indexing. read_corpus walks the tree,
 * drops entries by name and extension, checks the bytes, asks title_of for a title and sorts what
 * is left; to_document then maps one file onto the field handles that corpus_schema made. A
 * problem with one file ends up in the warnings and the walk goes on.
 */
#include "corpus.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include "common/utf8.h"

namespace sevrik_tool {
namespace fs = std::filesystem;
using namespace sevrik;

// Fields get their handles in the order they are added. search_index calls this again and uses the
// fresh handles on an index opened from disk, so changing the order would make them point at other
// fields of existing indexes.
CorpusSchema corpus_schema() {
  SchemaBuilder b;
  CorpusSchema s;
  s.path = *b.add_text_field("path", RAW_STRING | STORED_FLAG);
  s.title = *b.add_text_field("title", TOKENIZED_TEXT | STORED_FLAG);
  s.body = *b.add_text_field("body", TOKENIZED_TEXT);
  s.schema = std::move(b).build();
  return s;
}

namespace {

bool is_corpus_file(const fs::path& p) {
  std::string ext = p.extension().string();
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".md" || ext == ".markdown" || ext == ".txt";
}

bool is_hidden(const fs::path& p) {
  const std::string name = p.filename().string();
  return !name.empty() && name[0] == '.';
}

// Dropping '\r' lets files with CRLF line ends give the same titles as those with LF.
std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// "## Alpha ##" has two leading hashes followed by a space, so the rest "Alpha ##" loses its
// closing hashes and becomes "Alpha". "#tag" and a line with seven hashes are no headings and come
// back whole.
std::string title_of(std::string_view text) {
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    std::string_view line = trim(text.substr(0, eol));
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    if (line.empty()) continue;
    if (line.front() == '#') {
      const size_t hashes = line.find_first_not_of('#');
      // A first line made only of hashes is an empty heading: the title is empty and later lines
      // are not tried.
      if (hashes == std::string_view::npos) return "";
      if (hashes <= 6 && (line[hashes] == ' ' || line[hashes] == '\t')) {
        line = trim(line.substr(hashes));
        while (!line.empty() && line.back() == '#') line.remove_suffix(1);  // closing hashes
        return std::string(trim(line));
      }
    }
    return std::string(line);
  }
  return "";
}

std::vector<CorpusFile> read_corpus(const fs::path& root, std::vector<std::string>& warnings) {
  std::vector<CorpusFile> out;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  if (ec) {
    warnings.push_back("cannot read " + root.string() + ": " + ec.message());
    return out;
  }
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) {
      warnings.push_back("cannot read below " + root.string() + ": " + ec.message());
      break;
    }
    const fs::directory_entry& entry = *it;
    if (is_hidden(entry.path())) {
      // Skipping the entry alone would still let the iterator descend into the hidden folder.
      if (entry.is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (!entry.is_regular_file(ec) || !is_corpus_file(entry.path())) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    if (!in && !in.eof()) {
      warnings.push_back("cannot read " + entry.path().string());
      continue;
    }
    std::string body = std::move(content).str();
    const std::string rel = entry.path().lexically_relative(root).generic_string();
    if (!is_valid_utf8(body) || !is_valid_utf8(rel)) {
      warnings.push_back("skipped " + entry.path().string() + ": not UTF-8");
      continue;
    }
    // Braced initializers are evaluated left to right, so title_of reads the body before it is
    // moved from.
    out.push_back({rel, title_of(body), std::move(body)});
  }
  // Directory iteration has no specified order; sorting makes the document order repeatable.
  std::sort(out.begin(), out.end(), [](const CorpusFile& a, const CorpusFile& b) { return a.path < b.path; });
  return out;
}

SevrikDocument to_document(const CorpusSchema& schema, const CorpusFile& file) {
  SevrikDocument doc;
  doc.add_text(schema.path, file.path);
  if (!file.title.empty()) doc.add_text(schema.title, file.title);
  doc.add_text(schema.body, file.body);
  return doc;
}

}  // namespace sevrik_tool
