/*
 * Walks a directory tree depth first, passing entries to one callback and failures to another. An
 * explicit stack holds one open directory iterator per level, so a deep tree costs heap memory,
 * not call stack. For each entry the iterator is moved on first; only then is the entry reported
 * and, if it is a directory, pushed as the next level.
 */
#include "search_idx/plain_walker.h"

#include <system_error>
#include <vector>

namespace tovrin_zaza_lib::search_idx {
namespace {

namespace fs = std::filesystem;

// The entry's own name as the filter sees it: the last component that is not "." (a
// trailing separator or "." names the directory before it).
std::string own_name(const fs::path& path) {
  // Both "docs/" and "docs/." give "docs", where path::filename would give nothing or ".". A lone
  // "." gives an empty name and so does not count as a dot entry.
  std::string name;
  for (const auto& part : path) {
    const std::string text = part.string();
    if (text.empty() || text == ".") continue;
    name = text;
  }
  return name;
}

bool is_dot_entry(const fs::path& path) {
  const std::string name = own_name(path);
  return name != ".." && name.starts_with('.');
}

WalkError error_at(const fs::path& path, const std::error_code& ec) {
  return {"IO error for operation on " + path.string() + ": " + ec.message(), path};
}

}  // namespace

void walk_plain(const fs::path& start, const std::function<void(const WalkEntry&)>& on_entry,
                const std::function<void(const WalkError&)>& on_error) {
  if (is_dot_entry(start)) return;
  std::error_code ec;
  const fs::file_status status = fs::status(start, ec);
  if (ec) {
    on_error(error_at(start, ec));
    return;
  }
  on_entry({start, status.type()});
  if (status.type() != fs::file_type::directory) return;

  struct Level {
    fs::path dir;
    fs::directory_iterator it;
  };
  std::vector<Level> stack;
  auto enter = [&](const fs::path& dir) {
    std::error_code open_ec;
    fs::directory_iterator it(dir, open_ec);
    if (open_ec) {
      on_error(error_at(dir, open_ec));
      return;
    }
    stack.push_back({dir, std::move(it)});
  };
  enter(start);
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.it == fs::directory_iterator()) {
      stack.pop_back();
      continue;
    }
    // The entry's own type, from the directory listing where the file system gives it.
    const fs::path path = level.it->path();
    std::error_code type_ec;
    // symlink_status does not follow links, so a link to a directory is not entered below and a
    // cycle of links cannot keep the walk going.
    const fs::file_type type = level.it->symlink_status(type_ec).type();
    std::error_code next_ec;
    // The iterator must move on before enter runs: its push_back may reallocate the stack and
    // leave level dangling. For the same reason path is a copy, and level is not used after this
    // step.
    level.it.increment(next_ec);
    if (next_ec) {
      on_error(error_at(level.dir, next_ec));
      // Only the rest of this directory is given up; the entry already copied into path is still
      // handled below.
      stack.pop_back();
    }
    if (is_dot_entry(path)) continue;
    if (type_ec) {
      on_error(error_at(path, type_ec));
      continue;
    }
    on_entry({path, type});
    if (type == fs::file_type::directory) enter(path);
  }
}

}  // namespace tovrin_zaza_lib::search_idx
