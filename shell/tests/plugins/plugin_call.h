// Calling plug-ins the way the shell core does for a page in the window "main": the
// permission check first, then the plug-in's handle(), waiting (bounded) for its one reply.
#pragma once

#include "shell/app_handle.h"
#include "shell/permissions.h"
#include "shell/plugin.h"

#include "../temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>

namespace shell::test {

// A set of plug-ins behind the permission set, with a fixed application handle.
class Page {
 public:
  explicit Page(std::filesystem::path home)
      : app_(std::make_shared<FixedAppHandle>(home / ".config/com.tovrin.zaza", home / ".local/share/com.tovrin.zaza",
                                              home)) {}

  void add(std::unique_ptr<Plugin> plugin) {
    auto ok = plugin->initialize(*app_, nullptr);
    EXPECT_TRUE(ok.has_value());
    std::string name(plugin->name());
    plugins_[name] = std::move(plugin);
  }

  // Runs `name` ("plugin:<plug-in>|<command>") as the page at `origin` in `window` would.
  CommandResult invoke(const std::string& name, Json args = Json::object(), const std::string& window = "main",
                       const std::string& origin = kAppOrigin) {
    auto bar = name.find('|');
    if (name.rfind("plugin:", 0) != 0 || bar == std::string::npos) return std::unexpected("bad command name " + name);
    std::string plugin = name.substr(7, bar - 7), command = name.substr(bar + 1);
    if (auto allowed = check_plugin_command(window, origin, plugin, command); !allowed)
      return std::unexpected(allowed.error());
    auto it = plugins_.find(plugin);
    if (it == plugins_.end()) return std::unexpected("no plug-in " + plugin);

    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto future = promise->get_future();
    Invocation inv;
    inv.command = name;
    inv.args = std::move(args);
    inv.window_label = window;
    inv.origin = origin;
    inv.app = app_;
    inv.reply = [promise](CommandResult result) { promise->set_value(std::move(result)); };
    it->second->handle(command, std::move(inv));
    if (future.wait_for(std::chrono::seconds(90)) != std::future_status::ready) {
      ADD_FAILURE() << name << " did not reply";
      return std::unexpected(std::string("no reply"));
    }
    return future.get();
  }

  Plugin& plugin(const std::string& name) { return *plugins_.at(name); }

 private:
  std::shared_ptr<const AppHandle> app_;
  std::map<std::string, std::unique_ptr<Plugin>> plugins_;
};

}  // namespace shell::test
