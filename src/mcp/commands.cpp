/*
 * Listing, calling and removing turn a client id into a shared client through the registry, then
 * run one blocking call on it with the registry lock already released. Launching is left whole to
 * the registry, whose error passes through unchanged. Progress lines go to stdout, a failed stop
 * also to stderr.
 */
#include "mcp/commands.h"

#include <cstdio>

#include "mcp/registry.h"
#include "mcp/tool.h"

namespace tovrin_zaza_lib::mcp {

namespace {

// One whole line per call, so lines of concurrent commands never interleave.
void print_line(std::FILE* stream, const std::string& text) {
  std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stream);
  // When stdout is a pipe it is fully buffered, so without the flush a line could stay unseen for
  // long.
  std::fflush(stream);
}

std::string not_found(const std::string& id) { return "MCP Client with ID '" + id + "' not found."; }

}  // namespace

std::expected<void, std::string> mcp_client_launch(const shell::AppHandle& /*app*/, std::string client_id,
                                                   const std::string& command, std::vector<std::string> args) {
  return launch_client(client_id, command, args, ClientOptions{});
}

std::expected<nlohmann::ordered_json, std::string> mcp_client_list_tools(std::string client_id) {
  // This reference keeps the client alive if another thread removes the id meanwhile; the request
  // then fails as closed instead of touching a destroyed object.
  auto client = get_mcp_client_by_id(client_id);
  if (!client) return std::unexpected(not_found(client_id));
  print_line(stdout, "Listing tools for MCP Client ID: '" + client_id + "'");
  auto result = client->list_tools();
  // A failed request and an unusable result end up in one value, so a single prefix below covers
  // both.
  auto tools = result ? tools_from_list_result(*result) : std::unexpected(result.error());
  if (!tools) return std::unexpected("Failed to list tools for client '" + client_id + "': " + tools.error());
  print_line(stdout, "Successfully listed " + std::to_string(tools->size()) + " tools for client '" + client_id + "'");
  return tools;
}

std::expected<nlohmann::json, std::string> mcp_client_call_tool(std::string server_id, std::string tool_name,
                                                               nlohmann::json arguments) {
  auto client = get_mcp_client_by_id(server_id);
  if (!client) return std::unexpected(not_found(server_id));
  if (!arguments.is_object() && !arguments.is_null()) return std::unexpected("Arguments must be a JSON object or null.");
  std::optional<nlohmann::json> args;
  // Null leaves `args` unset, so the request carries no arguments at all, while an empty object is
  // still sent.
  if (arguments.is_object()) args = std::move(arguments);
  auto result = client->call_tool(tool_name, std::move(args));
  auto value = result ? reduce_call_result(*result) : std::unexpected(result.error());
  if (!value) {
    return std::unexpected("Failed to call tool '" + tool_name + "' on client '" + server_id + "': " + value.error());
  }
  return value;
}

std::expected<void, std::string> mcp_client_remove(std::string client_id) {
  print_line(stdout, "Attempting to remove MCP Client ID: '" + client_id + "'");
  // The entry leaves the registry before the stop, so a second removal of the same id succeeds at
  // once, even while this one is still waiting.
  auto client = take_client(client_id);
  if (!client) return {};
  print_line(stdout, "Found client '" + client_id + "'. Attempting to stop...");
  // Stopped explicitly because requests in other threads may hold references: dropping ours alone
  // would neither end the server nor report an outcome.
  auto stopped = client->shutdown();
  if (!stopped) {
    print_line(stderr, "Client '" + client_id + "' removed from map, but failed to stop cleanly: " + stopped.error());
    return std::unexpected("Client '" + client_id + "' removed from map, but failed to stop underlying process: " +
                           stopped.error());
  }
  print_line(stdout, "Successfully stopped and removed client '" + client_id + "'.");
  return {};
}

}  // namespace tovrin_zaza_lib::mcp
