/*
 * Runs choose_compositing on made-up device folders and environments, so the result does not
 * depend on the machine that runs the test. Compositing is left to WebKit where a render node
 * exists and software rendering is not forced, or where one of WebKit's own switches is set.
 */
#include "shell/render_policy.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "../temp_dir.h"

namespace shell {
namespace {

// The lambda owns the map, so the pointers it returns stay valid as long as that lambda lives. An
// unset variable gives null, which differs from one set to "".
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> const char* {
    auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
}

TEST(RenderPolicy, CompositingStaysOnOnlyWhereAGpuRenders) {
  test::TempDir devices("render-policy");
  const auto none = devices.path() / "none";  // no device folder at all
  const auto card_only = devices.path() / "card-only";
  const auto gpu = devices.path() / "gpu";
  std::filesystem::create_directories(card_only);
  std::filesystem::create_directories(gpu);
  std::ofstream(card_only / "card0").put('\n');
  std::ofstream(gpu / "card0").put('\n');
  // The only difference from the card-only folder, so renderD128 is what turns the result from Off
  // to WebKitDefault.
  std::ofstream(gpu / "renderD128").put('\n');

  struct Case {
    std::filesystem::path dri;
    std::map<std::string, std::string> env;
    Compositing expected;
  };
  const Case cases[] = {
      {none, {}, Compositing::Off},
      {card_only, {}, Compositing::Off},
      {gpu, {}, Compositing::WebKitDefault},
      {gpu, {{"LIBGL_ALWAYS_SOFTWARE", "1"}}, Compositing::Off},
      {gpu, {{"LIBGL_ALWAYS_SOFTWARE", "true"}}, Compositing::Off},
      {gpu, {{"LIBGL_ALWAYS_SOFTWARE", "0"}}, Compositing::WebKitDefault},
      {gpu, {{"LIBGL_ALWAYS_SOFTWARE", ""}}, Compositing::WebKitDefault},
      // WebKit's own switches win over the guess, either way.
      {none, {{"WEBKIT_FORCE_COMPOSITING_MODE", "1"}}, Compositing::WebKitDefault},
      {none, {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}}, Compositing::WebKitDefault},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dri.filename().string() + (c.env.empty() ? "" : " " + c.env.begin()->first + "=" + c.env.begin()->second));
    auto choice = choose_compositing(c.dri, env_of(c.env));
    EXPECT_EQ(choice.compositing, c.expected);
    // A reason is expected for either outcome, not just for Off.
    EXPECT_FALSE(choice.reason.empty());
  }
}

}  // namespace
}  // namespace shell
