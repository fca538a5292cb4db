#include "shell/fs_scope.h"

#include <mutex>
#include <system_error>
#include <vector>

namespace shell::fs_scope {
namespace {

std::mutex picked_mu;
std::vector<std::filesystem::path> picked;  // canonical folders; guarded by picked_mu

bool dot_name(const std::filesystem::path& part) {
  const std::string& s = part.native();
  return !s.empty() && s[0] == '.';
}

// Whether `canonical` lies strictly below `root`, with no dot-name among the components
// below it. Sets `depth` to the number of those components.
bool below(const std::filesystem::path& canonical, const std::filesystem::path& root, std::size_t& depth) {
  auto c = canonical.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++c) {
    if (r->empty()) continue;  // a trailing separator of root
    if (c == canonical.end() || *c != *r) return false;
  }
  depth = 0;
  for (; c != canonical.end(); ++c) {
    if (c->empty()) continue;
    if (dot_name(*c)) return false;
    ++depth;
  }
  return depth > 0;
}

}  // namespace

std::string forbidden(std::string_view path) { return "forbidden path: " + std::string(path); }

void allow_picked_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(folder, ec);
  if (ec || !std::filesystem::is_directory(canonical, ec)) return;
  std::lock_guard lock(picked_mu);
  for (const auto& p : picked)
    if (p == canonical) return;
  picked.push_back(std::move(canonical));
}

bool allows(const std::filesystem::path& canonical, const std::filesystem::path& home) {
  std::size_t depth = 0;
  if (below(canonical, home, depth)) return true;
  std::lock_guard lock(picked_mu);
  for (const auto& folder : picked) {
    if (canonical == folder) return true;
    if (below(canonical, folder, depth) && depth == 1) return true;
  }
  return false;
}

std::expected<std::filesystem::path, std::string> check(std::string_view path, const AppHandle& app) {
  const std::filesystem::path given{std::string(path)};
  if (path.empty() || !given.is_absolute() || path.find('\0') != std::string_view::npos)
    return std::unexpected(forbidden(path));
  auto home = app.base_dir(BaseDirectory::Home);
  if (!home) return std::unexpected(home.error());
  std::error_code ec;
  auto canonical_home = std::filesystem::canonical(*home, ec);
  if (ec) canonical_home = home->lexically_normal();
  // weakly_canonical resolves every link of the part that exists; a missing tail is taken
  // lexically (and cannot be a link, since it does not exist).
  auto canonical = std::filesystem::weakly_canonical(given, ec);
  if (ec) return std::unexpected(forbidden(path));
  if (!allows(canonical, canonical_home)) return std::unexpected(forbidden(path));
  return canonical;
}

}  // namespace shell::fs_scope
