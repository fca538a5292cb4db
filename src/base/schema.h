// The application database's schema and the migration list that installs it.
//
// The database is one SQLite file, `tovrin_zaza.db`, in the application configuration
// directory. Its schema (ten tables and three indexes on project_dirs_files) is migration 1,
// "Initialize DB structure", which the SQL plug-in applies while the application is built.
//
// Thread safety: everything here is immutable; safe from any thread.
#pragma once

#include "shell/plugins.h"

#include <string_view>

namespace tovrin_zaza_lib::db {

// The URL under which the page, the SQL plug-in's preload and the migration list name the
// database.
inline constexpr std::string_view kDatabaseUrl = "sqlite:tovrin_zaza.db";

// The database's file name inside the application configuration directory.
inline constexpr std::string_view kDatabaseFileName = "tovrin_zaza.db";

// The text of migration 1, byte for byte as recorded in the bookkeeping checksum.
std::string_view schema_sql();

// The migrations by database URL: exactly one, version 1 under kDatabaseUrl.
shell::MigrationList migrations();

// The SQL plug-in's configuration: the one database it opens, kDatabaseUrl, preloaded
// (opened and migrated) while the application is built.
shell::Json sql_plugin_config();

}  // namespace tovrin_zaza_lib::db
