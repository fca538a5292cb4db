// Helpers for the SQL plug-in's tests: temporary directories, a small fixture schema, and
// calling a plug-in command while waiting, bounded, for its one reply.
#pragma once

#include "shell/plugins.h"
#include "shell/sqlite.h"

#include "../temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>

namespace sql_test {

inline constexpr const char* kUrl = "sqlite:tovrin_zaza.db";

// A small schema with a foreign key, a unique column and a NOT NULL column.
inline constexpr const char* kFixtureSchema =
    "CREATE TABLE parents (id TEXT PRIMARY KEY, url TEXT NOT NULL UNIQUE);\n"
    "CREATE TABLE children (id TEXT PRIMARY KEY, parent_id TEXT NOT NULL,\n"
    "    FOREIGN KEY (parent_id) REFERENCES parents (id) ON DELETE CASCADE);\n"
    "CREATE TABLE items (id TEXT PRIMARY KEY, value);\n";

inline shell::MigrationList fixture_migrations(std::string sql = kFixtureSchema) {
  shell::MigrationList list;
  list[kUrl].push_back(shell::Migration{.version = 1, .description = "fixture", .sql = std::move(sql)});
  return list;
}

// Temporary directories named "tz-sql-…".
struct TempDir : shell::test::TempDir {
  TempDir() : shell::test::TempDir("tz-sql") {}
};

// A plug-in over a temporary configuration directory.
struct Fixture {
  TempDir dir;
  std::shared_ptr<shell::AppHandle> app =
      std::make_shared<shell::FixedAppHandle>(dir.path() / "config", dir.path() / "data", dir.path() / "home");
  std::filesystem::path db_file() const { return dir.path() / "config" / "tovrin_zaza.db"; }

  std::unique_ptr<shell::Plugin> make(shell::MigrationList migrations = fixture_migrations()) const {
    return shell::make_sql_plugin(std::move(migrations));
  }
  // The configuration naming the application database, without and with its preload.
  static shell::Json config() { return {{"database", kUrl}}; }
  static shell::Json preload() { return {{"database", kUrl}, {"preload", {kUrl}}}; }
};

inline shell::CommandResult call(shell::Plugin& plugin, const std::shared_ptr<shell::AppHandle>& app,
                                 const std::string& command, shell::Json args,
                                 std::chrono::seconds timeout = std::chrono::seconds(60)) {
  auto promise = std::make_shared<std::promise<shell::CommandResult>>();
  auto future = promise->get_future();
  auto count = std::make_shared<std::atomic<int>>(0);
  shell::Invocation inv;
  inv.command = "plugin:sql|" + command;
  inv.args = std::move(args);
  inv.window_label = "main";
  inv.origin = "tovrin://localhost";
  inv.app = app;
  inv.reply = [promise, count](shell::CommandResult r) {
    if (count->fetch_add(1) == 0) promise->set_value(std::move(r));
  };
  plugin.handle(command, std::move(inv));
  if (future.wait_for(timeout) != std::future_status::ready) return std::unexpected("no reply in time");
  return future.get();
}

inline shell::CommandResult execute(shell::Plugin& p, const std::shared_ptr<shell::AppHandle>& app,
                                    const std::string& query, shell::Json values = shell::Json::array()) {
  return call(p, app, "execute", {{"db", kUrl}, {"query", query}, {"values", std::move(values)}});
}

inline shell::CommandResult select(shell::Plugin& p, const std::shared_ptr<shell::AppHandle>& app,
                                   const std::string& query, shell::Json values = shell::Json::array()) {
  return call(p, app, "select", {{"db", kUrl}, {"query", query}, {"values", std::move(values)}});
}

}  // namespace sql_test
