/*
 * Answers a text query against one repository's index, giving path, title and score of each hit
 * or, in the second function, the file's text as well. The content search runs the plain one
 * first, so both share its id check, query parsing and hit order. Title and path come from the
 * index, but the text is read from the checkout at that moment and may be newer than the index. A
 * blank query or a missing index gives an empty list, and a hit that cannot be loaded or read is
 * logged and left out.
 */
#include "search_idx/search.h"

#include "base/logger.h"
#include "search_idx/errors.h"
#include "search_idx/index_store.h"
#include "search_idx/path_containment.h"
#include "search_idx/text_file.h"
#include "search_idx/white_space.h"

#include "collector/top_docs.h"
#include "common/canonical_path.h"
#include "query/query_parser/query_parser.h"
#include "reader/index_reader.h"

#include <filesystem>
#include <system_error>

namespace tovrin_zaza_lib::search_idx {
namespace {

namespace fs = std::filesystem;

// Finds a field by name, so callers need not know its number; label only serves the message, as in
// "Schema error: Title field missing: ...".
std::expected<sevrik::Field, std::string> schema_field(const sevrik::Schema& schema, std::string_view name,
                                                       std::string_view label) {
  auto field = schema.get_field(name);
  if (!field) return std::unexpected("Schema error: " + std::string(label) + " field missing: " + field.error().to_string());
  return *field;
}

// One record of this module; its text is built only when the record would be written.
template <typename Message>
void record(log::Level level, Message&& message) {
  if (log::enabled(level, kSearchIdxTarget)) log::write(level, kSearchIdxTarget, message());
}

// The stored text of `field`, or `fallback` when the document has none or it is not text.
std::string stored_text(const sevrik::SevrikDocument& doc, sevrik::Field field, const char* fallback) {
  const sevrik::OwnedValue* value = doc.get_first(field);
  if (value != nullptr && value->as_str() != nullptr) return *value->as_str();
  return fallback;
}

// The file of a hit: its text, or why it is left out.
std::expected<std::string, std::string> read_hit_file(const fs::path& joined, const fs::path& canonical_root) {
  // Links and ".." parts are resolved first, so the containment test sees the file that would
  // really be opened. A file deleted since the index was built already fails here.
  auto resolved_target = sevrik::canonical_path(joined);
  if (!resolved_target) return std::unexpected(resolved_target.error().message());
  const fs::path& target = *resolved_target;
  if (!lies_within(target, canonical_root)) {
    return std::unexpected("the path resolves to " + target.string() + ", outside the repository root");
  }
  // Reads the resolved path that was just compared, not joined, so both steps name the same file.
  return read_text_file(target);
}

}  // namespace

std::expected<std::vector<SearchResult>, std::string> search_repository(const shell::AppHandle& app,
                                                                        const std::string& repo_id,
                                                                        const std::string& query) {
  // This comes before the id check, so a blank query gives an empty list even with an invalid id.
  if (trim_white_space(query).empty()) return std::vector<SearchResult>{};
  record(log::Level::Info,
         [&] { return "search_repository called for repo_id: " + repo_id + ", query: '" + query + "'"; });
  // Must come before the path is built, because get_index_dir_path joins the id as it is: ".."
  // would name the parent of docs_indices.
  if (auto checked = check_repo_id(repo_id); !checked) return std::unexpected(checked.error().to_string());

  auto index_dir = get_index_dir_path(app, repo_id);
  if (!index_dir) return std::unexpected(index_dir.error().to_string());
  // Shared by the two places that can find the directory gone: the test just below and a failed
  // open.
  auto missing = [&] {
    record(log::Level::Warn, [&] {
      return "Search attempted on non-existent index for repo_id: " + repo_id + ". Path: " + index_dir->string();
    });
    return std::vector<SearchResult>{};
  };
  std::error_code ec;
  // A status error counts as missing too, so it leads to a warning and an empty list, not to an
  // error.
  if (const fs::file_status status = fs::status(*index_dir, ec); ec || !fs::exists(status)) return missing();

  auto index = open_existing_index(*index_dir);
  if (!index) {
    // Deleted since the check above: as if it had never been there.
    if (index.error().kind() == IndexingError::Kind::DirectoryOpen && !fs::exists(*index_dir, ec)) return missing();
    const std::string text = index.error().to_string();
    record(log::Level::Error, [&] { return "Failed to open index for search, repo " + repo_id + ": " + text; });
    return std::unexpected(text);
  }

  // All three fields are looked up before the query is parsed: title and content are searched,
  // path and title are reported.
  const sevrik::Schema& schema = index->schema();
  auto title_field = schema_field(schema, kTitleField, "Title");
  if (!title_field) return std::unexpected(title_field.error());
  auto path_field = schema_field(schema, kPathField, "Path");
  if (!path_field) return std::unexpected(path_field.error());
  auto content_field = schema_field(schema, kContentField, "Content");
  if (!content_field) return std::unexpected(content_field.error());

  auto reader = index->reader();
  if (!reader) return std::unexpected(SearchError::sevrik(reader.error().to_string()).to_string());
  const sevrik::Searcher searcher = reader->searcher();

  // The query text as received: only the blank test above trims it.
  const auto parser = sevrik::QueryParser::for_index(*index, {*title_field, *content_field});
  auto parsed = parser.parse_query(query);
  if (!parsed) return std::unexpected(SearchError::query_parse(query, parsed.error().to_string()).to_string());
  // The limit applies to the hits collected here. A document that then fails to load is not
  // replaced by the next best one, so the list can be shorter than the limit even when more
  // documents match.
  auto hits = searcher.search(**parsed, sevrik::TopDocs::with_limit(kSearchHitLimit));
  if (!hits) return std::unexpected(SearchError::sevrik(hits.error().to_string()).to_string());

  // Only the two fields a hit reports are decoded, not the file's text stored after them.
  const sevrik::Field reported[] = {*path_field, *title_field};
  std::vector<SearchResult> results;
  for (const auto& [score, address] : *hits) {
    auto doc = searcher.doc_first_values(address, reported);
    if (!doc) {
      record(log::Level::Error,
             [&] { return "Failed to retrieve document " + address.debug() + ": " + doc.error().to_string(); });
      continue;
    }
    // Results keep the order of the hits, which search_repository_content depends on when it takes
    // the first ones.
    results.push_back({stored_text(*doc, *path_field, "Unknown Path"), stored_text(*doc, *title_field, "Untitled"),
                       score});
  }
  record(log::Level::Debug, [&] {
    return "Search for query '" + query + "' in repo '" + repo_id + "' found " + std::to_string(results.size()) +
           " results.";
  });
  return results;
}

// Runs search_repository, then attaches to its first hits the text of their files. One unreadable
// file costs only its own result, while a failed search or a missing checkout root fails the whole
// call.
std::expected<std::vector<SearchResultWithContent>, std::string> search_repository_content(
    const shell::AppHandle& app, const std::string& repo_id, const std::string& query) {
  record(log::Level::Info,
         [&] { return "search_repository_content called for repo_id: " + repo_id + ", query: '" + query + "'"; });
  auto hits = search_repository(app, repo_id, query);
  if (!hits) {
    record(log::Level::Error, [&] { return "Initial search failed in search_repository_content: " + hits.error(); });
    return std::unexpected(hits.error());
  }
  // Because of this early return, a missing checkout is not an error when there is nothing to read
  // from it.
  if (hits->empty()) {
    record(log::Level::Debug,
           [&] { return "Initial search yielded no results for query '" + query + "' in repo '" + repo_id + "'."; });
    return std::vector<SearchResultWithContent>{};
  }

  // The id needs no second check: a list with hits can only come from a search_repository call
  // that got past check_repo_id.
  auto root = get_repo_root_path(app, repo_id);
  if (!root) {
    record(log::Level::Error,
           [&] { return "Failed to get repository root path for " + repo_id + ": " + root.error(); });
    return std::unexpected(SearchError::shell_api(root.error()).to_string());
  }
  std::error_code ec;
  // The root must be resolved like the files compared with it. If "/data" is a link to "/mnt/d", a
  // file below it resolves to "/mnt/d/x.md", which does not lie within "/data" as written.
  const auto canonical_root = fs::is_directory(*root, ec) ? resolved(*root) : std::nullopt;
  if (!canonical_root) {
    record(log::Level::Error,
           [&] { return "Repository root directory not found or is not a directory: " + root->string(); });
    return std::unexpected(SearchError::repo_root_not_found(root->string()).to_string());
  }
  record(log::Level::Debug, [&] { return "Repository root for content fetching: " + root->string(); });

  std::vector<SearchResultWithContent> results;
  // The limit counts hits tried, not results kept: with a limit of 5 and two unreadable files
  // among the first five, three results come back and the sixth hit is not tried.
  for (size_t i = 0; i < hits->size() && i < kContentHitLimit; ++i) {
    SearchResult& hit = (*hits)[i];  // the list is not needed after this loop
    const fs::path joined = *root / hit.path;  // an absolute stored path stands for itself
    record(log::Level::Debug, [&] { return "Attempting to read content from: " + joined.string(); });
    auto text = read_hit_file(joined, *canonical_root);
    if (!text) {
      record(log::Level::Warn, [&] {
        return "Failed to read file content for result '" + hit.path + "' at path '" + joined.string() +
               "': " + text.error() + ". Skipping this result.";
      });
      continue;
    }
    // Path and title are moved out of hit, so nothing after this line may use them; the trace
    // record names joined instead.
    results.push_back({std::move(hit.path), std::move(hit.title), hit.score, std::move(*text)});
    record(log::Level::Trace, [&] { return "Successfully read content for: " + joined.string(); });
  }
  record(log::Level::Info, [&] {
    return "Returning " + std::to_string(results.size()) + " results with content for query '" + query + "' in repo '" +
           repo_id + "'.";
  });
  return results;
}

}  // namespace tovrin_zaza_lib::search_idx
