#include "shell/web_security.h"

#include <gtest/gtest.h>

using shell::content_security_policy;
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
