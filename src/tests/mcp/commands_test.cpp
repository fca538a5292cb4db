// The four commands end to end against the fixture server: printed lines, results and
// error texts.
#include "mcp/commands.h"

#include <gtest/gtest.h>

#include <thread>

#include "mcp/registry.h"
#include "test_support.h"

namespace tovrin_zaza_lib::mcp {
namespace {

using json = nlohmann::json;
using namespace mcp_test;

// The steps share one server, so their order matters: the record read through the "handshake" tool
// covers what came before it, and its "cancelled" list is empty because no request has timed out.
TEST(McpCommands, LaunchListCallRemoveWithTheirPrintedLines) {
  const std::string id = unique_id("fixture");
  testing::internal::CaptureStdout();
  ASSERT_TRUE(mcp_client_launch(app(), id, kFixture, {}).has_value());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // a launch prints nothing

  testing::internal::CaptureStdout();
  auto tools = mcp_client_list_tools(id);
  // The capture ends before the assertion, because a failed ASSERT returns from the test and an
  // open capture would make the next CaptureStdout abort the run.
  std::string listed = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(tools.has_value()) << tools.error();
  // The count covers the tools returned, not those the server may hold on later pages: two here,
  // echo and no_description.
  EXPECT_EQ(listed, "Listing tools for MCP Client ID: '" + id + "'\nSuccessfully listed 2 tools for client '" + id + "'\n");
  // Only the first page; notifications sent before the reply are ignored; unknown schema
  // keys stay, keys of the tool that are not part of a Tool go.
  EXPECT_EQ(tools->dump(),
            R"([{"name":"echo","description":"Echoes its message","inputSchema":{"type":"object",)"
            R"("properties":{"message":{"description":"What to echo","type":"string"}},"required":["message"],)"
            R"("$schema":"http://json-schema.org/draft-07/schema#","additionalProperties":false}},)"
            R"({"name":"no_description","inputSchema":{"type":"object"}}])");

  struct Call {
    const char* tool;
    // Held as JSON rather than a string so that the "empty" row can expect null, which is a
    // successful result and not an error.
    json expected;
  };
  const Call calls[] = {
      {"text", "first"},  // only the first of two text items
      {"image", "Image content not supported"},
      {"resource", "Embedded results not supported"},
      {"empty", nullptr},
      {"error", "tool failed: boom"},  // isError is not looked at
      {"audio", "Unsupported content type 'audio'"},
      {"resource_link", "Unsupported content type 'resource_link'"},
  };
  // One capture spans the whole loop, so a line printed by any of the calls shows up in the check
  // after it.
  testing::internal::CaptureStdout();
  for (const auto& c : calls) {
    auto value = mcp_client_call_tool(id, c.tool, nullptr);
    ASSERT_TRUE(value.has_value()) << c.tool << ": " << value.error();
    EXPECT_EQ(*value, c.expected) << c.tool;
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // calls print nothing

  // The handshake as the server saw it, and our answers to its requests.
  auto seen = mcp_client_call_tool(id, "handshake", nullptr);
  ASSERT_TRUE(seen.has_value()) << seen.error();
  // The tool returns its record as JSON text. Both sides are parsed before comparing, so spacing
  // and key order don't matter, while a missing or extra key still fails.
  EXPECT_EQ(json::parse(seen->get<std::string>()),
            json::parse(R"({"initialize":{"protocolVersion":"2024-11-05","capabilities":{},
                "clientInfo":{"name":"tovrin-chat-mcp-client","version":"0.1.0"}},"initialized":true,"pong":true,
                "roots":{"jsonrpc":"2.0","id":"srv-roots","error":{"code":-32601,"message":"Method not found"}},
                "cancelled":[]})"));

  // The pid has to be read before the removal, since afterwards the look-up by id gives null.
  pid_t pid = get_mcp_client_by_id(id)->pid();
  testing::internal::CaptureStdout();
  auto removed = mcp_client_remove(id);
  std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(removed.has_value()) << removed.error();
  EXPECT_EQ(printed, "Attempting to remove MCP Client ID: '" + id + "'\nFound client '" + id +
                         "'. Attempting to stop...\nSuccessfully stopped and removed client '" + id + "'.\n");
  // Checked once, without polling: the removal must have reaped the process by the time it
  // returns.
  EXPECT_FALSE(process_entry_exists(pid)) << "the server was not reaped";
  EXPECT_EQ(get_mcp_client_by_id(id), nullptr);
}

// The "args" tool answers with the arguments it received as text, so a row shows whether a value
// reached the server, and in what form, or was refused on the client side.
TEST(McpCommands, ArgumentsOfACall) {
  const std::string id = unique_id("args");
  ASSERT_TRUE(mcp_client_launch(app(), id, kFixture, {}).has_value());
  struct Case {
    json arguments;
    // Holds either the text the server should send back or the error text, so accepted and refused
    // arguments fit in one table.
    std::expected<json, std::string> expected;
  };
  const std::string bad = "Arguments must be a JSON object or null.";
  const Case cases[] = {
      {nullptr, json("<absent>")},  // null sends no arguments at all
      {json::object(), json("{}")},
      {json{{"a", 1}, {"b", {{"c", "$(x); y"}}}}, json(R"({"a":1,"b":{"c":"$(x); y"}})")},
      {json::array({1}), std::unexpected(bad)},
      {json("text"), std::unexpected(bad)},
      {json(3), std::unexpected(bad)},
      {json(true), std::unexpected(bad)},
  };
  for (const auto& c : cases) {
    // show() turns a value or an error into one string. For the array [1] both sides read "error
    // Arguments must be a JSON object or null.", without the "Failed to call tool" prefix that an
    // error from the server gets below.
    EXPECT_EQ(show(mcp_client_call_tool(id, "args", c.arguments)), show(c.expected)) << c.arguments.dump();
  }
  EXPECT_EQ(show(mcp_client_call_tool(id, "no_such_tool", nullptr)), "error " + std::string("Failed to call tool 'no_such_tool' on client '" + id +
                            "': MCP error -32602: Unknown tool: no_such_tool"));
  EXPECT_TRUE(mcp_client_remove(id).has_value());
}

TEST(McpCommands, UnknownIds) {
  const std::string id = unique_id("unknown");
  const std::string not_found = "MCP Client with ID '" + id + "' not found.";
  testing::internal::CaptureStdout();
  EXPECT_EQ(show(mcp_client_list_tools(id)), "error " + std::string(not_found));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The look-up comes before the check of the arguments.
  EXPECT_EQ(show(mcp_client_call_tool(id, "text", json::array())), "error " + std::string(not_found));
  testing::internal::CaptureStdout();
  // Removing an id that isn't registered succeeds, so a repeated removal does no harm. Only the
  // first of the three removal lines is printed, as no client is found.
  EXPECT_TRUE(mcp_client_remove(id).has_value());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Attempting to remove MCP Client ID: '" + id + "'\n");
}

TEST(McpCommands, ADuplicateLaunchStartsNothing) {
  TempDir dir;
  const auto log = dir.path() / "starts";
  const std::string id = unique_id("dup");
  ASSERT_TRUE(mcp_client_launch(app(), id, kFixture, {"--log", log.string()}).has_value());
  // Whatever the second launch asks for, the running client answers.
  EXPECT_TRUE(mcp_client_launch(app(), id, "/no/such/program", {"--log", log.string()}).has_value());
  EXPECT_TRUE(mcp_client_launch(app(), id, kFixture, {"--log", log.string()}).has_value());
  // A server adds a line to the log when it starts, so three successful launches with one line
  // mean that the later two reused the running client. The missing program would have failed if it
  // had been tried.
  EXPECT_EQ(count_lines(log), 1);
  EXPECT_TRUE(mcp_client_remove(id).has_value());
}

TEST(McpCommands, ConcurrentLaunchesOfOneIdStartOneServer) {
  TempDir dir;
  const auto log = dir.path() / "starts";
  const std::string id = unique_id("race");
  // The slow handshake keeps the first launch inside the lock while the others arrive.
  const std::vector<std::string> args = {"--log", log.string(), "--init-delay-ms", "300"};
  // Sized before the threads start and never resized, so the references they hold stay valid and
  // no two threads write the same element.
  std::vector<std::expected<void, std::string>> results(4);
  std::vector<std::thread> threads;
  // Capturing r by reference binds to the vector's element, not to the loop variable, so it
  // outlives the iteration.
  for (auto& r : results) threads.emplace_back([&] { r = mcp_client_launch(app(), id, kFixture, args); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(count_lines(log), 1);
  EXPECT_TRUE(mcp_client_call_tool(id, "text", nullptr).has_value());
  EXPECT_TRUE(mcp_client_remove(id).has_value());
}

TEST(McpCommands, AMissingProgramFailsAndALaterLaunchWorks) {
  const std::string id = unique_id("missing");
  EXPECT_EQ(show(mcp_client_launch(app(), id, "tz-no-such-mcp-server", {"x"})), "error " + std::string("Failed to start MCP server 'tz-no-such-mcp-server': No such file or directory"));
  EXPECT_EQ(get_mcp_client_by_id(id), nullptr);
  // A program that starts but dies at once (here node without its script) says how it ended.
  EXPECT_EQ(show(mcp_client_launch(app(), id, "node", {"/nonexistent/tz-server.js"})),
            "error The MCP server exited with status 1");
  EXPECT_EQ(get_mcp_client_by_id(id), nullptr);
  ASSERT_TRUE(mcp_client_launch(app(), id, kFixture, {}).has_value());
  // Comparing an expected with a plain value is true only if it holds a value, so an error fails
  // here too.
  EXPECT_EQ(mcp_client_call_tool(id, "text", nullptr), json("first"));
  EXPECT_TRUE(mcp_client_remove(id).has_value());
}

TEST(McpCommands, AProgramOrArgumentHoldingANulIsNotStarted) {
  TempDir dir;
  const auto log = dir.path() / "starts";
  // Built by count, because a "\0" literal would convert to an empty string.
  const std::string nul(1, '\0');
  const std::string id = unique_id("nul");
  // The NUL is part of the expected text as well, and std::string compares past it.
  EXPECT_EQ(show(mcp_client_launch(app(), id, kFixture + nul + "x", {"--log", log.string()})),
            "error Failed to start MCP server '" + kFixture + nul + "x': the command or an argument holds a NUL character");
  EXPECT_EQ(show(mcp_client_launch(app(), id, kFixture, {"--log", log.string() + nul + "x"})),
            "error Failed to start MCP server '" + kFixture + "': the command or an argument holds a NUL character");
  EXPECT_EQ(get_mcp_client_by_id(id), nullptr);
  // Passed on as C strings, both launches would be cut at the NUL, leaving a valid program and
  // this very log path. A server started that way would have created the file.
  EXPECT_FALSE(std::filesystem::exists(log)) << "a server was started";
}

TEST(McpCommands, TheProgramIsFoundThroughPath) {
  const std::string id = unique_id("path");
  const char* old = std::getenv("PATH");
  // Copied because the pointer from getenv may no longer be valid once setenv changes the
  // variable.
  const std::string saved = old ? old : "";
  const std::string dir = std::filesystem::path(kFixture).parent_path().string();
  ::setenv("PATH", (dir + ":" + saved).c_str(), 1);
  // The bare file name has no slash, so it can be found only by searching PATH, where the
  // fixture's directory now comes first.
  auto launched = mcp_client_launch(app(), id, std::filesystem::path(kFixture).filename().string(), {});
  ::setenv("PATH", saved.c_str(), 1);
  // PATH is already restored at this point, so a failure that ends the test here doesn't leak the
  // changed value into later tests.
  ASSERT_TRUE(launched.has_value()) << launched.error();
  EXPECT_TRUE(mcp_client_remove(id).has_value());
}

TEST(McpCommands, ArgumentsArriveLiterally) {
  TempDir dir;
  // This file appears only if something runs one of the touch commands below instead of passing it
  // on as text.
  const std::string marker = (dir.path() / "touched").string();
  const std::vector<std::string> args = {
      "a;b", "$(touch " + marker + ")", "two words", "`touch " + marker + "`", "'quoted'", "", "x && touch " + marker,
      "*", "ünïcode",
  };
  const std::string id = unique_id("literal");
  ASSERT_TRUE(mcp_client_launch(app(), id, kFixture, args).has_value());
  auto argv = mcp_client_call_tool(id, "argv", nullptr);
  ASSERT_TRUE(argv.has_value()) << argv.error();
  // The whole list is compared, so a dropped empty argument, a split "two words" or an expanded
  // "*" would fail.
  EXPECT_EQ(json::parse(argv->get<std::string>()), json(args));
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_TRUE(mcp_client_remove(id).has_value());
}

TEST(McpCommands, ListAndCallOnAClientThatIsBeingRemoved) {
  const std::string id = unique_id("inflight");
  ASSERT_TRUE(mcp_client_launch(app(), id, kFixture, {}).has_value());
  TempDir dir;
  const auto started = dir.path() / "started";
  std::expected<json, std::string> slow;
  std::thread caller([&] { slow = mcp_client_call_tool(id, "slow", json{{"ms", 5000}, {"started", started.string()}}); });
  // Wait until the tool is running. Without this the removal could come first, and the call would
  // fail with the "not found" text instead.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(started); }));
  EXPECT_TRUE(mcp_client_remove(id).has_value());
  // The join must come before slow is read, since the other thread writes it.
  caller.join();
  ASSERT_FALSE(slow.has_value());
  EXPECT_EQ(slow.error(), "Failed to call tool 'slow' on client '" + id + "': The MCP client connection was shut down");
}

}  // namespace
}  // namespace tovrin_zaza_lib::mcp
