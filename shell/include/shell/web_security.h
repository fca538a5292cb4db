// What the shell checks about web addresses: the origin of a URL (for the navigation
// policy, the command bridge's sender check and the content security policy) and the
// content security policy sent with every page of the embedded front end.
//
// Thread safety: pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The origin "scheme://host[:port]" of an absolute hierarchical URL, with scheme and host in
// lower case, user information dropped and a default port (80 for http, 443 for https)
// left out; "blob:" URLs have the origin of the URL they wrap. Nullopt for a URL without
// an authority ("about:blank", "data:…", "mailto:…") or one that does not parse.
//   origin_of("HTTPS://Api.OpenAI.com:443/v1/chat") == "https://api.openai.com"
std::optional<std::string> origin_of(std::string_view url);

// The policy for pages of `app_origin`: scripts only from the app origin (no inline script,
// no eval), styles from the app origin and inline, images and fonts from the app origin,
// data: and blob:, connections to the app origin and to each of `connect_origins`, no
// plug-ins, frames, form posts or <base> to anywhere else.
std::string content_security_policy(std::string_view app_origin, const std::vector<std::string>& connect_origins);

}  // namespace shell
