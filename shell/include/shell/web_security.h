// What the shell checks about web addresses: the origin of a URL (for the navigation
// policy, the command bridge's sender check and the content security policy), the navigation
// policy's rule, and the content security policy sent with every page of the embedded front end.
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

// What the navigation policy does with a navigation of a window's view.
enum class NavigationVerdict {
  Allow,
  RefuseAway,       // an address outside the application
  RefuseOtherPage,  // another address of the application: it would start the interface again
};

// The rule of the navigation policy. `page` is the view's current address: the page it shows
// (moved by the page's own history changes) or, while the shell or the automation has asked
// it to load an address, that address; empty before anything is asked for. The view may go
// to `target` when `target` is `page` apart from the fragment (a reload, a move to an anchor
// of the page, or a load asked for from outside the page), to about:blank or about:srcdoc
// (they take the origin of the page that made them), or to any address of `app_origin` while
// it has no page yet. Every other address of `app_origin` is another page of the application
// and is refused, so that a link followed inside the page can never restart the interface;
// an address elsewhere is refused as a navigation away.
//   navigation_verdict("tovrin://localhost", "tovrin://localhost/", "tovrin://localhost/#fn-1") == Allow
//   navigation_verdict("tovrin://localhost", "tovrin://localhost/", "tovrin://localhost/x.md") == RefuseOtherPage
NavigationVerdict navigation_verdict(std::string_view app_origin, std::string_view page, std::string_view target);

// The policy for pages of `app_origin`: scripts only from the app origin (no inline script,
// no eval), styles from the app origin and inline, images and fonts from the app origin,
// data: and blob:, connections to the app origin and to each of `connect_origins`, no
// plug-ins, frames, form posts or <base> to anywhere else.
std::string content_security_policy(std::string_view app_origin, const std::vector<std::string>& connect_origins);

}  // namespace shell
