// The database write of one listing run: the project_dirs row is marked as indexing, its
// project_dirs_files rows are deleted, one row per entry of a FileRows is inserted in list order, and
// the mark is cleared with `indexed_at` stamped — all inside one transaction, so other
// connections see either the old rows or the new ones, and never `is_indexing` = 1.
//
// Thread safety: uses only the connection it is given (one thread at a time).
#pragma once

#include <expected>
#include <string>

#include "base/database.h"
#include "project_files_indexing/file_rows.h"

namespace tovrin_zaza_lib::project_files_indexing {

// Replaces the rows of the project directory `id` with `files`. Success: committed.
// Failure: the step's text with the database's message ("Failed to begin transaction: …",
// "Failed to update indexing status (start): …", "Failed to delete old file entries: …",
// "Failed to insert file record: …", "Failed to update indexed status (done): …",
// "Failed to commit transaction: …"); the transaction is rolled back and nothing changed.
std::expected<void, std::string> replace_listing_rows(db::Database& conn, const std::string& id,
                                                      const FileRows& files);

}  // namespace tovrin_zaza_lib::project_files_indexing
