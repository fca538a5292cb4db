// One call from the page to the back end, as the shell hands it to a plug-in or to the
// command dispatcher, and the channel its one reply goes back through.
//
// Thread safety: an Invocation is moved to whichever thread runs the command; its Reply may
// be called from any thread (the shell delivers it to the page on the GTK main thread).
#pragma once

#include "shell/app_handle.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace shell {

// Objects keep their members in insertion order, so replies serialise their keys in the
// order the commands build them (a search hit is path, title, score).
using Json = nlohmann::ordered_json;

// The outcome of a command: its JSON result (null for none), or one error text.
using CommandResult = std::expected<Json, std::string>;

// Sends the one reply of a call. Must be called exactly once.
using Reply = std::function<void(CommandResult)>;

struct Invocation {
  std::string command;        // "index_files", or "plugin:<plug-in>|<command>"
  Json args;                  // the arguments as sent: normally an object, but any JSON value
  bool bytes_payload = false; // the call carried raw bytes instead of a JSON value
  std::string window_label;   // the calling window: "main"
  std::string origin;         // the calling page's origin, e.g. "tovrin://localhost"
  std::uint64_t page_load = 0;  // which load of the window's page called: 1 for the first, 2 after a reload, ...
  std::shared_ptr<const AppHandle> app;  // never null
  Reply reply;
};

// The command dispatcher the shell calls for every command that is not a plug-in command.
// Returns true when it took the call (its task replies later); false when the name is not
// one of its commands, in which case the shell rejects the call with
// "Command {name} not found" and the invocation is left untouched.
using CommandHandler = std::function<bool(Invocation&)>;

// The text the shell rejects an unrecognised command with.
inline std::string command_not_found(const std::string& name) { return "Command " + name + " not found"; }

}  // namespace shell
