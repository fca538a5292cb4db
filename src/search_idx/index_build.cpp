/*
 * Rebuilds a search index from the Markdown files below a start directory. The start directory and
 * the schema fields are checked first; then the old documents are removed, the walk adds one
 * document per readable Markdown file, and a single commit ends the run. Trouble with one entry is
 * logged and skipped, while a failed commit leads to a rollback and an error. The helpers decide
 * which entries count as Markdown and which path text is stored for them.
 */
#include "search_idx/index_build.h"

#include "base/logger.h"
#include "search_idx/index_store.h"
#include "search_idx/markdown_text.h"
#include "search_idx/path_containment.h"
#include "search_idx/plain_walker.h"
#include "search_idx/text_file.h"
#include "shell/utf8.h"

#include "indexer/index_writer.h"
#include "schema/document.h"

#include <optional>
#include <string>

namespace tovrin_zaza_lib::search_idx {
namespace {

namespace fs = std::filesystem;

// File names are plain bytes on POSIX systems and need not be UTF-8, so they are converted before
// they become index text.
std::string lossy(const fs::path& path) { return shell::utf8_lossy(path.native()); }

// "Some(\"p\")" or "None", the optional-value form of the skipped entry's path.
std::string optional_path_text(const std::optional<fs::path>& path) {
  return path ? "Some(\"" + lossy(*path) + "\")" : std::string("None");
}

// Only ASCII letters are folded, independent of the locale: "README.MD" gives ".MD", then "md",
// and matches. A file named just ".md" has no extension by the rules of std::filesystem and does
// not match.
bool has_markdown_extension(const fs::path& path) {
  std::string ext = lossy(path.filename().extension());
  if (ext.empty()) return false;
  ext.erase(0, 1);  // the dot
  for (char& c : ext) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return ext == "md" || ext == "mdx";
}

// Whether a walked entry is a Markdown file to index: a regular file, or a link whose
// resolved target is a regular file inside the resolved root.
bool is_markdown_file(const WalkEntry& entry, const fs::path& canonical_root) {
  // The name test comes first because it needs no file-system access. For a link it is the link's
  // own name that counts, not its target's.
  if (!has_markdown_extension(entry.path)) return false;
  if (entry.type == fs::file_type::regular) return true;
  if (entry.type != fs::file_type::symlink) return false;
  const auto target = resolved(entry.path);
  if (!target || !lies_within(*target, canonical_root)) return false;
  // With the error_code form, a target that cannot be examined gives false rather than an
  // exception that would end the walk.
  std::error_code ec;
  return fs::is_regular_file(*target, ec);
}

// The components of `path` that name something ("" and "." left out).
std::vector<fs::path> named_components(const fs::path& path) {
  // "/r/./docs/" becomes "/", "r", "docs": a trailing slash yields an empty last component,
  // dropped here. ".." is kept and not resolved.
  std::vector<fs::path> parts;
  for (const auto& part : path) {
    if (part.empty() || part == ".") continue;
    parts.push_back(part);
  }
  return parts;
}

// `path` without `root` in front, joined with "/", or nullopt when `root` is not in front.
std::optional<std::string> relative_path(const fs::path& path, const fs::path& root) {
  // Whole components are compared, so root "/r/doc" is not taken as a prefix of "/r/docs/a.md".
  // With root "/r/" the two leading parts match and the result is "docs/a.md". A path equal to the
  // root gives an empty string, not nullopt.
  const auto parts = named_components(path);
  const auto root_parts = named_components(root);
  if (root_parts.size() > parts.size()) return std::nullopt;
  for (size_t i = 0; i < root_parts.size(); ++i) {
    if (parts[i] != root_parts[i]) return std::nullopt;
  }
  std::string rest;
  for (size_t i = root_parts.size(); i < parts.size(); ++i) {
    if (!rest.empty()) rest += '/';
    rest += lossy(parts[i]);
  }
  return rest;
}

// `label` serves only the error text; the lookup uses `name`.
std::expected<sevrik::Field, IndexingError> schema_field(const sevrik::Schema& schema, std::string_view name,
                                                         std::string_view label) {
  auto field = schema.get_field(name);
  if (!field) {
    return std::unexpected(IndexingError::indexing_failed("Schema error: " + std::string(label) +
                                                          " field missing: " + field.error().to_string()));
  }
  return *field;
}

}  // namespace

std::expected<std::uint64_t, IndexingError> perform_indexing_internal(sevrik::Index index, const fs::path& repo_root,
                                                                      const fs::path& walk_start) {
  // The walk must stay in the checkout: a start that resolves outside it (through a link)
  // is treated as a start that does not exist.
  const auto canonical_root = resolved(repo_root);
  // A root that cannot be resolved ends here too, with the start directory named in the error.
  if (!canonical_root || !is_directory_within(walk_start, *canonical_root)) {
    return std::unexpected(IndexingError::start_dir_not_found(walk_start.string()));
  }

  // All three fields are looked up before the writer is opened, so a schema mismatch ends the run
  // before any document is removed.
  const sevrik::Schema& schema = index.schema();
  auto title_field = schema_field(schema, kTitleField, "Title");
  if (!title_field) return std::unexpected(title_field.error());
  auto path_field = schema_field(schema, kPathField, "Path");
  if (!path_field) return std::unexpected(path_field.error());
  auto content_field = schema_field(schema, kContentField, "Content");
  if (!content_field) return std::unexpected(content_field.error());

  auto writer = index.writer(kIndexWriterBudgetBytes);
  if (!writer) return std::unexpected(IndexingError::sevrik(writer.error().to_string()));

  log::info(kSearchIdxTarget, "Deleting all existing documents from index...");
  // No commit stands between this removal and the additions below; both belong to the one commit
  // after the walk.
  writer->remove_all_documents();

  // Counts the documents the writer accepted, not the files visited.
  std::uint64_t count = 0;
  auto on_error = [](const WalkError& error) {
    log::warn(kSearchIdxTarget, "Skipping entry during walk due to error: " + error.message +
                                    ". Path: " + optional_path_text(error.path));
  };
  auto on_entry = [&](const WalkEntry& entry) {
    if (!is_markdown_file(entry, *canonical_root)) return;
    std::string path_value;
    // The prefix taken off is the root as the caller gave it, not the resolved one. If the walked
    // path does not begin with it, the document is still indexed, under the entry's whole path.
    if (auto relative = relative_path(entry.path, repo_root)) {
      path_value = std::move(*relative);
    } else {
      log::warn(kSearchIdxTarget, "Could not strip repo root prefix '" + repo_root.string() + "' from path '" +
                                      entry.path.string() + "'. Storing absolute path instead.");
      path_value = lossy(entry.path);
    }
    auto text = read_text_file(entry.path);
    if (!text) {
      log::warn(kSearchIdxTarget, "Failed to read file " + entry.path.string() + ": " + text.error());
      return;
    }
    MarkdownText converted = markdown_to_text(*text, entry.path.filename());
    sevrik::SevrikDocument document;
    document.add_text(*title_field, std::move(converted.title));
    // Copied, not moved, because the error record below still needs the path.
    document.add_text(*path_field, path_value);
    document.add_text(*content_field, std::move(converted.content));
    auto added = writer->add_document(std::move(document));
    if (!added) {
      log::error(kSearchIdxTarget, "Failed to add document " + path_value + ": " + added.error().to_string());
      return;
    }
    ++count;
    // Tested after the increment, so the records come at 100, 200 and so on, never at 0.
    if (count % 100 == 0) log::debug(kSearchIdxTarget, "Indexed " + std::to_string(count) + " files...");
  };
  // Both callbacks borrow locals of this function, and the count is read right after, so the walk
  // must be finished with them when it returns.
  walk_plain(walk_start, on_entry, on_error);

  log::debug(kSearchIdxTarget, "Committing indexing changes...");
  // Runs even when the walk found nothing: the removal is then committed alone and the result is
  // 0.
  auto committed = writer->commit();
  if (committed) {
    log::info(kSearchIdxTarget, "Indexing commit successful (opstamp: " + std::to_string(*committed) + "), " +
                                    std::to_string(count) + " files indexed.");
    return count;
  }
  const std::string commit_error = committed.error().to_string();
  log::error(kSearchIdxTarget, "Failed to commit indexing changes: " + commit_error);
  // If the rollback fails as well, its error is the one returned, and the commit error remains
  // only in the log.
  auto rolled_back = writer->rollback();
  if (!rolled_back) {
    const std::string rollback_error = rolled_back.error().to_string();
    log::error(kSearchIdxTarget, "Failed during rollback after commit error: " + rollback_error);
    return std::unexpected(IndexingError::rollback_failed(rollback_error));
  }
  return std::unexpected(IndexingError::commit_failed(commit_error));
}

}  // namespace tovrin_zaza_lib::search_idx
