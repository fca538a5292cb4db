// The back end's own connections to the application database. A command that writes the
// database (the project listing, the documentation repositories) opens one for the length
// of its call and drops it when it returns.
//
// A connection opened here has foreign-key enforcement on and waits up to
// shell::sqlite::kDefaultBusyTimeoutMs for a lock held by another connection (the SQL
// plug-in's, or another command's) instead of failing at once. It never creates the file:
// the SQL plug-in creates and migrates it at start-up.
//
// Database and Statement are the shell's SQLite wrapper (shell/sqlite.h): prepare, bind,
// step, read columns, and Connection::transaction for BEGIN IMMEDIATE … COMMIT.
//
// Thread safety: one Database per thread at a time; open as many as needed.
#pragma once

#include "shell/app_handle.h"
#include "shell/sqlite.h"

#include <expected>
#include <filesystem>
#include <string>

namespace tovrin_zaza_lib::db {

using Database = shell::sqlite::Connection;
using Statement = shell::sqlite::Statement;

// The absolute path of the database file: `tovrin_zaza.db` in the application configuration
// directory. Fails with the path service's text.
std::expected<std::filesystem::path, std::string> database_path(const shell::AppHandle& app);

// Opens an existing database file. Success: a connection with foreign keys on and a busy
// timeout. Failure: SQLite's text ("unable to open database file" when it does not exist).
std::expected<Database, std::string> open_database(const std::filesystem::path& file);

}  // namespace tovrin_zaza_lib::db
