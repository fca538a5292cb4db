// Shared by the whole-index tests: the documents they index, and the answers an index gives
// to a fixed set of term queries (ranked hits with their stored path and title) and to
// reading every stored document, rendered as text so that two indexes can be compared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corpus.h"
#include "directory/directory.h"
#include "schema/document.h"

namespace sevrik_tool::testing {

// Document `n` of the test corpus: path "doc/<n>.md", a title and a body of words whose
// frequencies range from every document to a handful.
sevrik::SevrikDocument e2e_document(const CorpusSchema& schema, uint64_t n, const std::string& tag = "");

// The words queried: common, rare, only in the title, and one no document holds.
const std::vector<std::string>& e2e_query_words();

// Opens the index in `dir`, runs every query word over "body" and "title" (TermWeight with
// BM25 over the whole index, top 10 through TopDocs), reads the stored path and title of
// each hit, then every alive document. The rendering of all of it, or the first engine
// error as "error: <text>".
std::string e2e_answers(const sevrik::Directory& dir);

}  // namespace sevrik_tool::testing
