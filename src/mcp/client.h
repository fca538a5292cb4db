// One MCP client connection over the standard streams of a server process it starts:
// JSON-RPC 2.0 messages of protocol revision 2024-11-05, one per line (line_splitter.h).
//
// start() launches the server, sends `initialize` as client "tovrin-chat-mcp-client"
// 0.1.0 with no capabilities, waits for the answer and sends the `initialized`
// notification. Requests are then matched to their replies by id, so any number may be
// in flight at once; every request waits at most the request time-out. Messages the
// server sends on its own are answered with the protocol's defaults: `ping` gets an empty
// result, any other request "Method not found"; notifications are ignored.
//
// A line on the server's output that is not JSON (a stray debug print) is logged and
// otherwise ignored; a message larger than the bound fails the requests in flight (the
// connection stays up for later requests). When the server exits, even while a helper it
// started still holds its output open, or when it closes its output, every request in
// flight and every later one fails at once with a text that says how it ended, and the
// exited server's group is ended and the server reaped.
//
// The server's standard error is read continuously and copied to ours, so a chatty
// server never blocks on a full pipe; both what is copied and the stray lines logged are
// limited to a number of lines per second, with a count of what was left out.
//
// Thread safety: all methods may be called from any thread, concurrently. Hold the
// client through a shared_ptr; destroying it shuts it down first.
#pragma once

#include <nlohmann/json.hpp>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "mcp/line_budget.h"
#include "mcp/server_process.h"

namespace tovrin_zaza_lib::mcp {

inline constexpr const char* kProtocolVersion = "2024-11-05";
inline constexpr const char* kClientName = "tovrin-chat-mcp-client";
inline constexpr const char* kClientVersion = "0.1.0";

struct ClientOptions {
  // How long any one request waits for its reply.
  std::chrono::milliseconds request_timeout{60'000};
  // How long `initialize` waits for its reply; unset means request_timeout.
  std::optional<std::chrono::milliseconds> handshake_timeout;
  // The largest message accepted from the server (images come base64-encoded).
  std::size_t max_message_bytes = 32u << 20;
  // How long stopping waits for the server to exit after closing its input, and again
  // after SIGTERM, before SIGKILL.
  std::chrono::milliseconds stop_grace{1'000};
};

class McpClient {
 public:
  // Starts `command` with `args` and completes the handshake. Failure: the spawn error
  // ("Failed to start MCP server …"), or the handshake's error (time-out, the server
  // exiting, a JSON-RPC error); the server is stopped and reaped before returning.
  static std::expected<std::shared_ptr<McpClient>, std::string> start(const std::string& command,
                                                                     const std::vector<std::string>& args,
                                                                     const ClientOptions& options);

  McpClient(const McpClient&) = delete;
  McpClient& operator=(const McpClient&) = delete;
  ~McpClient();

  // Sends one request and waits for its `result`. Failure: "MCP error {code}: {message}"
  // for a JSON-RPC error reply, or a transport text (time-out, closed connection,
  // unreadable reply).
  std::expected<nlohmann::json, std::string> request(const std::string& method,
                                                     std::optional<nlohmann::json> params);

  // `tools/list` without parameters (so without a cursor): the result object of the
  // first page.
  std::expected<nlohmann::json, std::string> list_tools();

  // `tools/call` of `name`; `arguments` is sent when given. The result object.
  std::expected<nlohmann::json, std::string> call_tool(const std::string& name,
                                                       std::optional<nlohmann::json> arguments);

  // Closes the connection and stops the server process (server_process.h), failing the
  // requests in flight. Idempotent; a later call returns the first call's outcome.
  std::expected<void, std::string> shutdown();

  pid_t pid() const { return process_->pid(); }

 private:
  struct Pending {
    std::string method;
    bool done = false;
    std::expected<nlohmann::json, std::string> outcome;
  };

  McpClient(std::unique_ptr<ServerProcess> process, const ClientOptions& options);
  std::expected<nlohmann::json, std::string> request_within(const std::string& method,
                                                            std::optional<nlohmann::json> params,
                                                            std::chrono::milliseconds timeout);
  void start_threads();
  std::expected<void, std::string> handshake();

  // Writes one message and its newline, within `deadline`.
  std::expected<void, std::string> send(const nlohmann::json& message,
                                        std::chrono::steady_clock::time_point deadline);
  void notify(const std::string& method, std::optional<nlohmann::json> params);

  void read_stdout();
  void read_stderr();
  void handle_line(std::string_view line);
  void handle_message(const nlohmann::json& message);
  void answer_server_request(const nlohmann::json& message);
  // Ends every request in flight with `error`.
  void fail_pending(const std::string& error);
  // Marks the connection closed for good with `reason` and fails what is in flight.
  void close_with(const std::string& reason);
  // Once the connection is closed: waits (until shut down) for the server to exit, then
  // ends its group and reaps it.
  void reap_after_close();
  // Writes one whole line to our standard error.
  static void log_line(const std::string& line);

  const ClientOptions options_;
  const std::unique_ptr<ServerProcess> process_;
  int wake_read_ = -1;   // a pipe that ends the reader threads' polls on shut-down
  int wake_write_ = -1;

  std::mutex write_mutex_;  // one writer at a time on the server's stdin
  bool stdin_closed_ = false;  // guarded by write_mutex_

  std::mutex mutex_;
  std::condition_variable replied_;
  std::int64_t next_id_ = 0;                                            // guarded by mutex_
  std::unordered_map<std::int64_t, std::shared_ptr<Pending>> pending_;  // guarded by mutex_
  std::optional<std::string> closed_;                                   // guarded by mutex_

  std::mutex shutdown_mutex_;
  std::optional<std::expected<void, std::string>> shutdown_result_;  // guarded by shutdown_mutex_

  LineBudget stray_lines_;  // used by the stdout reader only

  std::thread stdout_thread_;
  std::thread stderr_thread_;
};

}  // namespace tovrin_zaza_lib::mcp
