// The project directory listing command: lists every entry of one project directory into
// the `project_dirs_files` table, replacing that directory's old rows in one transaction.
//
// Thread safety: index_files may be called from any thread, and several calls may overlap;
// each call owns its own connection and its own walk thread. SQLite's locking is the only
// coordination between calls.
#pragma once

#include <expected>
#include <string>

#include "shell/app_handle.h"

namespace tovrin_zaza_lib::project_files_indexing {

// Lists the directory `path_str` for the `project_dirs` row `id`. Blocks until the walk and
// the write are done. Success: the directory's rows were replaced, `is_indexing` is 0 and
// `indexed_at` is set. Failure: one error text; the database is as it was before the call.
std::expected<void, std::string> index_files(const shell::AppHandle& app, std::string id,
                                             std::string path_str);

}  // namespace tovrin_zaza_lib::project_files_indexing
