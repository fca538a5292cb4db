// The back end's start (see run.h).
#include "app/run.h"

#include "app/app_context.h"
#include "app/dispatch.h"
#include "app/endpoints.h"
#include "app/setup_hook.h"
#include "base/logger.h"
#include "base/schema.h"
#include "shell/permissions.h"
#include "shell/plugins.h"
#include "shell/web_security.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tovrin_zaza_lib {
namespace {

// Ends the process through _Exit, so neither atexit handlers nor static destructors run. The
// explicit flush is there because _Exit need not flush stdio streams.
[[noreturn]] void stop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(kStartupFailureStatus);
}

struct ContextJob {
  // Starts out as an error, so the job can exist before there is a context, and a result that was
  // never assigned reads as a failure.
  std::expected<shell::AppContext, std::string> result = std::unexpected(std::string("not built"));
};

// Thread entry point; `data` is the ContextJob on the creator's stack. A std::exception becomes
// the error result here, because an exception leaving a thread's start function would terminate
// the process without the start-up message.
void* build_context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->result = build_app_context();
  } catch (const std::exception& e) {
    job->result = std::unexpected(std::string(e.what()));
  }
  return nullptr;
}

// Builds the application context on its own thread with an 8 MiB stack and waits for it.
shell::AppContext build_context_on_startup_thread() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The pthread calls return their error number instead of setting errno, so `rc` keeps the first
  // failure for strerror and a failed stack size skips the creation.
  int rc = pthread_attr_setstacksize(&attr, kStartupThreadStack);
  ContextJob job;
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) stop(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  // Must precede the join, after which the thread handle is no longer valid. Linux limits a thread
  // name to 15 characters; this one has 10.
  pthread_setname_np(thread, "tz-startup");
  // The join keeps `job` alive while the thread writes to it and makes the result visible here
  // without a lock.
  pthread_join(thread, nullptr);
  if (!job.result) stop("the generated application context failed during creation: " + job.result.error());
  return std::move(*job.result);
}

// The shell's records go to the process logger under the shell's own target.
void write_shell_record(shell::LogLevel level, std::string_view target, std::string_view message) {
  log::Level to = log::Level::Trace;
  switch (level) {
    case shell::LogLevel::Error: to = log::Level::Error; break;
    case shell::LogLevel::Warn: to = log::Level::Warn; break;
    case shell::LogLevel::Info: to = log::Level::Info; break;
    case shell::LogLevel::Debug: to = log::Level::Debug; break;
    case shell::LogLevel::Trace: to = log::Level::Trace; break;
  }
  log::write(to, target, message);
}

}  // namespace

void install_logger() {
  auto config = log::Config::from_env();
  // Set after from_env(), so it replaces whatever default level the configuration held.
  config.default_level = log::Level::Debug;
  (void)log::install(std::move(config));  // a logger already installed is fine
}

void run(const shell::LaunchOptions& options) {
  // Comes first so that the warnings about ignored arguments below reach the logger.
  install_logger();
  for (const auto& arg : options.ignored) {
    log::warn(log::kRootTarget, "ignoring the unknown command-line argument '" + arg + "'");
  }
  shell::MigrationList migrations = db::migrations();

  shell::Builder builder;
  builder.launch_options(options)
      .log_sink(write_shell_record)
      .plugin(shell::make_dialog_plugin())
      .plugin(shell::make_fs_plugin())
      .plugin(shell::make_sql_plugin(std::move(migrations)))
      .plugin(shell::make_opener_plugin(true))
      .plugin(shell::make_credentials_plugin())
      .invoke_handler(invoke_handler)
      .setup([](shell::App& app) { return ensure_base_index_dir(app.handle()); });

  shell::AppContext context = build_context_on_startup_thread();

  // What the page may reach: the app origin and the configured endpoints, which the page
  // reads from window.__TZ_ENDPOINTS__.
  startup::Endpoints endpoints = startup::endpoints_from_env();
  // The policy and the script below derive from the same `endpoints` value, so the addresses given
  // to the page and the origins it may contact agree. Both must be in the context before build()
  // takes it.
  context.content_security_policy =
      shell::content_security_policy(shell::kAppOrigin, startup::endpoint_origins(endpoints));
  context.document_start_scripts.push_back(startup::endpoints_script(endpoints));

  auto app = builder.build(std::move(context));
  if (!app) stop("error while running the application: " + app.error());
  (*app)->run([](shell::App&, shell::RunEvent) {});
}

}  // namespace tovrin_zaza_lib
