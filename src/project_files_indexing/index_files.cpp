#include "project_files_indexing/index_files.h"

#include <sys/stat.h>

#include <exception>
#include <system_error>
#include <thread>

#include "base/database.h"
#include "base/utf8_text.h"
#include "project_files_indexing/file_info.h"
#include "project_files_indexing/listing_rows.h"

namespace tovrin_zaza_lib::project_files_indexing {

using Result = std::expected<void, std::string>;

Result index_files(const shell::AppHandle& app, std::string id, std::string path_str) {
  return index_files(app, std::move(id), std::move(path_str), IndexFilesOptions{});
}

Result index_files(const shell::AppHandle& app, std::string id, std::string path_str,
                   const IndexFilesOptions& options) {
  struct stat st;
  // A NUL would end the path early for the system: such a text names no directory.
  if (path_str.find('\0') != std::string::npos || stat(path_str.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::unexpected("Provided path is not a valid directory: " + path_str);
  }

  auto db_path = db::database_path(app);
  if (!db_path) return std::unexpected("Failed to resolve database path: " + db_path.error());
  if (!is_valid_utf8(db_path->native())) {
    return std::unexpected(std::string("Database path contains invalid UTF-8"));
  }
  auto conn = db::open_database(*db_path);
  if (!conn) return std::unexpected("Failed to connect to database: " + conn.error());
  if (options.busy_timeout_ms) {
    const std::string pragma = "PRAGMA busy_timeout = " + std::to_string(*options.busy_timeout_ms);
    if (auto set = conn->exec(pragma); !set) {
      return std::unexpected("Failed to connect to database: " + set.error());
    }
  }

  // The walk, on a thread of its own, comes before the transaction: a large tree takes
  // seconds to walk, and the front end's writes would wait for SQLite's write lock all that
  // time. The rows are still replaced in one transaction, so readers see the old list or the
  // new one and nothing in between.
  std::optional<FileRows> files;
  try {
    std::thread walker([&] {
      try {
        const WalkOptions walk_options = listing_walk_options(options.walk_threads);
        files = options.walk ? options.walk(walk_options, path_str, id) : walk_project_dir(walk_options, path_str, id);
      } catch (...) {
        files.reset();
      }
    });
    walker.join();
  } catch (const std::system_error&) {
    files.reset();  // the thread could not be started
  }
  if (!files) return std::unexpected(std::string("Indexing thread panicked"));

  return replace_listing_rows(*conn, id, *files);
}

}  // namespace tovrin_zaza_lib::project_files_indexing
