// Versioned, forward-only migrations of one SQLite database, recorded in a bookkeeping table
// so that each runs exactly once.
//
// One row per applied migration is kept in the bookkeeping table `_schema_migrations`; its
// layout is documented at the top of migrations.cpp, which writes it.
//
// Applying refuses a database whose bookkeeping shows a failed migration, a version this
// program does not know (migrated by a newer build) or a checksum that differs from the
// migration's text (the text was changed after it was applied). A migration that is not
// recorded runs whole in one transaction together with its bookkeeping row, and the check of
// the bookkeeping runs in that same (immediate) transaction, so a second process starting at
// the same moment waits and then finds the migration applied; a failing statement rolls
// everything back and records nothing.
//
// Thread safety: operates on the caller's connection only.
#pragma once

#include "shell/plugins.h"
#include "shell/sqlite.h"

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace shell::sql {

inline constexpr std::string_view kMigrationsTable = "_schema_migrations";

// SHA-384 of `text`.
std::array<std::uint8_t, 48> sha384(std::string_view text);

// Brings the database on `conn` up to date with `migrations` (any order; applied by
// version). Success: every migration is recorded. Failure: a text such as
// "migration 1 was previously applied but has been modified".
std::expected<void, std::string> apply_migrations(sqlite::Connection& conn, const std::vector<Migration>& migrations);

}  // namespace shell::sql
