// Factories of the shell's plug-ins, registered on the builder by the application's start-up
// in this order: dialog, file system, SQL, opener; then the credential store.
#pragma once

#include "shell/plugin.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace shell {

// Native open dialogs ("plugin:dialog|open").
std::unique_ptr<Plugin> make_dialog_plugin();

// File-system reads inside the permitted scope ("plugin:fs|exists", "plugin:fs|read_text_file").
std::unique_ptr<Plugin> make_fs_plugin();

// One versioned, forward-only migration of a database.
struct Migration {
  std::int64_t version = 0;
  std::string description;
  std::string sql;
};
// Migrations keyed by database URL ("sqlite:tovrin_zaza.db").
using MigrationList = std::map<std::string, std::vector<Migration>>;

// SQL over SQLite ("plugin:sql|load", "|execute", "|select"); opens the databases of its
// `preload` configuration and applies their migrations while the application is built.
std::unique_ptr<Plugin> make_sql_plugin(MigrationList migrations);

// Opening URLs with the system's handler; with `open_links` on, links clicked in the page
// that leave it are handed to the system.
std::unique_ptr<Plugin> make_opener_plugin(bool open_links);

// The platform's protected credential store: one secret per provider word.
std::unique_ptr<Plugin> make_credentials_plugin();

}  // namespace shell
