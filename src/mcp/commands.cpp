#include "mcp/commands.h"

namespace tovrin_zaza_lib::mcp {

std::expected<void, std::string> mcp_client_launch(const shell::AppHandle&, std::string, const std::string&,
                                                   std::vector<std::string>) {
  return std::unexpected("mcp_client_launch is not available yet");
}

std::expected<nlohmann::json, std::string> mcp_client_list_tools(std::string) {
  return std::unexpected("mcp_client_list_tools is not available yet");
}

std::expected<nlohmann::json, std::string> mcp_client_call_tool(std::string, std::string, nlohmann::json) {
  return std::unexpected("mcp_client_call_tool is not available yet");
}

std::expected<void, std::string> mcp_client_remove(std::string) {
  return std::unexpected("mcp_client_remove is not available yet");
}

}  // namespace tovrin_zaza_lib::mcp
