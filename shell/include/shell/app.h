// The desktop shell: a GTK 3 window per entry of the application context, each holding one
// WebKitGTK web view that shows the embedded front end from the app origin
// ("tovrin://localhost"), with the command bridge through which the page calls plug-ins
// and the back end's dispatcher.
//
// Use: a Builder collects the plug-ins (initialised in registration order), the command
// handler and the set-up hook; build() initialises GTK and the plug-ins; App::run() starts
// the event loop, creates the windows when the loop is ready, then calls the set-up hook.
//
// The command bridge: the page calls
//   window.webkit.messageHandlers.ipc.postMessage({cmd: "<name>", args: {...}})
// which returns a promise of the reply's JSON value (null for none), rejected with an Error
// whose message is the error text. Only pages of the app origin in the window "main" may call. "plugin:<name>|<command>"
// passes shell::check_plugin_command and then runs on a runtime worker in the plug-in's
// handle(); every other name goes to the command handler. Replies reach the page on the
// GTK main thread. Besides the application's plug-ins the shell registers one of its own,
// "page", through which the page reports itself ready (shell/startup_records.h).
//
// Thread safety: Builder and App are used on the main thread only; commands run on the
// runtime's workers and may reply from any thread.
#pragma once

#include "shell/app_handle.h"
#include "shell/assets.h"
#include "shell/command.h"
#include "shell/launch_options.h"
#include "shell/log_sink.h"
#include "shell/plugin.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace shell {

struct WindowConfig {
  std::string label;        // "main"
  std::string url;          // a path of the embedded front end: "index.html"
  std::string title;        // "Tovrin Zaza"
  int width = 800;          // inner size in logical pixels
  int height = 600;
  bool resizable = true;
};

// An RGBA image, 8 bits per channel, rows top to bottom without padding.
struct RgbaImage {
  const std::uint8_t* pixels = nullptr;  // width * height * 4 bytes, or null for none
  int width = 0;
  int height = 0;
};

// Everything the shell is started with that is fixed at build time.
struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  Json plugins = Json::object();          // plug-in name → its configuration
  const assets::Table* assets = nullptr;  // the embedded front end; required
  RgbaImage window_icon;
  std::string content_security_policy;    // sent with every served page; empty for none
  std::vector<std::string> document_start_scripts;  // added to every page before its own scripts
};

class App;

// Called once when the loop is ready, after the windows exist. A failure text stops the
// process: it is printed and the process exits with status 101.
using SetupHook = std::function<std::expected<void, std::string>(App&)>;

enum class RunEvent {
  Ready,  // the loop runs and the windows exist
  Exit,   // the last window closed; the process ends after the callback
};

class Builder {
 public:
  Builder();  // default settings
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& invoke_handler(CommandHandler handler);
  Builder& setup(SetupHook hook);
  Builder& launch_options(LaunchOptions options);
  // The per-user directories (default: XdgAppHandle).
  Builder& app_handle(std::shared_ptr<const AppHandle> handle);
  // Where the shell's own records go (default: nowhere).
  Builder& log_sink(LogSink sink);

  // Opens the display and initialises the plug-ins in registration order with their
  // configuration from the context. Failure: "cannot open display …", or
  // "plug-in <name> failed to initialise: <text>" for the first plug-in that fails.
  std::expected<std::unique_ptr<App>, std::string> build(AppContext context);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

class App {
 public:
  ~App();

  // The per-user directories, as the commands see them.
  const AppHandle& handle() const;

  // Runs the event loop until the last window closes, then ends the process (status 0);
  // never returns. `callback` sees each RunEvent after the shell's own handling.
  [[noreturn]] void run(std::function<void(App&, RunEvent)> callback);

  struct State;  // shell-internal
  explicit App(std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

}  // namespace shell
