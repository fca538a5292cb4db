// The credential store against a Secret Service that has no default collection (a session
// without a login keyring and without a prompter): keys stay in memory for the run.
#include "plugin_call.h"
#include "shell/credentials.h"
#include "shell/plugins.h"

namespace shell {
namespace {

TEST(CredentialsWithoutCollection, FallsBackToMemoryWithTheNotice) {
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run through run_with_keyring.sh";
  test::Page page(std::getenv("HOME"));
  page.add(make_credentials_plugin());
  EXPECT_EQ(page.invoke("plugin:credentials|status"),
            CommandResult(Json{{"persistent", false}, {"notice", kMemoryOnlyNotice}}));
  EXPECT_EQ(page.invoke("plugin:credentials|set", {{"provider", "gemini"}, {"key", "AIza-in-memory"}}),
            CommandResult(nullptr));
  EXPECT_EQ(page.invoke("plugin:credentials|get", {{"provider", "gemini"}}), CommandResult("AIza-in-memory"));
}

}  // namespace
}  // namespace shell
