/*
 * Checks how endpoint addresses are read from environment variables with built-in defaults, and
 * how the origin list and the page script are derived from them.
 */
#include "app/endpoints.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tovrin_zaza_lib::startup;

TEST(Endpoints, DefaultsOverridesOriginsAndScript) {
  const char* vars[] = {"TOVRIN_ZAZA_OPENAI_BASE_URL", "TOVRIN_ZAZA_ANTHROPIC_BASE_URL", "TOVRIN_ZAZA_GEMINI_BASE_URL",
                        "TOVRIN_ZAZA_CATALOGUE_URL"};
  // Values inherited from the caller's environment would otherwise replace the defaults expected
  // below.
  for (auto* v : vars) ::unsetenv(v);
  ::setenv("TOVRIN_ZAZA_ANTHROPIC_BASE_URL", "", 1);  // empty = unset
  Endpoints defaults = endpoints_from_env();
  EXPECT_EQ(defaults.openai, kDefaultOpenAiBaseUrl);
  EXPECT_EQ(defaults.anthropic, kDefaultAnthropicBaseUrl);
  EXPECT_EQ(endpoint_origins(defaults),
            (std::vector<std::string>{"https://api.openai.com", "https://api.anthropic.com",
                                      "https://generativelanguage.googleapis.com", "https://models.tovrin.app"}));

  ::setenv("TOVRIN_ZAZA_OPENAI_BASE_URL", "http://127.0.0.1:4010/v1", 1);
  ::setenv("TOVRIN_ZAZA_CATALOGUE_URL", "not a url", 1);
  Endpoints e = endpoints_from_env();
  EXPECT_EQ(e.openai, "http://127.0.0.1:4010/v1");
  auto origins = endpoint_origins(e);
  // The origin keeps scheme, host and port but drops the path /v1.
  EXPECT_EQ(origins.front(), "http://127.0.0.1:4010");
  EXPECT_EQ(origins.size(), 3u);  // the catalogue's address has no origin
  // The script still carries the catalogue text that the origin list left out.
  EXPECT_EQ(endpoints_script(e),
            "window.__TZ_ENDPOINTS__ = Object.freeze({\"openai\":\"http://127.0.0.1:4010/v1\",\"anthropic\":"
            "\"https://api.anthropic.com\",\"gemini\":\"https://generativelanguage.googleapis.com\","
            "\"catalogue\":\"not a url\"});");
  // The environment is shared by the whole process, so later tests would still see these
  // overrides.
  for (auto* v : vars) ::unsetenv(v);
}
