// The project directory listing command: lists every entry of one project directory into
// the `project_dirs_files` table, replacing that directory's old rows in one transaction.
//
// Thread safety: index_files may be called from any thread, and several calls may overlap;
// each call owns its own connection and its own walk thread. SQLite's locking is the only
// coordination between calls.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "project_files_indexing/file_info.h"

#include "shell/app_handle.h"

namespace tovrin_zaza_lib::project_files_indexing {

// Lists the directory `path_str` for the `project_dirs` row `id` into the database file of
// `app`'s configuration directory. Blocks until the walk and the write are done.
//
// The directory is walked first (on a thread of its own, see file_info.h for what is
// listed); then one short transaction marks the row as indexing, deletes its old
// project_dirs_files rows, inserts the new ones, clears the mark and stamps `indexed_at`.
// SQLite's write lock is held only while that transaction runs.
//
// Success: the directory's rows were replaced, `is_indexing` is 0 and `indexed_at` is set.
// Failure: one error text, e.g. "Provided path is not a valid directory: {path}" or
// "Failed to update indexing status (start): database is locked"; the database is as it
// was before the call. Problems with single entries are not failures: they are reported
// on standard error and the entry is left out.
std::expected<void, std::string> index_files(const shell::AppHandle& app, std::string id,
                                             std::string path_str);

// Settings of a run that callers other than the command may change.
struct IndexFilesOptions {
  std::optional<int> busy_timeout_ms;  // how long to wait for another writer; unset: the default
  unsigned walk_threads = 0;           // directory readers of the walk; 0: one per processor
  // The walk itself; unset: walk_project_dir. A walk that throws ends the run with
  // "Indexing thread panicked" before anything is written (tests use it to fail the walk).
  std::function<FileRows(const WalkOptions&, const std::string& root, const std::string& id)> walk;
};

// index_files with explicit settings.
std::expected<void, std::string> index_files(const shell::AppHandle& app, std::string id,
                                             std::string path_str,
                                             const IndexFilesOptions& options);

}  // namespace tovrin_zaza_lib::project_files_indexing
