// MCP_CLIENT_STORAGE: the one process-wide registry of running MCP client connections, a
// map from client id to a shared McpClient behind one lock. It is created on first use
// and never destroyed, so no connection is shut down when the process ends (the servers
// see their standard input close).
//
// Locking: a launch holds the lock from its duplicate check until the new connection is
// registered (through the server's start and the whole handshake), so launches are
// serialised and every other look-up waits behind a launch in progress. Look-ups and
// removal hold it only for the map access itself.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "mcp/client.h"

namespace tovrin_zaza_lib::mcp {

// A new reference to the client registered under `id`, or null.
std::shared_ptr<McpClient> get_mcp_client_by_id(const std::string& id);

// Starts and registers a client under `id` unless one is registered already (then
// success at once, nothing started). Failure: the client layer's text unchanged; nothing
// is registered.
std::expected<void, std::string> launch_client(const std::string& id, const std::string& command,
                                               const std::vector<std::string>& args, const ClientOptions& options);

// Takes the client registered under `id` out of the registry; null when there is none.
std::shared_ptr<McpClient> take_client(const std::string& id);

}  // namespace tovrin_zaza_lib::mcp
