// Importing PATH from the user's login shell, so that programs the back end starts (MCP
// servers) are found as they are in the user's terminal even when the application was
// started from a desktop launcher with a minimal environment.
//
// The shell runs as an interactive login shell ("-ilc") with standard input from /dev/null,
// DISABLE_AUTO_UPDATE=true in its environment, the home directory as working directory and
// a command that prints a marker, the environment, and the marker again. Greetings before
// the first marker and ANSI escape sequences are dropped. A shell that cannot be started,
// fails, prints fewer than two markers or outlasts the time bound (its process group is
// then killed) leaves PATH as inherited, and nothing is reported.
//
// Thread safety: import_login_shell_path() changes the process environment: call it before
// any other thread exists. The other functions are pure or only start a child process.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin_zaza_lib::startup {

// The marker printed around the environment listing.
inline constexpr std::string_view kEnvMarker = "_TOVRIN_ZAZA_SHELL_ENV_MARKER_";

// How long the login shell may take before it is killed.
inline constexpr std::chrono::milliseconds kLoginShellTimeout{10'000};

struct LoginShell {
  std::string program;               // e.g. "/bin/bash"
  std::string home;                  // working directory; empty for the inherited one
  std::chrono::milliseconds timeout = kLoginShellTimeout;
};

// The login shell of this process: $SHELL ("/bin/zsh" when unset or empty), $HOME.
LoginShell login_shell_from_env();

// The PATH value in a login shell's standard output: the text between the first and the
// second marker, without ANSI escapes, read as NAME=VALUE lines (the value runs from the
// first "="). Nullopt when there are fewer than two markers or no PATH line.
std::optional<std::string> path_from_shell_output(std::string_view output);

// Runs `shell` and returns the PATH it reports, or nullopt for every failure above.
std::optional<std::string> login_shell_path(const LoginShell& shell);

// The first step of the process: PATH := login_shell_path(login_shell_from_env()), when found.
void import_login_shell_path();

}  // namespace tovrin_zaza_lib::startup
