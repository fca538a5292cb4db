/*
 * Keeps shared references to clients in a locked map, so a client taken out lives on until its
 * last user lets go.
 */
#include "mcp/registry.h"

#include <mutex>
#include <unordered_map>

namespace tovrin_zaza_lib::mcp {

namespace {

struct ClientStorage {
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<McpClient>> clients;  // guarded by mutex
};

ClientStorage& storage() {
  // Leaked on purpose: destroying it at exit would stop every server.
  static ClientStorage* const MCP_CLIENT_STORAGE = new ClientStorage;
  return *MCP_CLIENT_STORAGE;
}

}  // namespace

std::shared_ptr<McpClient> get_mcp_client_by_id(const std::string& id) {
  auto& s = storage();
  std::lock_guard lock(s.mutex);
  auto it = s.clients.find(id);
  return it == s.clients.end() ? nullptr : it->second;
}

std::expected<void, std::string> launch_client(const std::string& id, const std::string& command,
                                               const std::vector<std::string>& args, const ClientOptions& options) {
  auto& s = storage();
  std::lock_guard lock(s.mutex);
  // Only presence counts: a client whose server has exited still occupies its id until it is
  // removed.
  if (s.clients.contains(id)) return {};
  auto client = McpClient::start(command, args, options);
  if (!client) return std::unexpected(client.error());
  // The lock has been held since the check above, so the id is still free here.
  s.clients.emplace(id, std::move(*client));
  return {};
}

std::shared_ptr<McpClient> take_client(const std::string& id) {
  auto& s = storage();
  std::lock_guard lock(s.mutex);
  // Extracting moves the reference out to the caller, so a slow shutdown does not happen here
  // under the lock.
  auto node = s.clients.extract(id);
  return node.empty() ? nullptr : std::move(node.mapped());
}

}  // namespace tovrin_zaza_lib::mcp
