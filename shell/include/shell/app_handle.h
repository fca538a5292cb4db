// The running application as commands and plug-ins see it: resolution of the per-user
// directories (application configuration and application data) that everything the
// application writes lives under.
//
// Thread safety: every method is const and safe to call from any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace shell {

enum class BaseDirectory {
  AppConfig,  // $XDG_CONFIG_HOME/com.tovrin.zaza: the database file
  AppData,    // $XDG_DATA_HOME/com.tovrin.zaza: docs_indices, docs_repos, web data
  Home,       // the user's home directory
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // The absolute directory of `base`. Fails with a text when the platform cannot give it
  // (no home directory and no XDG variable).
  virtual std::expected<std::filesystem::path, std::string> base_dir(BaseDirectory base) const = 0;

  // `relative` resolved against `base`. Fails as base_dir does, or when `relative` is
  // absolute or climbs out of the base directory with "..".
  std::expected<std::filesystem::path, std::string> resolve(const std::filesystem::path& relative,
                                                           BaseDirectory base) const;
};

// The handle of a real run: XDG_CONFIG_HOME / XDG_DATA_HOME (with their defaults under HOME)
// joined with the bundle identifier "com.tovrin.zaza". Read from the environment on every call.
class XdgAppHandle final : public AppHandle {
 public:
  std::expected<std::filesystem::path, std::string> base_dir(BaseDirectory base) const override;
};

// A handle over fixed directories, for tests and tools.
class FixedAppHandle final : public AppHandle {
 public:
  FixedAppHandle(std::filesystem::path config_dir, std::filesystem::path data_dir,
                 std::filesystem::path home_dir = {});
  std::expected<std::filesystem::path, std::string> base_dir(BaseDirectory base) const override;

 private:
  std::filesystem::path config_dir_, data_dir_, home_dir_;
};

// The bundle identifier that names the per-user directories.
inline constexpr const char* kBundleIdentifier = "com.tovrin.zaza";

}  // namespace shell
