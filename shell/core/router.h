// Where one call from the page goes, without anything of the window system: the sender
// check, the message's form, plug-in commands through the permission check to their plug-in
// on a runtime worker, everything else to the command handler.
//
// Thread safety: route() may be called from any thread; the Routes must outlive every call
// and every plug-in task it starts.
#pragma once

#include "shell/command.h"
#include "shell/plugin.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace shell::core {

using PermissionCheck = std::function<std::expected<void, std::string>(
    std::string_view window_label, std::string_view origin, std::string_view plugin, std::string_view command)>;

struct Routes {
  std::map<std::string, Plugin*, std::less<>> plugins;  // by name
  CommandHandler handler;                               // may be empty
  PermissionCheck check;                                // required
};

// The sending page, as the window reports it.
struct Sender {
  std::string window_label;  // "main"
  std::string page_url;      // the page's address ("" when unknown)
  std::uint64_t page_load = 0;  // which load of the window's page this is (Invocation::page_load)
};

inline constexpr const char* kForeignSender = "commands are accepted only from the application's own page";
inline constexpr const char* kMalformedMessage = "a command message is an object {cmd, args} with a text cmd";
inline constexpr const char* kTooDeep = "a command's arguments may nest arrays and objects at most 512 levels deep";

// Routes `message` ({cmd, args}) from `sender`; replies through `reply` exactly once, here or
// later from a worker. Refused at once: a sender other than the window "main" on the app
// origin; a message that is not an object with a text "cmd"; arguments nested deeper than
// kMaxArgumentNesting (shell/json_depth.h); a plug-in command that the
// permission check refuses (its text) or whose plug-in is not registered; a name the
// handler does not take ("Command {name} not found"). A handler or plug-in that throws
// replies "internal error: …".
void route(const Routes& routes, const Sender& sender, Json message, std::shared_ptr<const AppHandle> app, Reply reply);

}  // namespace shell::core
