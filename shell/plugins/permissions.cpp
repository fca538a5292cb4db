// The front end's permission set: the grant table, fixed at build time.
//
// A grant names the plug-in command it allows, the window-label patterns it applies to (glob
// patterns, here always "main") and that it is for local content only: pages served from the
// embedded front end at kAppOrigin, never a remote address. The paths and URLs a granted
// command may touch are checked by the plug-in itself (shell/fs_scope.h, shell/opener.h).
#include "shell/permissions.h"

#include <fnmatch.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <map>
#include <set>
#include <string>

namespace shell {
namespace {

struct PluginGrants {
  std::string_view plugin;
  std::initializer_list<std::string_view> commands;
};

// The window-label patterns every grant of the table applies to.
constexpr std::array<std::string_view, 1> kWindowPatterns = {"main"};

// Plug-in name -> the commands granted to the page. The core's own services (app, event,
// image, menu, path, resources, tray, webview, window) are listed as the page may query
// them, whether or not the shell provides them; nothing that writes files, moves, resizes,
// closes or creates windows is granted.
const std::initializer_list<PluginGrants> kGrantTable = {
    {"sql", {"close", "execute", "load", "select"}},
    {"dialog", {"ask", "confirm", "message", "open", "save"}},
    {"fs",
     {"exists", "fstat", "lstat", "mkdir", "open", "read", "read_dir", "read_file", "read_text_file",
      "read_text_file_lines", "read_text_file_lines_next", "seek", "stat", "unwatch", "watch"}},
    {"opener", {"open_path", "open_url", "reveal_item_in_dir"}},
    {"credentials", {"delete", "get", "set", "status"}},
    {"page", {"ready", "responsiveness"}},  // the page's start-up reports (shell/startup_records.h)
    {"app", {"identifier", "name", "version", "shell_version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
      "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
      "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
      "text"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position", "inner_size",
      "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
      "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable",
      "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "scale_factor", "theme",
      "title"}},
};

std::string command_key(std::string_view plugin, std::string_view command) {
  std::string key = "plugin:";
  key.append(plugin).append("|").append(command);
  return key;
}

// The set of granted command keys, built once from the table.
const std::set<std::string, std::less<>>& granted_keys() {
  static const auto* keys = [] {
    auto* set = new std::set<std::string, std::less<>>;
    for (const auto& grants : kGrantTable)
      for (auto command : grants.commands) set->insert(command_key(grants.plugin, command));
    return set;
  }();
  return *keys;
}

bool window_matches(std::string_view label) {
  const std::string text(label);
  return std::any_of(kWindowPatterns.begin(), kWindowPatterns.end(), [&](std::string_view pattern) {
    return fnmatch(std::string(pattern).c_str(), text.c_str(), 0) == 0;
  });
}

}  // namespace

std::expected<void, std::string> check_plugin_command(std::string_view window_label, std::string_view origin,
                                                      std::string_view plugin, std::string_view command) {
  std::string key = command_key(plugin, command);
  const bool local = origin == kAppOrigin;
  if (local && window_matches(window_label) && granted_keys().contains(key)) return {};
  return std::unexpected("Command " + key + " not allowed by ACL");
}

}  // namespace shell
