#include "shell/permissions.h"

#include <gtest/gtest.h>

#include <string>

namespace shell {
namespace {

struct Case {
  const char* window;
  const char* origin;
  const char* plugin;
  const char* command;
  bool allowed;
};

TEST(PermissionSet, GrantsOnlyListedCommandsToTheMainWindowsLocalContent) {
  const Case cases[] = {
      // what the front end uses
      {"main", kAppOrigin, "sql", "load", true},
      {"main", kAppOrigin, "sql", "execute", true},
      {"main", kAppOrigin, "sql", "select", true},
      {"main", kAppOrigin, "fs", "exists", true},
      {"main", kAppOrigin, "fs", "read_text_file", true},
      {"main", kAppOrigin, "dialog", "open", true},
      {"main", kAppOrigin, "opener", "open_url", true},
      {"main", kAppOrigin, "credentials", "get", true},
      {"main", kAppOrigin, "credentials", "set", true},
      {"main", kAppOrigin, "credentials", "delete", true},
      {"main", kAppOrigin, "credentials", "status", true},
      {"main", kAppOrigin, "page", "ready", true},
      {"main", kAppOrigin, "page", "responsiveness", true},
      {"main", kAppOrigin, "window", "internal_toggle_maximize", true},
      // nothing that writes, moves or closes
      {"main", kAppOrigin, "fs", "write_text_file", false},
      {"main", kAppOrigin, "fs", "remove", false},
      {"main", kAppOrigin, "fs", "rename", false},
      {"main", kAppOrigin, "window", "close", false},
      {"main", kAppOrigin, "window", "set_size", false},
      {"main", kAppOrigin, "shell", "execute", false},
      {"main", kAppOrigin, "nosuchplugin", "open", false},
      {"main", kAppOrigin, "fs", "", false},
      {"main", kAppOrigin, "", "exists", false},
      {"main", kAppOrigin, "fs|exists", "", false},
      // another window or another origin gets nothing
      {"other", kAppOrigin, "sql", "execute", false},
      {"mainx", kAppOrigin, "fs", "read_text_file", false},
      {"", kAppOrigin, "dialog", "open", false},
      {"main", "https://evil.example", "sql", "execute", false},
      {"main", "tovrin://localhost.evil.example", "fs", "read_text_file", false},
      {"main", "http://localhost", "credentials", "get", false},
      {"main", "", "opener", "open_url", false},
  };
  for (const auto& c : cases) {
    auto result = check_plugin_command(c.window, c.origin, c.plugin, c.command);
    SCOPED_TRACE(std::string(c.window) + " " + c.origin + " " + c.plugin + "|" + c.command);
    EXPECT_EQ(result.has_value(), c.allowed);
    if (!c.allowed && !result) {
      EXPECT_EQ(result.error(), std::string("Command plugin:") + c.plugin + "|" + c.command + " not allowed by ACL");
    }
  }
}

}  // namespace
}  // namespace shell
