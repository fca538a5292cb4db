// The credential store against a real Secret Service: run inside a private D-Bus session
// with an unlocked keyring of its own (run_with_keyring.sh).
#include "plugin_call.h"
#include "shell/credentials.h"
#include "shell/plugins.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace shell {
namespace {

namespace fs = std::filesystem;

// What the Secret Service holds for `provider`, read with the desktop's own tool.
std::string keyring_lookup(const std::string& provider) {
  std::string command = "secret-tool lookup provider " + provider + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "<popen failed>";
  std::string out;
  char buffer[256];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  pclose(pipe);
  return out;
}

bool any_file_contains(const fs::path& dir, const std::string& needle) {
  for (const auto& entry : fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied)) {
    if (!entry.is_regular_file()) continue;
    std::stringstream content;
    content << std::ifstream(entry.path(), std::ios::binary).rdbuf();
    if (content.str().find(needle) != std::string::npos) return true;
  }
  return false;
}

TEST(CredentialsInKeyring, KeysRoundTripThroughTheSecretService) {
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run through run_with_keyring.sh";
  const fs::path home = std::getenv("HOME");
  test::Page page(home);
  page.add(make_credentials_plugin());

  EXPECT_EQ(page.invoke("plugin:credentials|status"), CommandResult(Json{{"persistent", true}, {"notice", nullptr}}));
  EXPECT_EQ(page.invoke("plugin:credentials|get", {{"provider", "anthropic"}}), CommandResult(nullptr));
  const std::string key = "sk-ant-round-trip-7f3a9c";
  ASSERT_EQ(page.invoke("plugin:credentials|set", {{"provider", "anthropic"}, {"key", key}}), CommandResult(nullptr));
  ASSERT_EQ(page.invoke("plugin:credentials|set", {{"provider", "openai"}, {"key", "sk-other"}}), CommandResult(nullptr));
  EXPECT_EQ(page.invoke("plugin:credentials|get", {{"provider", "anthropic"}}), CommandResult(key));
  EXPECT_EQ(keyring_lookup("anthropic"), key);

  // A fresh store, as at the next start, reads the key from the keyring.
  test::Page next_run(home);
  next_run.add(make_credentials_plugin());
  EXPECT_EQ(next_run.invoke("plugin:credentials|get", {{"provider", "anthropic"}}), CommandResult(key));

  // Replacing keeps one item per provider.
  ASSERT_EQ(next_run.invoke("plugin:credentials|set", {{"provider", "anthropic"}, {"key", "sk-ant-second"}}),
            CommandResult(nullptr));
  EXPECT_EQ(page.invoke("plugin:credentials|get", {{"provider", "anthropic"}}), CommandResult("sk-ant-second"));
  EXPECT_EQ(keyring_lookup("anthropic"), "sk-ant-second");
  EXPECT_EQ(page.invoke("plugin:credentials|get", {{"provider", "openai"}}), CommandResult("sk-other"));

  EXPECT_EQ(page.invoke("plugin:credentials|delete", {{"provider", "anthropic"}}), CommandResult(nullptr));
  EXPECT_EQ(next_run.invoke("plugin:credentials|get", {{"provider", "anthropic"}}), CommandResult(nullptr));
  EXPECT_EQ(keyring_lookup("anthropic"), "");
  EXPECT_EQ(page.invoke("plugin:credentials|delete", {{"provider", "anthropic"}}), CommandResult(nullptr));

  // The keyring file is encrypted: no key stands in any file in the clear.
  EXPECT_FALSE(any_file_contains(home, "sk-other"));
  EXPECT_FALSE(any_file_contains(home, key));
}

}  // namespace
}  // namespace shell
