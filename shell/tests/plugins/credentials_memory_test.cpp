// The credential store where no Secret Service answers: keys live in memory for the run.
#include "plugin_call.h"
#include "shell/credentials.h"
#include "shell/plugins.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

std::size_t files_below(const fs::path& dir) {
  std::size_t n = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (!entry.is_directory()) ++n;
  return n;
}

class CredentialsWithoutKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    // No session bus to reach and no display to start one on.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/acl-test-bus", 1);
    unsetenv("DISPLAY");
    setenv("HOME", tmp.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (tmp.path() / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (tmp.path() / "config").c_str(), 1);
    page = std::make_unique<test::Page>(tmp.path());
    page->add(make_credentials_plugin());
  }
  test::TempDir tmp;
  std::unique_ptr<test::Page> page;
};

TEST_F(CredentialsWithoutKeyring, KeepsKeysInMemoryAndSaysSo) {
  EXPECT_EQ(page->invoke("plugin:credentials|status"),
            CommandResult(Json{{"persistent", false}, {"notice", kMemoryOnlyNotice}}));
  EXPECT_EQ(page->invoke("plugin:credentials|get", {{"provider", "openai"}}), CommandResult(nullptr));
  EXPECT_EQ(page->invoke("plugin:credentials|set", {{"provider", "openai"}, {"key", "sk-memory-only-1"}}),
            CommandResult(nullptr));
  EXPECT_EQ(page->invoke("plugin:credentials|set", {{"provider", "gemini"}, {"key", "AIza-memory-2"}}),
            CommandResult(nullptr));
  EXPECT_EQ(page->invoke("plugin:credentials|get", {{"provider", "openai"}}), CommandResult("sk-memory-only-1"));
  EXPECT_EQ(page->invoke("plugin:credentials|set", {{"provider", "openai"}, {"key", "sk-memory-only-3"}}),
            CommandResult(nullptr));
  EXPECT_EQ(page->invoke("plugin:credentials|get", {{"provider", "openai"}}), CommandResult("sk-memory-only-3"));
  EXPECT_EQ(page->invoke("plugin:credentials|delete", {{"provider", "openai"}}), CommandResult(nullptr));
  EXPECT_EQ(page->invoke("plugin:credentials|delete", {{"provider", "openai"}}), CommandResult(nullptr));
  EXPECT_EQ(page->invoke("plugin:credentials|get", {{"provider", "openai"}}), CommandResult(nullptr));
  EXPECT_EQ(page->invoke("plugin:credentials|get", {{"provider", "gemini"}}), CommandResult("AIza-memory-2"));

  // A second store (the next run) knows nothing, and nothing was written anywhere.
  test::Page next_run(tmp.path());
  next_run.add(make_credentials_plugin());
  EXPECT_EQ(next_run.invoke("plugin:credentials|get", {{"provider", "gemini"}}), CommandResult(nullptr));
  EXPECT_EQ(files_below(tmp.path()), 0u);
}

TEST_F(CredentialsWithoutKeyring, RefusesBadArgumentsWithoutEchoingTheKey) {
  const std::string key = "sk-never-echoed-42";
  const std::pair<Json, std::string> cases[] = {
      {{{"provider", "../openai"}, {"key", key}}, "Invalid provider name: expected 1 to 64 characters of a-z, 0-9, _ or -"},
      {{{"provider", ""}, {"key", key}}, "Invalid provider name: expected 1 to 64 characters of a-z, 0-9, _ or -"},
      {{{"provider", std::string(65, 'a')}, {"key", key}},
       "Invalid provider name: expected 1 to 64 characters of a-z, 0-9, _ or -"},
      {{{"key", key}}, "invalid args `provider` for command `set`: expected a string"},
      {{{"provider", "openai"}, {"key", 42}}, "Invalid key: expected a string"},
      {{{"provider", "openai"}}, "Invalid key: expected a string"},
  };
  for (const auto& [args, text] : cases) {
    SCOPED_TRACE(args.dump());
    auto result = page->invoke("plugin:credentials|set", args);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), text);
    EXPECT_EQ(result.error().find(key), std::string::npos);
  }
  EXPECT_FALSE(page->invoke("plugin:credentials|list").has_value());
}

}  // namespace
}  // namespace shell
