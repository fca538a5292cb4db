// Origins of URLs, the navigation rule and the content security policy of the embedded front end.
#include "shell/web_security.h"

#include <algorithm>
#include <cctype>

namespace shell {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast matters: tolower is undefined for a negative char other than EOF.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// What follows the origin of an absolute hierarchical URL, without its fragment: its path
// ("/" when it has none) and query.
std::string path_and_query(std::string_view url) {
  std::size_t authority = url.find("//");
  std::size_t start = authority == std::string_view::npos ? url.size() : url.find_first_of("/?#", authority + 2);
  std::string_view rest = start == std::string_view::npos ? std::string_view() : url.substr(start);
  rest = rest.substr(0, rest.find('#'));
  return rest.starts_with('/') ? std::string(rest) : "/" + std::string(rest);
}

}  // namespace

std::optional<std::string> origin_of(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string scheme = lower(url.substr(0, colon));
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  std::string_view rest = url.substr(colon + 1);
  if (scheme == "blob") return origin_of(rest);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  // The authority is cut off first, so an "@" or ":" in the path or query is not taken for user
  // info or a port.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority, port;
  // An IPv6 address has colons of its own, so the port is sought after the bracket: "[::1]:8080"
  // splits into "[::1]" and "8080".
  if (authority.starts_with('[')) {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else if (auto c = authority.rfind(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    port = authority.substr(c + 1);
  }
  if (host.empty()) return std::nullopt;
  for (char c : host) {
    if (std::isspace(static_cast<unsigned char>(c)) || c == '\\' || c == '%' ) return std::nullopt;
  }
  if (!std::all_of(port.begin(), port.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
      port.size() > 5) {
    return std::nullopt;
  }
  std::string origin = scheme + "://" + lower(host);
  bool default_port = (scheme == "http" && port == "80") || (scheme == "https" && port == "443");
  if (!port.empty() && !default_port) origin += ":" + std::string(port);
  return origin;
}

NavigationVerdict navigation_verdict(std::string_view app_origin, std::string_view page, std::string_view target) {
  // origin_of() finds no origin in these, so the next test would refuse them.
  if (target == "about:blank" || target == "about:srcdoc") return NavigationVerdict::Allow;
  auto origin = origin_of(target);
  if (!origin || *origin != app_origin) return NavigationVerdict::RefuseAway;
  // With no page to compare with, a target on the app origin is allowed whatever its path.
  if (page.empty()) return NavigationVerdict::Allow;
  // Fragments are left out on both sides, so a reload or a jump to "#part" passes while another
  // path or query is refused.
  if (origin_of(page) == origin && path_and_query(page) == path_and_query(target)) return NavigationVerdict::Allow;
  return NavigationVerdict::RefuseOtherPage;
}

std::string content_security_policy(std::string_view app_origin, const std::vector<std::string>& connect_origins) {
  std::string self = "'self' " + std::string(app_origin);
  std::string connect = self;
  std::vector<std::string> seen;
  for (const auto& o : connect_origins) {
    // self already holds app_origin; skipping it and repeats keeps each source in the list once.
    if (o.empty() || o == app_origin || std::find(seen.begin(), seen.end(), o) != seen.end()) continue;
    seen.push_back(o);
    connect += " " + o;
  }
  return "default-src " + self + "; script-src " + self + "; style-src " + self +
         " 'unsafe-inline'; img-src " + self + " data: blob:; font-src " + self + " data:; connect-src " + connect +
         "; media-src " + self + " data: blob:; object-src 'none'; frame-src 'none'; worker-src " + self +
         " blob:; base-uri 'self'; form-action 'none'";
}

}  // namespace shell
