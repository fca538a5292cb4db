// Against the published reference server from npm (installed by scripts/setup into
// tests/mcp-servers), run with node from its installed path.
#include <gtest/gtest.h>

#include "mcp/commands.h"
#include "mcp/registry.h"
#include "test_support.h"

namespace tovrin_zaza_lib::mcp {
namespace {

using json = nlohmann::json;
using namespace mcp_test;

TEST(EverythingServer, LaunchListCallEchoRemove) {
  ASSERT_TRUE(std::filesystem::exists(kEverything)) << kEverything << " is missing: run scripts/setup";
  const std::string id = unique_id("everything");
  auto launched = mcp_client_launch(app(), id, "node", {kEverything, "stdio"});
  ASSERT_TRUE(launched.has_value()) << launched.error();
  pid_t pid = get_mcp_client_by_id(id)->pid();

  testing::internal::CaptureStdout();
  auto tools = mcp_client_list_tools(id);
  std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(tools.has_value()) << tools.error();
  ASSERT_TRUE(tools->is_array());
  EXPECT_NE(printed.find("Successfully listed " + std::to_string(tools->size()) + " tools for client '" + id + "'\n"),
            std::string::npos);
  const nlohmann::ordered_json* echo = nullptr;
  for (const auto& tool : *tools) {
    ASSERT_TRUE(tool.contains("name"));
    for (const auto& [key, value] : tool.items()) {
      EXPECT_TRUE(key == "name" || key == "description" || key == "inputSchema") << key;
    }
    if (tool["name"] == "echo") echo = &tool;
  }
  ASSERT_NE(echo, nullptr) << tools->dump();
  EXPECT_EQ((*echo)["inputSchema"]["type"], "object");
  EXPECT_TRUE((*echo)["inputSchema"]["properties"].contains("message"));

  const std::string message = "hello; $(whoami) `id` two  spaces";
  auto echoed = mcp_client_call_tool(id, "echo", json{{"message", message}});
  ASSERT_TRUE(echoed.has_value()) << echoed.error();
  ASSERT_TRUE(echoed->is_string());
  EXPECT_EQ(echoed->get<std::string>(), "Echo: " + message);

  // Arguments the tool rejects come back as the tool's own error text (a result flagged
  // as an error is returned like any other), and the connection stays up.
  auto bad = mcp_client_call_tool(id, "echo", json::object());
  EXPECT_EQ(show(bad),
            "ok \"MCP error -32602: Input validation error: Invalid arguments for tool echo: Invalid input: expected "
            "string, received undefined at message\"");
  EXPECT_TRUE(mcp_client_call_tool(id, "echo", json{{"message", "still here"}}).has_value());

  auto removed = mcp_client_remove(id);
  ASSERT_TRUE(removed.has_value()) << removed.error();
  EXPECT_FALSE(process_entry_exists(pid));
}

// The servers install from the registry alone: no package runs an install script (which
// could download a binary) and none ships a compiled addon.
TEST(EverythingServer, InstallsWithoutBinaries) {
  std::ifstream lock_file(kServersDir / "package-lock.json");
  ASSERT_TRUE(lock_file) << "tests/mcp-servers/package-lock.json is missing";
  json lock = json::parse(lock_file, nullptr, false);
  ASSERT_TRUE(lock.is_object() && lock.contains("packages"));
  for (const auto& [path, package] : lock["packages"].items()) {
    EXPECT_FALSE(package.value("hasInstallScript", false)) << path << " runs an install script";
  }
  ASSERT_TRUE(std::filesystem::exists(kServersDir / "node_modules")) << "run scripts/setup";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kServersDir / "node_modules")) {
    EXPECT_NE(entry.path().extension(), ".node") << entry.path();
  }
}

}  // namespace
}  // namespace tovrin_zaza_lib::mcp
