#include "shell/fs_scope.h"

#include <mutex>
#include <system_error>
#include <vector>

namespace shell::fs_scope {
namespace {

std::mutex folders_mu;
std::vector<std::filesystem::path> picked;         // canonical folders; guarded by folders_mu
std::vector<std::filesystem::path> project_roots;  // canonical directories; guarded by folders_mu

bool dot_name(const std::filesystem::path& part) {
  const std::string& s = part.native();
  return !s.empty() && s[0] == '.';
}

// Whether `path` is `root` or lies below it; sets `rest` to the first component after `root`.
bool starts_with(const std::filesystem::path& path, const std::filesystem::path& root,
                 std::filesystem::path::const_iterator& rest) {
  rest = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++rest) {
    if (r->empty()) continue;  // a trailing separator of root
    if (rest == path.end() || *rest != *r) return false;
  }
  return true;
}

// Whether `canonical` lies strictly below `root`, with no dot-name among the components
// below it. Sets `depth` to the number of those components.
bool below(const std::filesystem::path& canonical, const std::filesystem::path& root, std::size_t& depth) {
  std::filesystem::path::const_iterator c;
  if (!starts_with(canonical, root, c)) return false;
  depth = 0;
  for (; c != canonical.end(); ++c) {
    if (c->empty()) continue;
    if (dot_name(*c)) return false;
    ++depth;
  }
  return depth > 0;
}

// Adds the canonical form of `dir` to `list` when it is a directory not yet in it.
void add_directory(std::vector<std::filesystem::path>& list, const std::filesystem::path& dir) {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(dir, ec);
  if (ec || !std::filesystem::is_directory(canonical, ec)) return;
  std::lock_guard lock(folders_mu);
  for (const auto& p : list)
    if (p == canonical) return;
  list.push_back(std::move(canonical));
}

}  // namespace

std::string forbidden(std::string_view path) { return "forbidden path: " + std::string(path); }

void allow_picked_folder(const std::filesystem::path& folder) { add_directory(picked, folder); }

void allow_project_root(const std::filesystem::path& root) { add_directory(project_roots, root); }

bool allows(const std::filesystem::path& canonical, const std::filesystem::path& home) {
  std::size_t depth = 0;
  if (below(canonical, home, depth)) return true;
  std::lock_guard lock(folders_mu);
  for (const auto& root : project_roots) {
    std::filesystem::path::const_iterator rest;
    if (root == home || !starts_with(root, home, rest)) continue;
    if (canonical == root || below(canonical, root, depth)) return true;
  }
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
