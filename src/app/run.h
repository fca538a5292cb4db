// The back end's start: logging, the migration list, the shell with its plug-ins, the
// command dispatcher and the set-up hook, the application context built on a start-up
// thread with an 8 MiB stack, then the event loop, which ends the process.
//
// Failures that stop start-up print their message on standard error and exit with
// status 101: "unable to create thread with 8MiB stack: <error>", "the generated
// application context failed during creation: <error>", "error while running the
// application: <error>" (no display, a plug-in that fails to initialise, the set-up hook).
//
// Thread safety: call once, from the main thread.
#pragma once

#include "shell/app.h"

namespace tovrin_zaza_lib {

inline constexpr int kStartupFailureStatus = 101;

// The size of the start-up thread's stack.
inline constexpr std::size_t kStartupThreadStack = 8u * 1024 * 1024;

// Installs the process logger: TOVRIN_ZAZA_LOG's module levels, default level debug.
void install_logger();

// Starts the application; never returns.
[[noreturn]] void run(const shell::LaunchOptions& options);

}  // namespace tovrin_zaza_lib
