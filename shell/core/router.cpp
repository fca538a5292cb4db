// Routing of page calls (see router.h).
#include "router.h"

#include "shell/json_depth.h"
#include "shell/permissions.h"
#include "shell/runtime.h"
#include "shell/web_security.h"

#include <exception>

namespace shell::core {

void route(const Routes& routes, const Sender& sender, Json message, std::shared_ptr<const AppHandle> app, Reply reply) {
  auto origin = origin_of(sender.page_url);
  if (sender.window_label != "main" || !origin || *origin != kAppOrigin) {
    reply(std::unexpected(std::string(kForeignSender)));
    return;
  }
  // The object test has to come first, since the others look up a member.
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    reply(std::unexpected(std::string(kMalformedMessage)));
    return;
  }
  if (message.contains("args") && nested_deeper_than(message["args"], kMaxArgumentNesting)) {
    reply(std::unexpected(std::string(kTooDeep)));
    return;
  }

  Invocation inv;
  inv.command = message["cmd"].get<std::string>();
  inv.args = message.contains("args") ? std::move(message["args"]) : Json::object();
  inv.window_label = sender.window_label;
  inv.origin = *origin;
  inv.page_load = sender.page_load;
  inv.app = std::move(app);
  // A copy, because reply is still needed here for refusals and for exceptions after inv has been
  // moved.
  inv.reply = reply;

  constexpr std::string_view kPluginPrefix = "plugin:";
  if (std::string_view(inv.command).starts_with(kPluginPrefix)) {
    std::string rest = inv.command.substr(kPluginPrefix.size());
    // "plugin:page|ready" gives the name "page" and the command "ready"; without a bar the whole
    // rest is the name and the command is empty.
    std::size_t bar = rest.find('|');
    std::string name = rest.substr(0, bar);
    std::string command = bar == std::string::npos ? std::string() : rest.substr(bar + 1);
    // The permission check comes before the lookup, so a refused caller gets the check's text
    // whether or not the plug-in is registered.
    auto allowed = routes.check(inv.window_label, inv.origin, name, command);
    if (!allowed) {
      reply(std::unexpected(allowed.error()));
      return;
    }
    auto it = routes.plugins.find(name);
    if (it == routes.plugins.end()) {
      reply(std::unexpected("plug-in " + name + " is not registered"));
      return;
    }
    Plugin* plugin = it->second;
    // The task holds its own reply, because inv is moved into handle() and the catch below must
    // still be able to answer.
    runtime::spawn([plugin, command = std::move(command), inv = std::move(inv), reply]() mutable {
      try {
        plugin->handle(command, std::move(inv));
      } catch (const std::exception& e) {
        reply(std::unexpected(std::string("internal error: ") + e.what()));
      }
    });
    return;
  }

  bool taken = false;
  try {
    // An empty handler counts as not having taken the command, which ends in the not-found reply.
    taken = routes.handler && routes.handler(inv);
  } catch (const std::exception& e) {
    reply(std::unexpected(std::string("internal error: ") + e.what()));
    return;
  }
  if (!taken) reply(std::unexpected(command_not_found(inv.command)));
}

}  // namespace shell::core
