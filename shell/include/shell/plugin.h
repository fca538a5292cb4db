// A shell plug-in: a named service reached from the page through commands of the form
// "plugin:<name>|<command>" (for example "plugin:sql|execute"). Plug-ins are registered on
// the shell builder and initialised, in registration order, while the application is built;
// the first that fails to initialise stops the build.
//
// Thread safety: initialize() runs once on the main thread before any handle(); handle()
// runs on runtime worker threads and may run concurrently with itself.
#pragma once

#include "shell/command.h"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

class Plugin {
 public:
  virtual ~Plugin() = default;

  // The plug-in's name as used in command names: "sql", "fs", "dialog", "opener", ...
  virtual std::string_view name() const = 0;

  // Prepares the plug-in. `config` is the plug-in's object from the application context's
  // plug-in configuration (null when it has none). Failure text stops the build.
  virtual std::expected<void, std::string> initialize(const AppHandle& app, const Json& config) = 0;

  // Runs `command` (the part after "|"), already allowed by the permission set. Must call
  // inv.reply exactly once, now or later. An unknown command replies with an error text.
  virtual void handle(std::string_view command, Invocation inv) = 0;

  // Scripts the plug-in adds to every page at document start (for example a link handler).
  virtual std::vector<std::string> document_start_scripts() const { return {}; }
};

}  // namespace shell
