/*
 * Turns a base directory kind plus a relative path into a full path. resolve checks the relative
 * part first, then asks base_dir for the root and joins the two. One base_dir reads the
 * environment on each call, the other returns paths given at construction. Nothing here creates
 * directories or checks that they exist.
 */
#include "shell/app_handle.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace shell {
namespace {

std::expected<std::filesystem::path, std::string> home_directory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::filesystem::path(home);
  }
  // Falls back to the user database when HOME is unset or not absolute. The path copies pw_dir,
  // which lives in storage that a later lookup may overwrite.
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/') {
    return std::filesystem::path(pw->pw_dir);
  }
  return std::unexpected(std::string("unknown path: the home directory could not be determined"));
}

// An XDG base variable counts only when it holds an absolute path (the XDG rule).
std::expected<std::filesystem::path, std::string> xdg_dir(const char* variable, const char* fallback) {
  if (const char* v = std::getenv(variable); v != nullptr && v[0] == '/') {
    return std::filesystem::path(v);
  }
  // With the variable unset and a home of /home/u, the fallback ".local/share" gives
  // /home/u/.local/share.
  auto home = home_directory();
  if (!home) return std::unexpected(home.error());
  return *home / fallback;
}

}  // namespace

std::expected<std::filesystem::path, std::string> AppHandle::resolve(const std::filesystem::path& relative,
                                                                    BaseDirectory base) const {
  // Joining with an absolute right-hand side would discard the base directory altogether.
  if (relative.is_absolute()) {
    return std::unexpected("path must be relative to the base directory: " + relative.string());
  }
  for (const auto& part : relative) {
    // Compares whole components, so "a/../b" is refused although it would stay inside, while "..a"
    // passes.
    if (part == "..") return std::unexpected("path must not leave the base directory: " + relative.string());
  }
  auto dir = base_dir(base);
  if (!dir) return std::unexpected(dir.error());
  // Joining an empty path would add a trailing separator, so the directory is returned as it is.
  return relative.empty() ? *dir : *dir / relative;
}

std::expected<std::filesystem::path, std::string> XdgAppHandle::base_dir(BaseDirectory base) const {
  switch (base) {
    case BaseDirectory::AppConfig: {
      auto d = xdg_dir("XDG_CONFIG_HOME", ".config");
      if (!d) return d;
      return *d / kBundleIdentifier;
    }
    case BaseDirectory::AppData: {
      auto d = xdg_dir("XDG_DATA_HOME", ".local/share");
      if (!d) return d;
      return *d / kBundleIdentifier;
    }
    case BaseDirectory::Home:
      // Home is returned without the bundle identifier that the other two kinds append.
      return home_directory();
  }
  return std::unexpected(std::string("unknown base directory"));
}

FixedAppHandle::FixedAppHandle(std::filesystem::path config_dir, std::filesystem::path data_dir,
                               std::filesystem::path home_dir)
    : config_dir_(std::move(config_dir)), data_dir_(std::move(data_dir)), home_dir_(std::move(home_dir)) {}

// Directories come back exactly as given, with no identifier appended; only an empty home is
// reported as an error.
std::expected<std::filesystem::path, std::string> FixedAppHandle::base_dir(BaseDirectory base) const {
  switch (base) {
    case BaseDirectory::AppConfig: return config_dir_;
    case BaseDirectory::AppData: return data_dir_;
    case BaseDirectory::Home:
      if (home_dir_.empty()) return std::unexpected(std::string("unknown path: no home directory"));
      return home_dir_;
  }
  return std::unexpected(std::string("unknown base directory"));
}

}  // namespace shell
