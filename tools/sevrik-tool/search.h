// `sevrik-tool search`: the best documents of a query over an index of the tool's schema
// (corpus.h), one line per hit, best first:
//
//   <rank> <score> <path> <title>        rank from 1, score with 4 decimals
//   1 2.3517 admin-guide/README.md Linux kernel release 6.x
//
// With `explain`, each hit's line is followed by why it got its score: the query's
// explanation tree, one node per line, each indented two spaces deeper than its parent
// (the root four), value first; a node's context lines follow it, one deeper, after "| ".
// The root's value is the hit's score.
//
//       2.3517 TermQuery, product of...
//         2.2000 (K1+1)
//         ...
//
// The query is read by the query parser with title and body as the default fields (a plain
// word is looked for in both; a document matches when it holds any word), scored by BM25
// with statistics over the whole index.
//
// Thread safety: runs on the calling thread.
#pragma once

#include <cstddef>
#include <ostream>
#include <string_view>

#include "common/error.h"
#include "index/index.h"

namespace sevrik_tool {

// Prints the best `limit` (at least 1) hits of `query` over `index` to `out`, each with its
// explanation when `explain` is set. Fails with
// InvalidArgument "Query Parse Error: <problem>" for a query the parser refuses, else with
// the engine's error (opening the segments, reading postings or stored documents).
sevrik::Result<void> search_index(const sevrik::Index& index, std::string_view query, size_t limit, bool explain,
                                  std::ostream& out);

}  // namespace sevrik_tool
