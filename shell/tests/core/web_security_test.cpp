#include "shell/web_security.h"

#include <gtest/gtest.h>

using shell::content_security_policy;
using shell::navigation_verdict;
using shell::NavigationVerdict;
using shell::origin_of;

TEST(Origins, OfUrls) {
  struct Case {
    const char* url;
    std::optional<std::string> origin;
  } cases[] = {
      {"tovrin://localhost/index.html", "tovrin://localhost"},
      {"tovrin://localhost", "tovrin://localhost"},
      {"TOVRIN://LocalHost/archive?x#y", "tovrin://localhost"},
      {"HTTPS://Api.OpenAI.com:443/v1/chat", "https://api.openai.com"},
      {"http://127.0.0.1:80/", "http://127.0.0.1"},
      {"http://127.0.0.1:4010/v1", "http://127.0.0.1:4010"},
      {"https://user:pw@example.com/", "https://example.com"},
      {"http://[::1]:8080/x", "http://[::1]:8080"},
      {"blob:tovrin://localhost/5f1c", "tovrin://localhost"},
      // Look-alikes are other origins.
      {"tovrin://localhost.evil.com/", "tovrin://localhost.evil.com"},
      {"tovrin://localhost:1234/", "tovrin://localhost:1234"},
      {"tovrin://evil@localhost/", "tovrin://localhost"},
      {"about:blank", std::nullopt},
      {"data:text/html,<p>", std::nullopt},
      {"mailto:a@b.c", std::nullopt},
      {"https:///nohost", std::nullopt},
      {"https://host:99999999/", std::nullopt},
      {"no scheme", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(origin_of(c.url), c.origin) << c.url;
}

TEST(NavigationPolicy, TheViewReloadsItsPageButLoadsNoOtherAddressOfTheApp) {
  using enum NavigationVerdict;
  constexpr const char* app = "tovrin://localhost";
  struct Case {
    const char* page;
    const char* target;
    NavigationVerdict verdict;
  } cases[] = {
      // A reload, a move to an anchor of the page, a load asked for from outside the page (the
      // view's address is then the one asked for), and the first load.
      {"tovrin://localhost/", "tovrin://localhost/", Allow},
      {"tovrin://localhost/archive", "tovrin://localhost/archive", Allow},
      {"tovrin://localhost/", "tovrin://localhost/#user-content-fn-1", Allow},
      {"tovrin://localhost/#user-content-fn-1", "tovrin://localhost/#user-content-fnref-1", Allow},
      {"tovrin://localhost/#x", "tovrin://localhost/", Allow},
      {"tovrin://localhost", "tovrin://localhost/", Allow},
      {"TOVRIN://LocalHost/?a=1", "tovrin://localhost/?a=1#b", Allow},
      {"", "tovrin://localhost/index.html", Allow},
      {"tovrin://localhost/", "about:blank", Allow},
      {"tovrin://localhost/", "about:srcdoc", Allow},
      // Links of a reply resolved against the page: each names another address of the app.
      {"tovrin://localhost/", "tovrin://localhost/network/bridge.md", RefuseOtherPage},
      {"tovrin://localhost/", "tovrin://localhost/reference/run.md", RefuseOtherPage},
      {"tovrin://localhost/", "tovrin://localhost/install.md#linux", RefuseOtherPage},
      {"tovrin://localhost/", "tovrin://localhost/guide/", RefuseOtherPage},
      {"tovrin://localhost/", "tovrin://localhost/?q=1", RefuseOtherPage},
      {"tovrin://localhost/archive", "tovrin://localhost/", RefuseOtherPage},
      {"tovrin://localhost/archive?a=1", "tovrin://localhost/archive?a=2", RefuseOtherPage},
      // Elsewhere, whatever the page.
      {"tovrin://localhost/", "https://example.com/", RefuseAway},
      {"", "https://example.com/", RefuseAway},
      {"tovrin://host/path", "tovrin://host/path", RefuseAway},
      {"tovrin://localhost/", "tovrin://localhost.evil.com/", RefuseAway},
      {"tovrin://localhost/", "file:///etc/passwd", RefuseAway},
      {"tovrin://localhost/", "data:text/html,<p>", RefuseAway},
      {"tovrin://localhost/", "", RefuseAway},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(navigation_verdict(app, c.page, c.target), c.verdict) << c.page << " -> " << c.target;
  }
}

TEST(ContentSecurityPolicy, ScriptsOnlyFromTheAppConnectionsOnlyToTheEndpoints) {
  std::string csp = content_security_policy(
      "tovrin://localhost", {"https://api.openai.com", "http://127.0.0.1:4010", "https://api.openai.com", ""});
  EXPECT_NE(csp.find("script-src 'self' tovrin://localhost;"), std::string::npos) << csp;
  EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
  EXPECT_NE(csp.find("connect-src 'self' tovrin://localhost https://api.openai.com http://127.0.0.1:4010;"),
            std::string::npos)
      << csp;
  EXPECT_NE(csp.find("style-src 'self' tovrin://localhost 'unsafe-inline';"), std::string::npos);
  EXPECT_NE(csp.find("img-src 'self' tovrin://localhost data: blob:;"), std::string::npos);
  EXPECT_NE(csp.find("object-src 'none'"), std::string::npos);
  EXPECT_NE(csp.find("default-src 'self' tovrin://localhost;"), std::string::npos);
}
