// Test driver: runs back-end commands the way the shell does, for the C++ tests of the
// back end and for manual checks (the tz-invoke tool).
//
//   tz_test::TempAppDirs dirs;                 // temporary HOME, config and data directories
//   dirs.create_database();                    // the SQL plug-in creates and migrates the database
//   auto reply = tz_test::invoke("index_files", {{"id", id}, {"pathStr", path}}, dirs.app());
//
// invoke() goes through the real dispatcher (tovrin_zaza_lib::invoke_handler): an unknown
// name answers "Command {name} not found", as the shell does; otherwise it waits, bounded,
// for the command's one reply.
//
// Thread safety: invoke() may be called from any thread. TempAppDirs::export_environment()
// changes the process environment and must not race other threads reading it.
#pragma once

#include "shell/app_handle.h"
#include "shell/command.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tz_test {

// A temporary directory tree, removed when the object is destroyed:
//   <root>/home                      HOME
//   <root>/config/com.tovrin.zaza    the application configuration directory (the database)
//   <root>/data/com.tovrin.zaza      the application data directory
// (the two application directories are created on use, not here).
class TempAppDirs {
 public:
  TempAppDirs();
  ~TempAppDirs();
  TempAppDirs(const TempAppDirs&) = delete;
  TempAppDirs& operator=(const TempAppDirs&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path config_home() const { return root_ / "config"; }  // XDG_CONFIG_HOME
  std::filesystem::path data_home() const { return root_ / "data"; }      // XDG_DATA_HOME
  std::filesystem::path config_dir() const { return config_home() / shell::kBundleIdentifier; }
  std::filesystem::path data_dir() const { return data_home() / shell::kBundleIdentifier; }
  std::filesystem::path database_file() const { return config_dir() / "tovrin_zaza.db"; }

  // An application handle over these directories.
  std::shared_ptr<const shell::AppHandle> app() const { return app_; }

  // Sets HOME, XDG_CONFIG_HOME and XDG_DATA_HOME to these directories.
  void export_environment() const;

  // Creates and migrates the database as the application's start-up does (the SQL plug-in's
  // preload). Fails with the plug-in's initialisation text.
  std::expected<void, std::string> create_database() const;

 private:
  std::filesystem::path root_;
  std::shared_ptr<const shell::AppHandle> app_;
};

inline constexpr std::chrono::seconds kDefaultReplyTimeout{60};

// Invokes `command` with `args` through the dispatcher and waits up to `timeout` for its
// reply. Success/failure: the command's reply. A name the dispatcher does not take answers
// "Command {name} not found"; no reply in time answers "no reply from {command} within {n} s".
shell::CommandResult invoke(const std::string& command, const shell::Json& args,
                            std::shared_ptr<const shell::AppHandle> app,
                            std::chrono::milliseconds timeout = kDefaultReplyTimeout, bool bytes_payload = false);

// Sends `inv` to any handler (a plug-in's handle, a dispatcher) through `send` and waits up
// to `timeout` for the one reply. `send` returns false when it did not take the call.
shell::CommandResult call_and_wait(shell::Invocation inv, const std::function<bool(shell::Invocation&)>& send,
                                   std::chrono::milliseconds timeout = kDefaultReplyTimeout);

}  // namespace tz_test
