// The command line: "--automation" is the one switch; anything else a launcher passes (a
// file, an address) is kept aside so that the start goes on.
#include "shell/launch_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

shell::LaunchOptions parse(std::vector<std::string> args) {
  args.insert(args.begin(), "tovrin-zaza");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return shell::parse_launch_args(static_cast<int>(args.size()), argv.data());
}

TEST(LaunchOptions, AutomationIsTheOneSwitchAndEverythingElseIsSetAside) {
  struct Case {
    std::vector<std::string> args;
    bool automation;
    std::vector<std::string> ignored;
  };
  const Case cases[] = {
      {{}, false, {}},
      {{"--automation"}, true, {}},
      {{"/home/u/notes.md"}, false, {"/home/u/notes.md"}},
      {{"https://example.com/x", "--automation", "--no-such-switch", ""}, true,
       {"https://example.com/x", "--no-such-switch", ""}},
      {{"--automation=1", "-automation"}, false, {"--automation=1", "-automation"}},
  };
  for (const auto& c : cases) {
    const shell::LaunchOptions options = parse(c.args);
    EXPECT_EQ(options.automation, c.automation) << ::testing::PrintToString(c.args);
    EXPECT_EQ(options.ignored, c.ignored) << ::testing::PrintToString(c.args);
  }
}

}  // namespace
