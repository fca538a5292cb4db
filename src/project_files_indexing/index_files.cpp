#include "project_files_indexing/index_files.h"

namespace tovrin_zaza_lib::project_files_indexing {

std::expected<void, std::string> index_files(const shell::AppHandle& app, std::string id,
                                             std::string path_str) {
  return std::unexpected(std::string("index_files is not available yet"));
}

}  // namespace tovrin_zaza_lib::project_files_indexing
