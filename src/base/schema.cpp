// The database's one migration: the schema script that creates every table and index.
//
// The text below is the migration as applied and recorded: the bookkeeping row keeps the
// SHA-384 of these exact bytes (3,456 bytes, line feeds, ending with two line feeds), and a
// start with a recorded checksum that differs stops the application. Never edit it; a
// change to the schema is a new migration with the next version.
#include "base/schema.h"

namespace tovrin_zaza_lib::db {

namespace {

// The literal opens right after its parenthesis and closes after a blank line, because a line
// break added at either end would change the recorded bytes. A table may name a parent created
// further down, as projects does with project_dirs, since SQLite does not look for the parent at
// creation. Where foreign keys are enforced, deleting a project removes its chats with their
// threads, messages, attachments and tool rows; deleting a project_dirs row removes its files but
// only sets project_dir_id to NULL in projects and chats. IF NOT EXISTS keeps an existing table as
// it is, even when its columns differ.
constexpr std::string_view kSchemaV1 = R"sql(CREATE TABLE IF NOT EXISTS projects
(
    id TEXT PRIMARY KEY,
    project_dir_id TEXT,
    name TEXT NOT NULL,
    star BOOLEAN NOT NULL DEFAULT 0,
    img TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    deleted_at TEXT,
    FOREIGN KEY (project_dir_id) REFERENCES project_dirs (id) ON DELETE SET NULL
);

CREATE TABLE IF NOT EXISTS chats
(
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL,
    project_dir_id TEXT,
    name TEXT NOT NULL,
    star BOOLEAN NOT NULL DEFAULT 0,
    system_message TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    deleted_at TEXT,
    FOREIGN KEY (project_id) REFERENCES projects (id) ON DELETE CASCADE,
    FOREIGN KEY (project_dir_id) REFERENCES project_dirs (id) ON DELETE SET NULL
);

CREATE TABLE IF NOT EXISTS threads
(
    id TEXT PRIMARY KEY,
    zaza_id TEXT NOT NULL,
    name TEXT NOT NULL,
    star BOOLEAN NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    deleted_at TEXT,
    FOREIGN KEY (zaza_id) REFERENCES chats (id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS messages
(
    id TEXT PRIMARY KEY,
    thread_id TEXT NOT NULL,
    star BOOLEAN NOT NULL DEFAULT 0,
    content TEXT NOT NULL,
    role TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    deleted_at TEXT,
    FOREIGN KEY (thread_id) REFERENCES threads (id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS project_dirs
(
    id TEXT PRIMARY KEY,
    path TEXT NOT NULL UNIQUE,
    created_at TEXT NOT NULL,
    is_indexing BOOLEAN NOT NULL DEFAULT 0,
    indexed_at TEXT
);

-- files + directories --
CREATE TABLE IF NOT EXISTS project_dirs_files
(
    id TEXT PRIMARY KEY,
    project_dir_id TEXT NOT NULL,
    path TEXT NOT NULL,
    absolute_path TEXT NOT NULL,
    name TEXT NOT NULL,
    ext TEXT,
    is_dir BOOLEAN NOT NULL DEFAULT 0,
    size_bytes INTEGER,
    last_modified TEXT NOT NULL,
    FOREIGN KEY (project_dir_id) REFERENCES project_dirs (id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS message_attachments
(
    id TEXT PRIMARY KEY,
    message_id TEXT NOT NULL,
    absolute_path TEXT NOT NULL,
    name TEXT NOT NULL,
    ext TEXT,
    is_dir BOOLEAN NOT NULL DEFAULT 0,
    FOREIGN KEY (message_id) REFERENCES messages (id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS zaza_attachments
(
    id TEXT PRIMARY KEY,
    zaza_id TEXT NOT NULL,
    absolute_path TEXT NOT NULL,
    name TEXT NOT NULL,
    ext TEXT,
    is_dir BOOLEAN NOT NULL DEFAULT 0,
    FOREIGN KEY (zaza_id) REFERENCES chats (id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS docs_repos
(
    id TEXT PRIMARY KEY,
    url TEXT NOT NULL UNIQUE,
    dir TEXT,
    status TEXT NOT NULL,
    last_indexed_at TEXT,
    error_message TEXT,
    created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS message_tools
(
    id TEXT PRIMARY KEY,
    message_id TEXT NOT NULL,
    call_id TEXT,
    tool_id TEXT NOT NULL,
    tool_args TEXT NOT NULL,
    response_success TEXT,
    response_error TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    deleted_at TEXT,
    FOREIGN KEY (message_id) REFERENCES messages (id) ON DELETE CASCADE
);

-- Indexes for optimized search
CREATE INDEX IF NOT EXISTS idx_files_filename ON project_dirs_files(name);
CREATE INDEX IF NOT EXISTS idx_files_extension ON project_dirs_files(ext);
CREATE INDEX IF NOT EXISTS idx_files_project_dir ON project_dirs_files(project_dir_id);

)sql";

}  // namespace

// The view points into the string literal, which lives as long as the process, so callers may keep
// it without copying. It reads the same constant that migrations() copies, so the two texts cannot
// drift apart.
std::string_view schema_sql() { return kSchemaV1; }

// Builds a new list on each call, with its own copy of the SQL text, so a caller may change or
// move the result without affecting later calls.
shell::MigrationList migrations() {
  shell::MigrationList list;
  // Indexing by the URL creates the entry, and the migration is appended to it. The key must equal
  // the preload string in sql_plugin_config(); both come from kDatabaseUrl for that reason.
  list[std::string(kDatabaseUrl)].push_back(shell::Migration{
      .version = 1,
      .description = "Initialize DB structure",
      .sql = std::string(kSchemaV1),
  });
  return list;
}

// Yields {"database": "sqlite:tovrin_zaza.db", "preload": ["sqlite:tovrin_zaza.db"]}.
shell::Json sql_plugin_config() {
  // The explicit array keeps preload a list although it holds a single entry.
  return {{"database", std::string(kDatabaseUrl)}, {"preload", shell::Json::array({std::string(kDatabaseUrl)})}};
}

}  // namespace tovrin_zaza_lib::db
