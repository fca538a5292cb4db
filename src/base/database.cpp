/*
 * Resolves the database file's path in one function and opens it in the other, with no state kept
 * between them, so each successful open gives the caller a separate connection.
 */
#include "base/database.h"

#include "base/schema.h"

namespace tovrin_zaza_lib::db {

std::expected<std::filesystem::path, std::string> database_path(const shell::AppHandle& app) {
  return app.resolve(std::filesystem::path(std::string(kDatabaseFileName)), shell::BaseDirectory::AppConfig);
}

std::expected<Database, std::string> open_database(const std::filesystem::path& file) {
  shell::sqlite::OpenOptions options;
  options.create = false;
  options.foreign_keys = true;
  options.busy_timeout_ms = shell::sqlite::kDefaultBusyTimeoutMs;
  return Database::open(file, options);
}

}  // namespace tovrin_zaza_lib::db
