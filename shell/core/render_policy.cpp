// The choice of GPU compositing for the page (see shell/render_policy.h).
#include "shell/render_policy.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace shell {
namespace {

// Empty, "0" and "false" count as off; any other text, "FALSE" or "no" included, counts as on.
bool set_on(const char* value) {
  if (value == nullptr) return false;
  std::string_view v(value);
  return !v.empty() && v != "0" && v != "false";
}

bool has_render_node(const std::filesystem::path& dri_devices) {
  std::error_code ec;
  // The error_code overloads keep a missing or unreadable directory from throwing: ec ends the
  // loop and the answer is that there is no node.
  for (std::filesystem::directory_iterator it(dri_devices, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace

CompositingChoice choose_compositing(const std::filesystem::path& dri_devices, const EnvLookup& env) {
  const EnvLookup lookup = env ? env : [](const char* name) -> const char* { return std::getenv(name); };
  // These are tested first and by presence alone, so even an empty value or "0" leaves the choice
  // to WebKit, ahead of the software and device tests.
  for (const char* own : {"WEBKIT_DISABLE_COMPOSITING_MODE", "WEBKIT_FORCE_COMPOSITING_MODE"}) {
    if (lookup(own) != nullptr) return {Compositing::WebKitDefault, std::string(own) + " is set: WebKit's own handling applies"};
  }
  if (set_on(lookup("LIBGL_ALWAYS_SOFTWARE"))) {
    return {Compositing::Off, "LIBGL_ALWAYS_SOFTWARE is set: drawing the page without GPU compositing"};
  }
  if (!has_render_node(dri_devices)) {
    return {Compositing::Off, "no GPU render node under " + dri_devices.string() + ": drawing the page without GPU compositing"};
  }
  return {Compositing::WebKitDefault, "a GPU render node is present: WebKit's compositing policy applies"};
}

}  // namespace shell
