// What the process was started with: the command line read into launch options.
//
// The only switch is "--automation" (the windows may then be driven by WebKitWebDriver).
// Anything else, such as a file or an address a launcher hands over, is not an error: it is
// kept in `ignored` so that the application can say so in its log, and the start goes on.
//
// Thread safety: pure function; safe from any thread.
#pragma once

#include <string>
#include <vector>

namespace shell {

struct LaunchOptions {
  bool automation = false;           // "--automation"
  std::vector<std::string> ignored;  // every other argument, in order
};

LaunchOptions parse_launch_args(int argc, char** argv);

}  // namespace shell
