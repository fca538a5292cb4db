#include "tests/driver/driver.h"

#include "app/dispatch.h"
#include "base/schema.h"
#include "shell/plugins.h"

#include <atomic>
#include <cstdlib>
#include <future>
#include <random>
#include <stdexcept>
#include <system_error>

namespace tz_test {

TempAppDirs::TempAppDirs() {
  std::random_device rd;
  std::error_code ec;
  const auto base = std::filesystem::temp_directory_path(ec);
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("tz-test-" + std::to_string(rd()) + std::to_string(rd()));
    if (std::filesystem::create_directory(candidate, ec)) {
      root_ = candidate;
      break;
    }
  }
  if (root_.empty()) throw std::runtime_error("cannot create a temporary directory");
  std::filesystem::create_directories(home());
  std::filesystem::create_directories(config_home());
  std::filesystem::create_directories(data_home());
  app_ = std::make_shared<shell::FixedAppHandle>(config_dir(), data_dir(), home());
}

TempAppDirs::~TempAppDirs() {
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

void TempAppDirs::export_environment() const {
  ::setenv("HOME", home().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config_home().c_str(), 1);
  ::setenv("XDG_DATA_HOME", data_home().c_str(), 1);
}

std::expected<void, std::string> TempAppDirs::create_database() const {
  auto plugin = shell::make_sql_plugin(tovrin_zaza_lib::db::migrations());
  return plugin->initialize(*app_, tovrin_zaza_lib::db::sql_plugin_config());
}

shell::CommandResult call_and_wait(shell::Invocation inv, const std::function<bool(shell::Invocation&)>& send,
                                   std::chrono::milliseconds timeout) {
  auto promise = std::make_shared<std::promise<shell::CommandResult>>();
  auto future = promise->get_future();
  auto replies = std::make_shared<std::atomic<int>>(0);
  inv.reply = [promise, replies](shell::CommandResult result) {
    // A second reply is a fault of the command; the first one stands.
    if (replies->fetch_add(1) == 0) promise->set_value(std::move(result));
  };
  const std::string name = inv.command;
  if (!send(inv)) return std::unexpected(shell::command_not_found(name));
  if (future.wait_for(timeout) != std::future_status::ready) {
    return std::unexpected("no reply from " + name + " within " +
                           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) + " s");
  }
  return future.get();
}

shell::CommandResult invoke(const std::string& command, const shell::Json& args,
                            std::shared_ptr<const shell::AppHandle> app, std::chrono::milliseconds timeout,
                            bool bytes_payload) {
  shell::Invocation inv;
  inv.command = command;
  inv.args = args;
  inv.bytes_payload = bytes_payload;
  inv.window_label = "main";
  inv.origin = "tovrin://localhost";
  inv.app = std::move(app);
  return call_and_wait(std::move(inv), [](shell::Invocation& i) { return tovrin_zaza_lib::invoke_handler(i); },
                       timeout);
}

}  // namespace tz_test
