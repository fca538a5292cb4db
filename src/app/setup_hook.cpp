// The set-up hook that creates the index base directory (see setup_hook.h).
#include "app/setup_hook.h"

#include "base/logger.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace tovrin_zaza_lib {

std::expected<void, std::string> ensure_base_index_dir(const shell::AppHandle& app) {
  auto resolved = app.resolve(kDocsIndicesDir, shell::BaseDirectory::AppData);
  if (!resolved) return std::unexpected("Failed to resolve base index directory path: " + resolved.error());
  const std::filesystem::path& dir = *resolved;

  // Anything whose metadata can be read (even a regular file) counts as present.
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) return {};

  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!ec && !std::filesystem::is_directory(dir)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) {
    log::error(log::kRootTarget, "Failed to create base index directory " + dir.string() + ": " + ec.message());
  } else {
    log::info(log::kRootTarget, "Created base index directory: " + dir.string());
  }
  return {};
}

}  // namespace tovrin_zaza_lib
