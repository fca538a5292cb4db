/*
 * Scans the arguments after the program name; "--automation" sets a flag, and others are kept in
 * order, not rejected.
 */
#include "shell/launch_options.h"

#include <string_view>

namespace shell {

LaunchOptions parse_launch_args(int argc, char** argv) {
  LaunchOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--automation") {
      options.automation = true;
    } else {
      options.ignored.emplace_back(arg);
    }
  }
  return options;
}

}  // namespace shell
