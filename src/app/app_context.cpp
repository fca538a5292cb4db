// The application context (see app_context.h).
#include "app/app_context.h"

#include "base/schema.h"

#include <charconv>

namespace tovrin_zaza_lib {
namespace {

// True for "MAJOR.MINOR.PATCH" with decimal numbers without leading zeros.
bool is_semantic_version(std::string_view v) {
  for (int part = 0; part < 3; ++part) {
    std::size_t end = part < 2 ? v.find('.') : v.size();
    if (end == std::string_view::npos || end == 0) return false;
    std::string_view number = v.substr(0, end);
    // A single "0" is valid, but "01" is not.
    if (number.size() > 1 && number[0] == '0') return false;
    unsigned long long value;
    auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // from_chars stops at the first character that is no digit, so the pointer check refuses
    // "3-rc1"; the error code covers text without a leading digit and numbers too large for the
    // type.
    if (ec != std::errc() || ptr != number.data() + number.size()) return false;
    v.remove_prefix(part < 2 ? end + 1 : end);
  }
  return v.empty();
}

}  // namespace

std::expected<shell::AppContext, std::string> build_app_context() {
  // Checked before anything is built, so a caller gets either a complete context or the error.
  if (!is_semantic_version(kVersion)) return std::unexpected(std::string("invalid version ") + kVersion);

  shell::AppContext context;
  context.product_name = kProductName;
  context.version = kVersion;
  context.identifier = shell::kBundleIdentifier;
  context.windows.push_back(shell::WindowConfig{
      .label = kMainWindowLabel,
      .url = "index.html",
      .title = kProductName,
      .width = kMainWindowWidth,
      .height = kMainWindowHeight,
  });
  context.plugins = shell::Json::object();
  context.plugins["sql"] = db::sql_plugin_config();
  context.assets = &kEmbeddedAssets;
  context.window_icon = shell::RgbaImage{kWindowIconRgba, kWindowIconSize, kWindowIconSize};
  return context;
}

}  // namespace tovrin_zaza_lib
