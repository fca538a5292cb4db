// The four front-end commands of the tool-server clients: launch a local MCP server as a
// child process and keep its connection under a client id, list its tools, call one tool,
// and stop it again. The connections live in one process-wide registry.
//
// Thread safety: every function may be called from any thread, concurrently. Launches are
// serialised by the registry lock; listing and calling hold it only for the look-up, and
// removal only for taking the entry out.
//
// Each function blocks until its work is done (a launch or a request waits at most the
// request time-out of 60 seconds) and returns its result, or one error text.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <vector>

#include "shell/app_handle.h"

namespace tovrin_zaza_lib::mcp {

// Starts `command` (found through PATH) with `args` as an MCP server and registers the
// connection under `client_id`. An id that is already registered succeeds at once without
// starting anything. Failure: the client layer's text (no prefix); nothing is registered.
std::expected<void, std::string> mcp_client_launch(const shell::AppHandle& app, std::string client_id,
                                                   const std::string& command,
                                                   std::vector<std::string> args);

// The first page of the server's tools as a JSON array of Tool objects. Failure:
// "MCP Client with ID '{id}' not found." or "Failed to list tools for client '{id}': {e}".
std::expected<nlohmann::ordered_json, std::string> mcp_client_list_tools(std::string client_id);

// Calls `tool_name` with `arguments` (an object, or null for none) and reduces the answer
// to its first content item: a text's string, a fixed string for an image or an embedded
// resource, or null for no content. Failure: the not-found text, "Arguments must be a JSON
// object or null." or "Failed to call tool '{tool}' on client '{id}': {e}".
std::expected<nlohmann::json, std::string> mcp_client_call_tool(std::string server_id, std::string tool_name,
                                                               nlohmann::json arguments);

// Removes `client_id` from the registry and stops its connection and server process. An
// unknown id succeeds. Failure: "Client '{id}' removed from map, but failed to stop
// underlying process: {e}" (the entry stays removed).
std::expected<void, std::string> mcp_client_remove(std::string client_id);

}  // namespace tovrin_zaza_lib::mcp
