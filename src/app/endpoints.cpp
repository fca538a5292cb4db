// Provider and catalogue endpoints (see endpoints.h).
#include "app/endpoints.h"

#include "shell/web_security.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace tovrin_zaza_lib::startup {
namespace {

// The caller's default stays in place when the variable is unset or empty. The text is copied at
// once because a later setenv may invalidate getenv's pointer.
void override_from(const char* variable, std::string& value) {
  const char* v = std::getenv(variable);
  if (v && *v) value = v;
}

}  // namespace

Endpoints endpoints_from_env() {
  Endpoints e;
  override_from("TOVRIN_ZAZA_OPENAI_BASE_URL", e.openai);
  override_from("TOVRIN_ZAZA_ANTHROPIC_BASE_URL", e.anthropic);
  override_from("TOVRIN_ZAZA_GEMINI_BASE_URL", e.gemini);
  override_from("TOVRIN_ZAZA_CATALOGUE_URL", e.catalogue);
  return e;
}

std::vector<std::string> endpoint_origins(const Endpoints& e) {
  std::vector<std::string> origins;
  for (const std::string* url : {&e.openai, &e.anthropic, &e.gemini, &e.catalogue}) {
    // An override with another scheme adds no origin. Endpoints that share an origin add it once
    // each, so the list may hold duplicates.
    if (auto o = shell::origin_of(*url); o && (o->starts_with("https://") || o->starts_with("http://"))) {
      origins.push_back(*o);
    }
  }
  return origins;
}

std::string endpoints_script(const Endpoints& e) {
  // ordered_json keeps the keys in the order written here. The replace handler below turns invalid
  // UTF-8 from an override into U+FFFD, where the default handler would throw.
  nlohmann::ordered_json j = {
      {"openai", e.openai}, {"anthropic", e.anthropic}, {"gemini", e.gemini}, {"catalogue", e.catalogue}};
  // ASCII-only JSON, which is also a valid JavaScript expression.
  std::string text = j.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
  return "window.__TZ_ENDPOINTS__ = Object.freeze(" + text + ");";
}

}  // namespace tovrin_zaza_lib::startup
