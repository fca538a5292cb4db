// The opener plug-in's command, the link handler it puts into every page, and its test switch.
//
//   plugin:opener|open_url {url: string} -> null
//     Opens `url` with the desktop's default handler (never through a shell). Only the
//     schemes "http:", "https:", "mailto:" and "tel:" are opened; any other URL, or one
//     holding control characters or blanks, fails with "Not allowed to open url {url}".
//
// Link handler (installed at document start when links are handed to the system): a click
// leaves the page and goes to open_url when nothing cancelled it before, it is the primary
// button without Meta or Alt, it hits a link (or an element inside one) with an address,
// the link's target is "_blank" or Control or Shift is held, and the address has another
// origin than the page and one of the four schemes above. Every other click stays with the
// page.
//
// Test switch: when the environment variable below names a file, open_url appends each URL
// to that file as one line instead of launching anything.
#pragma once

#include <string>
#include <string_view>

namespace shell {

inline constexpr const char* kOpenerLogVariable = "TOVRIN_ZAZA_OPENER_LOG";

// Whether open_url may open `url`.
bool opener_url_allowed(std::string_view url);

// The document-start script of the link handler.
std::string opener_link_script();

}  // namespace shell
