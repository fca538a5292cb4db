#include "mcp/client.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "common/json_text.h"
#include "mcp/line_splitter.h"

namespace tovrin_zaza_lib::mcp {

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 64 * 1024;
// JSON-RPC's code for a method the receiver does not offer.
constexpr int kMethodNotFound = -32601;
// How long a server that closed its output is given to exit before the connection is
// closed without knowing how it ended, and how often it is checked for having exited
// where the kernel offers no exit descriptor.
constexpr int kExitWaitAfterEofMs = 500;
constexpr int kReapPollMs = 100;
// What of a server's standard error, and of stray lines on its output, reaches our log.
constexpr std::size_t kStderrLinesPerSecond = 100;
constexpr std::size_t kStrayLinesPerSecond = 10;
constexpr std::size_t kMaxStderrLine = 64 * 1024;
constexpr std::size_t kShownStrayBytes = 200;
// How long a failed write waits for the reader to report why the server went away.
constexpr auto kCloseReasonWait = std::chrono::milliseconds(1000);

std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// Copying, printing and converting a JSON value recurse once per level of nesting, so a
// message nested deeper than this is refused before it is parsed: no tool or schema comes
// near it, and a runaway server cannot overflow a thread's stack.
constexpr std::size_t kMaxNesting = 512;

// Whether `line` nests arrays and objects deeper than `limit` (brackets inside strings do
// not count).
bool nested_deeper_than(std::string_view line, std::size_t limit) {
  std::size_t depth = 0;
  sevrik::JsonStringTracker strings;
  for (char c : line) {
    if (!strings.outside_string(c)) continue;
    if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// Writes all of `data` to the non-blocking `fd` before `deadline`. SIGPIPE is held back
// in this thread while writing, so a server that went away gives EPIPE, not our death.
std::expected<void, std::string> write_all(int fd, std::string_view data, Clock::time_point deadline) {
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  std::expected<void, std::string> result;
  bool got_epipe = false;
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        result = std::unexpected("Timed out writing to the MCP server");
        break;
      }
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
      continue;
    }
    got_epipe = n < 0 && errno == EPIPE;
    result = std::unexpected(std::string("Failed to write to the MCP server: ") + ::strerror(errno));
    break;
  }
  if (got_epipe && !sigismember(&old_set, SIGPIPE)) {
    // Take the SIGPIPE that the failed write raised before unblocking.
    timespec zero{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  return result;
}

// Reads what is available on `fd`, waiting until it is readable or `wake` is. Returns the
// number of bytes read, 0 at end of file or on a wake-up, -1 on error.
ssize_t read_or_wake(int fd, int wake, char* buf, std::size_t size, bool* woken) {
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    int r = ::poll(p, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (p[1].revents != 0) {
      *woken = true;
      return 0;
    }
    if (p[0].revents == 0) continue;
    ssize_t n = ::read(fd, buf, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return n;
  }
}

std::optional<std::int64_t> reply_id(const json& id) {
  if (id.is_number_integer()) return id.get<std::int64_t>();
  if (id.is_number_unsigned()) return static_cast<std::int64_t>(id.get<std::uint64_t>());
  return std::nullopt;
}

std::string error_text(const json& error) {
  std::string message = "unknown error";
  if (error.is_object()) {
    if (auto m = error.find("message"); m != error.end() && m->is_string()) message = m->get<std::string>();
    if (auto c = error.find("code"); c != error.end() && c->is_number_integer()) {
      return "MCP error " + std::to_string(c->get<std::int64_t>()) + ": " + message;
    }
  }
  return "MCP error: " + message;
}

}  // namespace

McpClient::McpClient(std::unique_ptr<ServerProcess> process, const ClientOptions& options)
    : options_(options), process_(std::move(process)), stray_lines_(kStrayLinesPerSecond, std::chrono::seconds(1)) {}

std::expected<std::shared_ptr<McpClient>, std::string> McpClient::start(const std::string& command,
                                                                       const std::vector<std::string>& args,
                                                                       const ClientOptions& options) {
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    return std::unexpected(std::string("Failed to start MCP server '") + command + "': " + ::strerror(errno));
  }
  auto process = ServerProcess::spawn(command, args);
  if (!process) {
    ::close(wake[0]);
    ::close(wake[1]);
    return std::unexpected(process.error());
  }
  std::shared_ptr<McpClient> client(new McpClient(std::move(*process), options));
  client->wake_read_ = wake[0];
  client->wake_write_ = wake[1];
  try {
    client->start_threads();
  } catch (const std::system_error& e) {
    (void)client->shutdown();
    return std::unexpected(std::string("Failed to start MCP server '") + command + "': " + e.what());
  }
  if (auto ok = client->handshake(); !ok) {
    (void)client->shutdown();
    return std::unexpected(ok.error());
  }
  return client;
}

void McpClient::start_threads() {
  stdout_thread_ = std::thread([this] { read_stdout(); });
  stderr_thread_ = std::thread([this] { read_stderr(); });
}

std::expected<void, std::string> McpClient::handshake() {
  json params = {
      {"protocolVersion", kProtocolVersion},
      {"capabilities", json::object()},
      {"clientInfo", {{"name", kClientName}, {"version", kClientVersion}}},
  };
  auto result = request_within("initialize", std::move(params),
                               options_.handshake_timeout.value_or(options_.request_timeout));
  if (!result) return std::unexpected(result.error());
  if (!result->is_object() || !result->contains("protocolVersion") || !(*result)["protocolVersion"].is_string()) {
    return std::unexpected("The MCP server's initialize result has no protocol version");
  }
  notify("notifications/initialized", std::nullopt);
  return {};
}

McpClient::~McpClient() {
  (void)shutdown();
  if (stdout_thread_.joinable()) stdout_thread_.join();
  if (stderr_thread_.joinable()) stderr_thread_.join();
  if (wake_read_ >= 0) ::close(wake_read_);
  if (wake_write_ >= 0) ::close(wake_write_);
}

std::expected<void, std::string> McpClient::send(const json& message, Clock::time_point deadline) {
  std::string line = dump(message);
  line.push_back('\n');
  std::lock_guard lock(write_mutex_);
  if (stdin_closed_) return std::unexpected("The MCP client connection is closed");
  return write_all(process_->stdin_fd(), line, deadline);
}

void McpClient::notify(const std::string& method, std::optional<json> params) {
  json message = {{"jsonrpc", "2.0"}, {"method", method}};
  if (params) message["params"] = std::move(*params);
  (void)send(message, Clock::now() + options_.request_timeout);
}

std::expected<json, std::string> McpClient::request(const std::string& method, std::optional<json> params) {
  return request_within(method, std::move(params), options_.request_timeout);
}

std::expected<json, std::string> McpClient::request_within(const std::string& method, std::optional<json> params,
                                                          std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  auto pending = std::make_shared<Pending>();
  pending->method = method;
  std::int64_t id;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return std::unexpected(*closed_);
    id = next_id_++;
    pending_.emplace(id, pending);
  }

  json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  if (params) message["params"] = std::move(*params);
  if (auto sent = send(message, deadline); !sent) {
    // A server that went away makes the write fail first; the reader then learns how it
    // ended, which tells the user more than the broken pipe.
    std::unique_lock lock(mutex_);
    replied_.wait_until(lock, std::min(deadline, Clock::now() + kCloseReasonWait), [&] { return pending->done; });
    pending_.erase(id);
    if (pending->done) return std::move(pending->outcome);
    return std::unexpected(sent.error());
  }

  std::unique_lock lock(mutex_);
  if (!replied_.wait_until(lock, deadline, [&] { return pending->done; })) {
    pending_.erase(id);
    lock.unlock();
    // The server may drop the work; `initialize` is never cancelled.
    if (method != "initialize") {
      notify("notifications/cancelled", json{{"requestId", id}, {"reason", "Request timed out"}});
    }
    return std::unexpected("Request '" + method + "' timed out after " + std::to_string(timeout.count()) + " ms");
  }
  return std::move(pending->outcome);
}

std::expected<json, std::string> McpClient::list_tools() { return request("tools/list", std::nullopt); }

std::expected<json, std::string> McpClient::call_tool(const std::string& name, std::optional<json> arguments) {
  json params = {{"name", name}};
  if (arguments) params["arguments"] = std::move(*arguments);
  return request("tools/call", std::move(params));
}

void McpClient::fail_pending(const std::string& error) {
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, pending] : pending_) {
      pending->done = true;
      pending->outcome = std::unexpected(error);
    }
    pending_.clear();
  }
  replied_.notify_all();
}

void McpClient::close_with(const std::string& reason) {
  {
    std::lock_guard lock(mutex_);
    if (!closed_) closed_ = reason;
  }
  fail_pending(reason);
}

void McpClient::log_line(const std::string& line) {
  std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void McpClient::read_stdout() {
  LineSplitter splitter(options_.max_message_bytes);
  std::vector<char> buf(kReadChunk);
  auto on_line = [this](std::string_view line) { handle_line(line); };
  auto on_overflow = [this] {
    fail_pending("The MCP server sent a message larger than " + std::to_string(options_.max_message_bytes) +
                 " bytes");
  };
  const int out = process_->stdout_fd();
  const int exit_fd = process_->exit_fd();
  const nfds_t watched = exit_fd >= 0 ? 3 : 2;
  // Once the server has exited, only what its output already holds is read: a helper that
  // keeps the pipe open must not keep the connection open with it.
  bool exited = false;
  std::size_t drain_left = 0;
  for (;;) {
    pollfd p[3] = {{out, POLLIN, 0}, {wake_read_, POLLIN, 0}, {exit_fd, POLLIN, 0}};
    int r = ::poll(p, watched, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[1].revents != 0) return;  // shut down: shutdown() has failed what was in flight
    if (watched == 3 && p[2].revents != 0) {
      if (!exited) drain_left = options_.max_message_bytes + kReadChunk;
      exited = true;
      if (p[0].revents == 0 || drain_left == 0) break;
    }
    if (p[0].revents == 0) continue;
    std::size_t want = exited ? std::min(buf.size(), drain_left) : buf.size();
    ssize_t n = ::read(out, buf.data(), want);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    if (exited) drain_left -= static_cast<std::size_t>(n);
    splitter.feed(std::string_view(buf.data(), static_cast<std::size_t>(n)), on_line, on_overflow);
  }
  splitter.finish(on_line);
  if (std::size_t dropped = stray_lines_.take_dropped(); dropped > 0) {
    log_line("MCP server " + std::to_string(process_->pid()) + ": " + std::to_string(dropped) +
             " more lines that are not JSON were left out of the log");
  }

  // The server closed its output: give it a moment to exit so the error can say how.
  if (!exited) {
    auto deadline = Clock::now() + std::chrono::milliseconds(kExitWaitAfterEofMs);
    while (!process_->exit_description()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      pollfd p[2] = {{wake_read_, POLLIN, 0}, {exit_fd, POLLIN, 0}};
      int wait_ms = static_cast<int>(exit_fd >= 0 ? left : std::min<long long>(left, kReapPollMs));
      if (::poll(p, exit_fd >= 0 ? 2 : 1, wait_ms) > 0 && p[0].revents != 0) break;
    }
  }
  auto how = process_->exit_description();
  close_with(how ? "The MCP server " + *how : std::string("The MCP server closed its standard output"));
  reap_after_close();
}

void McpClient::reap_after_close() {
  const int exit_fd = process_->exit_fd();
  while (!process_->finish(options_.stop_grace)) {
    pollfd p[2] = {{wake_read_, POLLIN, 0}, {exit_fd, POLLIN, 0}};
    if (::poll(p, exit_fd >= 0 ? 2 : 1, exit_fd >= 0 ? -1 : kReapPollMs) > 0 && p[0].revents != 0) {
      return;  // shutdown() stops it now
    }
  }
}

void McpClient::read_stderr() {
  LineSplitter splitter(kMaxStderrLine);
  LineBudget budget(kStderrLinesPerSecond, std::chrono::seconds(1));
  const std::string server = "MCP server " + std::to_string(process_->pid());
  std::string copied;
  auto note_dropped = [&](std::size_t dropped) {
    copied += server + ": " + std::to_string(dropped) + " lines of its standard error were left out of the log\n";
  };
  auto copy = [&](std::string_view line) {
    std::size_t dropped = 0;
    if (!budget.admit(Clock::now(), dropped)) return;
    if (dropped > 0) note_dropped(dropped);
    copied.append(line);
    copied.push_back('\n');
  };
  auto on_overflow = [&] { copy(server + " wrote a line of standard error longer than " + std::to_string(kMaxStderrLine) + " bytes"); };
  auto flush = [&] {
    if (copied.empty()) return;
    std::fwrite(copied.data(), 1, copied.size(), stderr);
    std::fflush(stderr);
    copied.clear();
  };
  std::vector<char> buf(kReadChunk);
  bool woken = false;
  for (;;) {
    ssize_t n = read_or_wake(process_->stderr_fd(), wake_read_, buf.data(), buf.size(), &woken);
    if (n <= 0) break;
    splitter.feed(std::string_view(buf.data(), static_cast<std::size_t>(n)), copy, on_overflow);
    flush();
  }
  splitter.finish(copy);
  if (std::size_t dropped = budget.take_dropped(); dropped > 0) note_dropped(dropped);
  flush();
}

void McpClient::handle_line(std::string_view line) {
  if (nested_deeper_than(line, kMaxNesting)) {
    fail_pending("The MCP server sent a message nested deeper than " + std::to_string(kMaxNesting) + " levels");
    return;
  }
  json message = json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) {
    // Servers print debugging lines to their output now and then; the replies around
    // them are still good.
    std::size_t dropped = 0;
    if (!stray_lines_.admit(Clock::now(), dropped)) return;
    std::string shown(line.substr(0, kShownStrayBytes));
    std::string text = "MCP server " + std::to_string(process_->pid()) + " wrote a line that is not JSON (ignored): " +
                       shown + (line.size() > kShownStrayBytes ? "..." : "");
    if (dropped > 0) text += " (" + std::to_string(dropped) + " more such lines were left out of the log)";
    log_line(text);
    return;
  }
  if (message.is_array()) {  // a JSON-RPC batch
    for (const auto& item : message) handle_message(item);
  } else {
    handle_message(message);
  }
}

void McpClient::handle_message(const json& message) {
  if (!message.is_object()) return;
  if (message.contains("method")) {
    if (message.contains("id")) answer_server_request(message);
    return;  // notifications (progress, logging, list changes) need nothing from us
  }
  auto id_it = message.find("id");
  if (id_it == message.end()) return;
  auto id = reply_id(*id_it);
  if (!id) return;
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(*id);
    if (it == pending_.end()) return;  // a late reply to a request that timed out
    auto pending = it->second;
    pending_.erase(it);
    pending->done = true;
    if (auto r = message.find("result"); r != message.end()) {
      pending->outcome = *r;
    } else if (auto e = message.find("error"); e != message.end()) {
      pending->outcome = std::unexpected(error_text(*e));
    } else {
      pending->outcome = std::unexpected("The MCP server's reply has neither a result nor an error");
    }
  }
  replied_.notify_all();
}

void McpClient::answer_server_request(const json& message) {
  json reply = {{"jsonrpc", "2.0"}, {"id", message["id"]}};
  const json& method = message["method"];
  if (method.is_string() && method.get<std::string>() == "ping") {
    reply["result"] = json::object();
  } else {
    reply["error"] = {{"code", kMethodNotFound}, {"message", "Method not found"}};
  }
  (void)send(reply, Clock::now() + options_.request_timeout);
}

std::expected<void, std::string> McpClient::shutdown() {
  std::lock_guard guard(shutdown_mutex_);
  if (shutdown_result_) return *shutdown_result_;
  close_with("The MCP client connection was shut down");
  process_->note_stray_descendants();
  {
    std::lock_guard lock(write_mutex_);
    stdin_closed_ = true;
    process_->close_stdin();
  }
  auto stopped = process_->stop(options_.stop_grace);
  // Wake the reader threads; they end without touching the process again.
  if (wake_write_ >= 0) {
    char byte = 1;
    while (::write(wake_write_, &byte, 1) < 0 && errno == EINTR) {
    }
  }
  if (stdout_thread_.joinable() && stdout_thread_.get_id() != std::this_thread::get_id()) stdout_thread_.join();
  if (stderr_thread_.joinable() && stderr_thread_.get_id() != std::this_thread::get_id()) stderr_thread_.join();
  shutdown_result_ = stopped;
  return stopped;
}

}  // namespace tovrin_zaza_lib::mcp
