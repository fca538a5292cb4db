// The network endpoints the front end talks to: the three model providers' base addresses
// and the model catalogue's address. Each has a public default that an environment
// variable overrides (tests point them at loopback fakes). The page learns them from
// `window.__TZ_ENDPOINTS__`, and the content security policy allows connections to their
// origins only.
//
// Thread safety: endpoints_from_env() reads the environment; the rest are pure.
#pragma once

#include <string>
#include <vector>

namespace tovrin_zaza_lib::startup {

inline constexpr const char* kDefaultOpenAiBaseUrl = "https://api.openai.com/v1";
inline constexpr const char* kDefaultAnthropicBaseUrl = "https://api.anthropic.com";
inline constexpr const char* kDefaultGeminiBaseUrl = "https://generativelanguage.googleapis.com";
inline constexpr const char* kDefaultCatalogueUrl = "https://models.tovrin.app/ai.json";

struct Endpoints {
  std::string openai = kDefaultOpenAiBaseUrl;
  std::string anthropic = kDefaultAnthropicBaseUrl;
  std::string gemini = kDefaultGeminiBaseUrl;
  std::string catalogue = kDefaultCatalogueUrl;
};

// The defaults, overridden by TOVRIN_ZAZA_OPENAI_BASE_URL, TOVRIN_ZAZA_ANTHROPIC_BASE_URL,
// TOVRIN_ZAZA_GEMINI_BASE_URL and TOVRIN_ZAZA_CATALOGUE_URL where set and not empty.
Endpoints endpoints_from_env();

// The origins of the endpoints (an address whose origin cannot be read is left out).
std::vector<std::string> endpoint_origins(const Endpoints& endpoints);

// The page script that publishes the endpoints, frozen:
//   window.__TZ_ENDPOINTS__ = Object.freeze({"openai":"…","anthropic":"…","gemini":"…","catalogue":"…"});
std::string endpoints_script(const Endpoints& endpoints);

}  // namespace tovrin_zaza_lib::startup
