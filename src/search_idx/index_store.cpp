/*
 * Composes the on-disk paths of a repository, defines the three text fields of its index and opens
 * that index. Both openers share one last step, which opens the directory and then opens or
 * creates an index with the docs_schema fields. Only open_or_create_index makes the directory
 * beforehand and tries out a reader afterwards. Failures come back as values: an IndexingError
 * telling which step failed or, from get_repo_root_path, plain text.
 */
#include "search_idx/index_store.h"

#include "base/logger.h"

#include "directory/mmap_directory.h"
#include "reader/index_reader.h"
#include "schema/field_type.h"

#include <system_error>

namespace tovrin_zaza_lib::search_idx {
namespace {

namespace fs = std::filesystem;

// All three schema fields are made here, so they differ only in record option and tokenizer. The
// stored copy is what lets a search report a hit's title and path without opening the file.
sevrik::TextOptions text_field(sevrik::IndexRecordOption record, std::string tokenizer) {
  sevrik::TextOptions options;
  options.indexing = sevrik::TextFieldIndexing{record, /*fieldnorms=*/true, std::move(tokenizer)};
  options.stored = true;
  return options;
}

// Steps shared by both openers once the directory exists.
std::expected<sevrik::Index, IndexingError> open_in_directory(const fs::path& index_dir) {
  // A directory that cannot be opened gets its own error kind; search_repository relies on it to
  // recognize an index deleted after its existence check.
  auto directory = sevrik::MmapDirectory::open(index_dir);
  if (!directory) return std::unexpected(IndexingError::directory_open(directory.error().to_string()));
  auto index = sevrik::Index::open_or_create(*directory, docs_schema());
  if (!index) return std::unexpected(IndexingError::sevrik(index.error().to_string()));
  return std::move(*index);
}

}  // namespace

bool is_plain_path_component(std::string_view repo_id) {
  // Joined to a base directory, an empty id or "." would name the base itself, and ".." its
  // parent.
  if (repo_id.empty() || repo_id == "." || repo_id == "..") return false;
  // Refusing both separators also rules out a leading one, with which operator/ would discard the
  // base path: "a/b" and "/x" fail, "a.b" passes.
  return repo_id.find_first_of("/\\") == std::string_view::npos;
}

std::expected<void, IndexingError> check_repo_id(std::string_view repo_id) {
  if (!is_plain_path_component(repo_id)) return std::unexpected(IndexingError::invalid_path(std::string(repo_id)));
  return {};
}

std::expected<fs::path, IndexingError> get_index_dir_path(const shell::AppHandle& app, std::string_view repo_id) {
  auto data = app.base_dir(shell::BaseDirectory::AppData);
  if (!data) return std::unexpected(IndexingError::shell_api(data.error()));
  return *data / kIndexBaseDirName / repo_id;
}

std::expected<fs::path, std::string> get_repo_root_path(const shell::AppHandle& app, std::string_view repo_id) {
  auto data = app.base_dir(shell::BaseDirectory::AppData);
  if (!data) return std::unexpected(data.error());
  return *data / kRepoBaseDirName / repo_id;
}

sevrik::Schema docs_schema() {
  using sevrik::IndexRecordOption;
  // Fields take their numbers from the order of these calls, so reordering them would give a
  // schema that no longer matches the indexes already on disk.
  sevrik::SchemaBuilder builder;
  // The names are valid and distinct, so adding cannot fail.
  (void)builder.add_text_field(std::string(kTitleField), text_field(IndexRecordOption::Position, "default"));
  (void)builder.add_text_field(std::string(kPathField), text_field(IndexRecordOption::Basic, "raw"));
  (void)builder.add_text_field(std::string(kContentField), text_field(IndexRecordOption::Position, "default"));
  return std::move(builder).build();
}

std::expected<sevrik::Index, IndexingError> open_or_create_index(const fs::path& index_dir) {
  log::debug(kSearchIdxTarget, "Opening/creating index at: " + index_dir.string());
  std::error_code ec;
  // The return value is false for a directory that already exists, so success is judged by the
  // error code alone.
  fs::create_directories(index_dir, ec);
  if (ec) return std::unexpected(IndexingError::io(ec.message()));
  auto index = open_in_directory(index_dir);
  if (!index) return index;
  // A reader that follows commits must be possible on this index; failing to build one is
  // worth a warning, not a failure. The reader is dropped at once.
  auto reader = sevrik::IndexReaderBuilder(*index).reload_policy(sevrik::ReloadPolicy::OnCommit).try_into();
  if (reader) {
    log::debug(kSearchIdxTarget, "Index reader pool configured for path: " + index_dir.string());
  } else {
    log::warn(kSearchIdxTarget, "Failed to configure reader pool for " + index_dir.string() + ": " +
                                    reader.error().to_string() + ". Searches might not see updates immediately.");
  }
  return index;
}

std::expected<sevrik::Index, IndexingError> open_existing_index(const fs::path& index_dir) {
  log::debug(kSearchIdxTarget, "Opening/creating index at: " + index_dir.string());
  return open_in_directory(index_dir);
}

}  // namespace tovrin_zaza_lib::search_idx
