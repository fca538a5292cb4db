// The client layer's faults: time-outs, servers that exit, junk and oversized output,
// a chatty standard error, and stopping servers that resist.
#include "mcp/client.h"

#include <gtest/gtest.h>

#include "mcp/commands.h"
#include "mcp/registry.h"
#include "test_support.h"

namespace tovrin_zaza_lib::mcp {
namespace {

using json = nlohmann::json;
using namespace mcp_test;

ClientOptions quick(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  ClientOptions options;
  options.request_timeout = timeout;
  options.stop_grace = std::chrono::milliseconds(300);
  return options;
}

TEST(McpClient, AServerThatNeverAnswersInitializeTimesOut) {
  TempDir dir;
  const auto log = dir.path() / "starts";
  const std::string id = unique_id("silent");
  auto launched = launch_client(id, kFixture, {"--silent", "--log", log.string()}, quick(std::chrono::milliseconds(300)));
  ASSERT_FALSE(launched.has_value());
  EXPECT_EQ(launched.error(), "Request 'initialize' timed out after 300 ms");
  EXPECT_EQ(get_mcp_client_by_id(id), nullptr);
  // The silent server was stopped and reaped, not left behind.
  std::ifstream in(log);
  pid_t pid = 0;
  in >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(process_entry_exists(pid));
  // The id is free for a later launch.
  ASSERT_TRUE(launch_client(id, kFixture, {}, quick()).has_value());
  EXPECT_TRUE(mcp_client_remove(id).has_value());
}

TEST(McpClient, AServerThatExitsDuringTheHandshake) {
  auto client = McpClient::start(kFixture, {"--exit-on-init", "7"}, quick());
  ASSERT_FALSE(client.has_value());
  EXPECT_EQ(client.error(), "The MCP server exited with status 7");
}

TEST(McpClient, AServerThatExitsMidRequestIsReaped) {
  const std::string id = unique_id("exit");
  ASSERT_TRUE(launch_client(id, kFixture, {}, quick()).has_value());
  pid_t pid = get_mcp_client_by_id(id)->pid();
  const std::string expected = "Failed to call tool 'exit' on client '" + id + "': The MCP server exited with status 3";
  EXPECT_EQ(show(mcp_client_call_tool(id, "exit", nullptr)), "error " + std::string(expected));
  // Reaped on its exit, before anyone removes it.
  EXPECT_TRUE(eventually([&] { return !process_entry_exists(pid); })) << "zombie left behind";
  // Later requests fail at once with the same reason.
  EXPECT_EQ(show(mcp_client_list_tools(id)), "error " + std::string("Failed to list tools for client '" + id + "': The MCP server exited with status 3"));
  EXPECT_TRUE(mcp_client_remove(id).has_value());
}

TEST(McpClient, JunkAndOversizedMessagesFailTheRequestNotTheConnection) {
  ClientOptions options = quick();
  options.max_message_bytes = 4096;
  auto client = McpClient::start(kFixture, {}, options);
  ASSERT_TRUE(client.has_value()) << client.error();
  auto& c = **client;

  auto junk = c.call_tool("junk", std::nullopt);
  EXPECT_EQ(show(junk), "error " + std::string("The MCP server sent a message that is not valid JSON"));
  EXPECT_EQ(c.call_tool("text", std::nullopt)->at("content")[0]["text"], "first");

  auto huge = c.call_tool("huge", json{{"bytes", 100000}});
  EXPECT_EQ(show(huge), "error " + std::string("The MCP server sent a message larger than 4096 bytes"));
  EXPECT_EQ(c.call_tool("text", std::nullopt)->at("content")[0]["text"], "first");

  // Within the bound a big message is fine.
  auto fits = c.call_tool("huge", json{{"bytes", 3000}});
  ASSERT_TRUE(fits.has_value()) << fits.error();
  EXPECT_EQ(fits->at("content")[0]["text"].get<std::string>().size(), 3000u);
  EXPECT_TRUE(c.shutdown().has_value());
}

// A reply nested far deeper than any real message (here 200,000 arrays) is refused with a
// text instead of overflowing the stack of the thread that handles it.
TEST(McpClient, ADeeplyNestedMessageIsRefusedWithoutACrash) {
  const std::string script =
      "read line; printf '{\"jsonrpc\":\"2.0\",\"id\":0,\"result\":{\"protocolVersion\":\"2024-11-05\","
      "\"deep\":'; head -c 200000 /dev/zero | tr '\\0' '['; head -c 200000 /dev/zero | tr '\\0' ']'; "
      "printf '}}\\n'; cat >/dev/null";
  auto client = McpClient::start("/bin/sh", {"-c", script}, quick());
  ASSERT_FALSE(client.has_value());
  EXPECT_EQ(client.error(), "The MCP server sent a message nested deeper than 512 levels");
}

TEST(McpClient, ARequestTimesOutAndTheConnectionStaysUsable) {
  auto client = McpClient::start(kFixture, {}, quick(std::chrono::milliseconds(300)));
  ASSERT_TRUE(client.has_value()) << client.error();
  EXPECT_EQ(show((*client)->call_tool("slow", json{{"ms", 1000}})), "error " + std::string("Request 'tools/call' timed out after 300 ms"));
  // The late reply is dropped; the next request gets its own. The server was told the
  // timed-out request (id 1, after initialize's 0) is cancelled.
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  auto next = (*client)->call_tool("handshake", std::nullopt);
  ASSERT_TRUE(next.has_value()) << next.error();
  auto seen = json::parse(next->at("content")[0]["text"].get<std::string>());
  EXPECT_EQ(seen["cancelled"], json::parse(R"([{"requestId":1,"reason":"Request timed out"}])"));
}

TEST(McpClient, AChattyStandardErrorDoesNotBlockTheServer) {
  auto client = McpClient::start(kFixture, {}, quick());
  ASSERT_TRUE(client.has_value()) << client.error();
  for (int i = 0; i < 3; ++i) {
    auto r = (*client)->call_tool("stderr_flood", std::nullopt);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->at("content")[0]["text"], "flooded");
  }
}

TEST(McpClient, RequestsRunConcurrently) {
  auto client = McpClient::start(kFixture, {}, quick());
  ASSERT_TRUE(client.has_value()) << client.error();
  std::vector<std::expected<json, std::string>> results(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] { results[i] = (*client)->call_tool("args", json{{"i", i}}); });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < results.size(); ++i) {
    ASSERT_TRUE(results[i].has_value()) << results[i].error();
    const std::string expected = json{{"i", i}}.dump();
    EXPECT_EQ(results[i]->at("content")[0]["text"], expected);
  }
}

struct StopCase {
  const char* name;
  std::vector<std::string> args;
};

TEST(McpClient, StoppingEndsTheServerAndItsHelpersAndLeavesNoZombie) {
  TempDir dir;
  const auto helper_file = dir.path() / "helper";
  const StopCase cases[] = {
      {"exits when stdin closes", {}},
      {"needs SIGTERM", {"--linger"}},
      {"needs SIGKILL", {"--ignore-term"}},
      {"has a helper process", {"--grandchild", helper_file.string(), "--linger"}},
      {"has a helper that ignores SIGTERM", {"--ignore-term", "--grandchild", helper_file.string()}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(helper_file);
    const std::string id = unique_id("stop");
    ASSERT_TRUE(launch_client(id, kFixture, c.args, quick()).has_value()) << c.name;
    pid_t pid = get_mcp_client_by_id(id)->pid();
    pid_t helper = 0;
    if (std::filesystem::exists(helper_file)) std::ifstream(helper_file) >> helper;

    testing::internal::CaptureStdout();
    auto removed = mcp_client_remove(id);
    std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(removed.has_value()) << c.name << ": " << removed.error();
    EXPECT_NE(printed.find("Successfully stopped and removed client '" + id + "'."), std::string::npos) << c.name;
    EXPECT_FALSE(process_entry_exists(pid)) << c.name << ": the server is still there";
    if (helper > 0) {
      EXPECT_TRUE(eventually([&] { return !process_running(helper); })) << c.name << ": helper survived";
    }
  }
}

TEST(McpClient, DroppingAClientStopsItsServer) {
  pid_t pid;
  {
    auto client = McpClient::start(kFixture, {"--linger"}, quick());
    ASSERT_TRUE(client.has_value()) << client.error();
    pid = (*client)->pid();
  }
  EXPECT_FALSE(process_entry_exists(pid));
}

}  // namespace
}  // namespace tovrin_zaza_lib::mcp
