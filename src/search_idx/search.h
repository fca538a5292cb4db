// The two search commands of a documentation repository.
//
// search_repository: the best 15 hits of a query over the repository's index (title and
// content are the default fields; path is searched only when named), best first.
// search_repository_content: the same search, then the whole current text of each of the
// first 3 hits' files, read from the checkout; a hit whose file cannot be read, is not UTF-8,
// is over 16 MiB or resolves outside the checkout is left out (not replaced).
//
// A blank query, or a repository without an index directory, gives an empty list. Each
// search opens the index and builds a fresh reader; nothing is cached. A search never
// creates the index directory (an existing empty one becomes an empty index).
//
// Thread safety: any number of searches may run at once, also while an index build writes
// the same index (each sees the last commit before its reader was built). They block on file
// reads; they run in their command's task.
#pragma once

#include "search_idx/search_result.h"
#include "shell/app_handle.h"

#include <expected>
#include <string>
#include <vector>

namespace tovrin_zaza_lib::search_idx {

// The number of hits a search collects, and how many of them the content reply reads.
inline constexpr size_t kSearchHitLimit = 15;
inline constexpr size_t kContentHitLimit = 3;

// The hits, or the display text of the failure (see the reply table of each step in the
// source).
std::expected<std::vector<SearchResult>, std::string> search_repository(const shell::AppHandle& app,
                                                                        const std::string& repo_id,
                                                                        const std::string& query);

std::expected<std::vector<SearchResultWithContent>, std::string> search_repository_content(
    const shell::AppHandle& app, const std::string& repo_id, const std::string& query);

}  // namespace tovrin_zaza_lib::search_idx
