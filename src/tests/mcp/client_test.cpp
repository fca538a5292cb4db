// The client layer's faults: time-outs, servers that exit (also while a helper holds
// their output open), stray and oversized output, a flooded standard error, and stopping
// servers and helpers that resist.
#include "mcp/client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "mcp/commands.h"
#include "mcp/registry.h"
#include "test_support.h"

namespace tovrin_zaza_lib::mcp {
namespace {

using json = nlohmann::json;
using namespace mcp_test;

// `timeout` bounds every request but the handshake, which may take its time on a loaded
// machine.
ClientOptions quick(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  ClientOptions options;
  options.request_timeout = timeout;
  options.handshake_timeout = std::chrono::seconds(30);
  options.stop_grace = std::chrono::milliseconds(300);
  return options;
}

TEST(McpClient, AServerThatNeverAnswersInitializeTimesOut) {
  TempDir dir;
  const auto log = dir.path() / "starts";
  const std::string id = unique_id("silent");
  ClientOptions options = quick();
  options.handshake_timeout = std::chrono::milliseconds(300);
  auto launched = launch_client(id, kFixture, {"--silent", "--log", log.string()}, options);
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

TEST(McpClient, AStrayLineIsLoggedAndIgnoredAndAnOversizedMessageFailsTheRequest) {
  ClientOptions options = quick();
  options.max_message_bytes = 4096;
  auto client = McpClient::start(kFixture, {}, options);
  ASSERT_TRUE(client.has_value()) << client.error();
  auto& c = **client;

  // A debugging print before the reply: the request in flight still gets its reply.
  testing::internal::CaptureStderr();
  auto stray = c.call_tool("stray", json{{"ms", 50}});
  std::string logged = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(stray.has_value()) << stray.error();
  EXPECT_EQ(stray->at("content")[0]["text"], "after the stray line");
  EXPECT_NE(logged.find("wrote a line that is not JSON (ignored): DEBUG: answering the stray call"), std::string::npos)
      << logged;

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
  TempDir dir;
  const auto gate = dir.path() / "gate";
  auto client = McpClient::start(kFixture, {}, quick(std::chrono::milliseconds(2000)));
  ASSERT_TRUE(client.has_value()) << client.error();
  // The tool answers only once the gate file exists, so the time-out is certain.
  EXPECT_EQ(show((*client)->call_tool("slow", json{{"until", gate.string()}})),
            "error " + std::string("Request 'tools/call' timed out after 2000 ms"));
  // The late reply is dropped; the next request gets its own. The server was told the
  // timed-out request (id 1, after initialize's 0) is cancelled.
  { std::ofstream(gate) << "open\n"; }
  auto next = (*client)->call_tool("handshake", std::nullopt);
  ASSERT_TRUE(next.has_value()) << next.error();
  auto seen = json::parse(next->at("content")[0]["text"].get<std::string>());
  EXPECT_EQ(seen["cancelled"], json::parse(R"([{"requestId":1,"reason":"Request timed out"}])"));
}

// A server that exits while a helper it started keeps its output open: the exit itself
// ends the request, with the exit text, not the request time-out.
TEST(McpClient, AServerThatExitsWhileAHelperHoldsItsOutputFailsAtOnce) {
  TempDir dir;
  const auto helper_file = dir.path() / "helper";
  auto client = McpClient::start(kFixture, {}, quick(std::chrono::seconds(30)));
  ASSERT_TRUE(client.has_value()) << client.error();
  auto r = (*client)->call_tool("exit_leaving_helper", json{{"helper", helper_file.string()}});
  EXPECT_EQ(show(r), "error The MCP server exited with status 4");
  EXPECT_EQ(show((*client)->list_tools()), "error The MCP server exited with status 4");
  pid_t helper = 0;
  std::ifstream(helper_file) >> helper;
  ASSERT_GT(helper, 0);
  // The server's group goes with it.
  EXPECT_TRUE(eventually([&] { return !process_running(helper); })) << "helper survived";
  EXPECT_TRUE(eventually([&] { return !process_entry_exists((*client)->pid()); })) << "server not reaped";
}

// A flood of standard error neither blocks the server nor floods our log: a bounded number
// of lines per second is copied, and the rest is counted in a note.
TEST(McpClient, AFloodedStandardErrorIsCopiedWithinABudget) {
  const std::string flood_line(1023, '.');
  const int kCalls = 3, kLinesPerCall = 256;
  testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  {
    auto client = McpClient::start(kFixture, {}, quick());
    ASSERT_TRUE(client.has_value()) << client.error();
    for (int i = 0; i < kCalls; ++i) {
      auto r = (*client)->call_tool("stderr_flood", std::nullopt);
      ASSERT_TRUE(r.has_value()) << r.error();
      EXPECT_EQ(r->at("content")[0]["text"], "flooded");
    }
    EXPECT_TRUE((*client)->shutdown().has_value());  // the copier has written all it will
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  std::istringstream logged(testing::internal::GetCapturedStderr());
  long copied = 0, dropped = 0;
  const std::string note = " lines of its standard error were left out of the log";
  for (std::string line; std::getline(logged, line);) {
    if (line == flood_line) ++copied;
    if (auto at = line.find(note); at != std::string::npos) {
      auto colon = line.rfind(": ", at);
      ASSERT_NE(colon, std::string::npos) << line;
      dropped += std::stol(line.substr(colon + 2, at - colon - 2));
    }
  }
  EXPECT_EQ(copied + dropped, kCalls * kLinesPerCall) << "every line is copied or counted";
  EXPECT_GT(dropped, 0);
  EXPECT_LE(copied, 100 * (seconds + 2)) << "at most 100 lines a second";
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
      {"leaves on end of input, its helper ignores SIGTERM", {"--stubborn-grandchild", helper_file.string()}},
      {"has a helper in a session of its own", {"--setsid-grandchild", helper_file.string()}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(helper_file);
    const std::string id = unique_id("stop");
    ASSERT_TRUE(launch_client(id, kFixture, c.args, quick()).has_value()) << c.name;
    pid_t pid = get_mcp_client_by_id(id)->pid();
    pid_t helper = 0;
    const bool has_helper = std::any_of(c.args.begin(), c.args.end(), [](const std::string& a) { return a.ends_with("grandchild"); });
    if (has_helper) {
      ASSERT_TRUE(eventually([&] { return std::filesystem::exists(helper_file); })) << c.name << ": no helper";
      std::ifstream(helper_file) >> helper;
    }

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
