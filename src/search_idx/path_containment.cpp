/*
 * Resolves the links in two paths and then compares them component by component, so ".." parts and
 * links are accounted for before the comparison.
 */
#include "search_idx/path_containment.h"

#include "common/canonical_path.h"

#include <system_error>

namespace tovrin_zaza_lib::search_idx {

namespace fs = std::filesystem;

// Whole components are compared, so "/a/bc" is not within "/a/b" although the text is a prefix. A
// path shorter than the root fails by running out of components.
bool lies_within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (p == path.end() || *p != *r) return false;
    ++p;
  }
  return true;
}

std::optional<fs::path> resolved(const fs::path& path) {
  auto canonical = sevrik::canonical_path(path);
  if (!canonical) return std::nullopt;
  return std::move(*canonical);
}

bool is_directory_within(const fs::path& dir, const fs::path& root) {
  const auto canonical_root = resolved(root);
  const auto canonical_dir = resolved(dir);
  // With an error code, is_directory returns false on failure instead of throwing.
  std::error_code ec;
  return canonical_root && canonical_dir && lies_within(*canonical_dir, *canonical_root) &&
         fs::is_directory(*canonical_dir, ec);
}

}  // namespace tovrin_zaza_lib::search_idx
