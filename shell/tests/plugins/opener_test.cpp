#include "plugin_call.h"
#include "shell/opener.h"
#include "shell/plugins.h"

#include <fstream>
#include <sstream>

namespace shell {
namespace {

TEST(Opener, OpensOnlyWebMailAndPhoneAddresses) {
  test::TempDir tmp;
  const auto log = tmp.path() / "opened.log";
  setenv(kOpenerLogVariable, log.c_str(), 1);
  test::Page page(tmp.path());
  page.add(make_opener_plugin(true));

  struct Case {
    std::string url;
    bool opens;
  };
  const Case cases[] = {
      {"https://example.com/docs?q=1#top", true},
      {"http://127.0.0.1:8080/", true},
      {"HTTPS://EXAMPLE.COM/", true},
      {"mailto:someone@example.com", true},
      {"tel:+441234567890", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"tovrin://localhost/archive", false},
      {"ftp://example.com/", false},
      {"smb://host/share", false},
      {"x-scheme-handler:anything", false},
      {"https:example.com", false},
      {"http://", false},
      {"", false},
      {"https://example.com/a b", false},
      {"https://example.com/\n--flag", false},
      {"https://example.com/\x7f", false},
      {" https://example.com/", false},
  };
  std::string expected_log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto result = page.invoke("plugin:opener|open_url", {{"url", c.url}});
    if (c.opens) {
      EXPECT_EQ(result, CommandResult(nullptr));
      expected_log += c.url + "\n";
    } else {
      EXPECT_EQ(result, CommandResult(std::unexpected("Not allowed to open url " + c.url)));
    }
  }
  EXPECT_EQ(page.invoke("plugin:opener|open_url", {{"path", "/etc"}}),
            CommandResult(std::unexpected(std::string("invalid args `url` for command `open_url`: expected a string"))));
  std::stringstream opened;
  opened << std::ifstream(log).rdbuf();
  EXPECT_EQ(opened.str(), expected_log);
  unsetenv(kOpenerLogVariable);
}

TEST(Opener, InstallsTheLinkHandlerOnlyWhenLinksGoToTheSystem) {
  auto on = make_opener_plugin(true);
  auto scripts = on->document_start_scripts();
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_NE(scripts[0].find("plugin:opener|open_url"), std::string::npos);
  EXPECT_NE(scripts[0].find("messageHandlers.ipc"), std::string::npos);
  EXPECT_TRUE(make_opener_plugin(false)->document_start_scripts().empty());
}

}  // namespace
}  // namespace shell
