// Reading the arguments object of a plug-in command. Each reader fails with the text the
// call is rejected with, naming the argument and the command.
//
// Thread safety: stateless.
#pragma once

#include "shell/command.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace shell::plugin_args {

inline std::string invalid(std::string_view name, std::string_view command, std::string_view expected) {
  return "invalid args `" + std::string(name) + "` for command `" + std::string(command) + "`: expected " +
         std::string(expected);
}

// The string member `name` of `args` (which must be an object).
inline std::expected<std::string, std::string> string_arg(const Json& args, std::string_view name,
                                                          std::string_view command) {
  if (args.is_object()) {
    auto it = args.find(name);
    if (it != args.end() && it->is_string()) return it->get<std::string>();
  }
  return std::unexpected(invalid(name, command, "a string"));
}

// The object member `name`; absent or null gives an empty object.
inline std::expected<Json, std::string> object_arg(const Json& args, std::string_view name,
                                                   std::string_view command) {
  if (args.is_null()) return Json::object();
  if (!args.is_object()) return std::unexpected(invalid(name, command, "an object"));
  auto it = args.find(name);
  if (it == args.end() || it->is_null()) return Json::object();
  if (!it->is_object()) return std::unexpected(invalid(name, command, "an object"));
  return *it;
}

// The boolean member `name` of `object`; absent or null gives `fallback`.
inline std::expected<bool, std::string> bool_option(const Json& object, std::string_view name,
                                                    std::string_view command, bool fallback) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) return std::unexpected(invalid(name, command, "a boolean"));
  return it->get<bool>();
}

// The string member `name` of `object`; absent or null gives nothing.
inline std::expected<std::optional<std::string>, std::string> string_option(const Json& object,
                                                                            std::string_view name,
                                                                            std::string_view command) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return std::unexpected(invalid(name, command, "a string"));
  return it->get<std::string>();
}

inline std::string unknown_command(std::string_view plugin, std::string_view command) {
  return "Command plugin:" + std::string(plugin) + "|" + std::string(command) + " not supported by this shell";
}

}  // namespace shell::plugin_args
