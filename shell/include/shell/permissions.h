// The front end's permission set: which plug-in commands the page may run. Every
// "plugin:<name>|<command>" call passes through check_plugin_command before the plug-in
// sees it; the grants apply only to the window "main" showing the embedded front end.
//
// Thread safety: stateless; safe from any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace shell {

// Succeeds when the permission set grants `plugin`'s `command` to a page of `origin` in
// the window `window_label`; otherwise fails with the text the page's call is rejected with.
std::expected<void, std::string> check_plugin_command(std::string_view window_label, std::string_view origin,
                                                      std::string_view plugin, std::string_view command);

// The origin the embedded front end is served from.
inline constexpr const char* kAppOrigin = "tovrin://localhost";

}  // namespace shell
