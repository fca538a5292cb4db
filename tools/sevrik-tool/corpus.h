// The corpus of `sevrik-tool index`: the Markdown and text files under a folder, and the
// schema they are indexed with.
//
//   path   the file's path relative to the folder, "/"-separated: one raw term, stored
//   title  the first heading (or first non-empty line) of the file, tokenized and stored
//   body   the whole file, tokenized with positions, not stored
//
// Thread safety: plain functions and values.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "schema/document.h"
#include "schema/schema.h"

namespace sevrik_tool {

struct CorpusSchema {
  sevrik::Schema schema;
  sevrik::Field path, title, body;
};

CorpusSchema corpus_schema();

struct CorpusFile {
  std::string path;  // relative to the corpus folder
  std::string title;
  std::string body;
};

// Every file ending in .md, .markdown or .txt under `root` (hidden files and folders left
// out), sorted by path. Files that cannot be read or are not UTF-8 are skipped with a
// line on `warnings`.
std::vector<CorpusFile> read_corpus(const std::filesystem::path& root, std::vector<std::string>& warnings);

// The title of a file's text: the text of its first Markdown heading when one comes before
// any other non-empty line, else its first non-empty line, trimmed; empty for a blank file.
std::string title_of(std::string_view text);

sevrik::SevrikDocument to_document(const CorpusSchema& schema, const CorpusFile& file);

}  // namespace sevrik_tool
