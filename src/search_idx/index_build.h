// The index build of one documentation repository: every Markdown file of its checkout
// becomes one document, and the whole set replaces the index's previous documents in one
// commit.
//
//   auto index = open_or_create_index(index_dir);
//   auto count = perform_indexing_internal(*index, checkout_root, checkout_root / "docs");
//
// A run deletes every document, walks the start directory (search_idx/plain_walker.h),
// turns each file named *.md or *.mdx (extension compared in lower case) into a document
// (title, path relative to the checkout root with "/", content; search_idx/markdown_text.h)
// and commits; a failed commit is rolled back, so the index keeps its previous commit point
// and searches never see a mixture. A file that cannot be read, is not UTF-8 or is larger
// than 16 MiB is skipped with a warning; the walk never reads a file outside the checkout
// (links are checked, a start reached through a link out of the checkout is refused).
//
// Thread safety: blocks for the whole run; run it on the runtime's blocking pool. The index
// directory's writer lock admits one run at a time: a second run fails while one holds it.
#pragma once

#include "search_idx/errors.h"

#include "index/index.h"

#include <cstdint>
#include <expected>
#include <filesystem>

namespace tovrin_zaza_lib::search_idx {

// The memory budget of the run's index writer, in bytes, for all its threads together.
inline constexpr std::uint64_t kIndexWriterBudgetBytes = 52'428'800;

// Rebuilds `index` from the Markdown files below `walk_start`, a directory inside
// `repo_root` (the checkout root the stored paths are relative to). The number of documents
// committed, or:
//   IndexingError::StartDirNotFound   the start, resolved, is not a directory inside the resolved root
//   IndexingError::IndexingFailed     a schema field is missing ("Schema error: Title field missing: …")
//   IndexingError::Sevrik             the writer cannot be created (another writer holds the lock)
//   IndexingError::CommitFailed       the commit failed and was rolled back
//   IndexingError::RollbackFailed     the commit failed and so did the rollback
// The writer is released before returning, then the index handle.
std::expected<std::uint64_t, IndexingError> perform_indexing_internal(sevrik::Index index,
                                                                      const std::filesystem::path& repo_root,
                                                                      const std::filesystem::path& walk_start);

}  // namespace tovrin_zaza_lib::search_idx
