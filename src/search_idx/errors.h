// The two error kinds of the search index: IndexingError (opening, building) and
// SearchError (searching). Each value is a kind and the display text of its cause; its own
// display text is the kind's fixed prefix immediately followed by that cause:
//
//   IndexingError::invalid_path("a/b").to_string()  ==  "Invalid Path: a/b"
//
// Neither kind leaves the back end: every command turns one into its display text at once.
//
// Thread safety: plain values.
#pragma once

#include <string>
#include <string_view>

namespace tovrin_zaza_lib::search_idx {

// The log target of every record of this module.
inline constexpr std::string_view kSearchIdxTarget = "tovrin_zaza_lib::search_idx";

// The name the shell-kind prefixes give the application shell ("Shell API Error: ").
inline constexpr std::string_view kShellProductName = "Shell";

class IndexingError {
 public:
  enum class Kind {
    Io,                // "IO Error: "                                        file-system error
    Sevrik,            // "Sevrik Error: "                                    engine error
    ShellApi,          // "Shell API Error: "                                 path-service error
    InvalidPath,       // "Invalid Path: "                                    the refused repository id
    TaskJoin,          // "Task Join Error: "                                 blocking work lost
    IndexingFailed,    // "Indexing Failed: "                                 missing schema field
    CommitFailed,      // "Commit Failed: "                                   commit error
    RollbackFailed,    // "Rollback Failed: "                                 rollback error
    RepoPathNotFound,  // "Repository path not found or not a directory: "   the checkout root
    StartDirNotFound,  // "Specified relative start directory not found: "   the start directory
    DirectoryOpen,     // "Directory Open Error: "                            engine directory error
  };

  IndexingError(Kind kind, std::string cause) : kind_(kind), cause_(std::move(cause)) {}

  static IndexingError io(std::string cause) { return {Kind::Io, std::move(cause)}; }
  static IndexingError sevrik(std::string cause) { return {Kind::Sevrik, std::move(cause)}; }
  static IndexingError shell_api(std::string cause) { return {Kind::ShellApi, std::move(cause)}; }
  static IndexingError invalid_path(std::string id) { return {Kind::InvalidPath, std::move(id)}; }
  static IndexingError task_join(std::string cause) { return {Kind::TaskJoin, std::move(cause)}; }
  static IndexingError indexing_failed(std::string cause) { return {Kind::IndexingFailed, std::move(cause)}; }
  static IndexingError commit_failed(std::string cause) { return {Kind::CommitFailed, std::move(cause)}; }
  static IndexingError rollback_failed(std::string cause) { return {Kind::RollbackFailed, std::move(cause)}; }
  static IndexingError repo_path_not_found(std::string path) { return {Kind::RepoPathNotFound, std::move(path)}; }
  static IndexingError start_dir_not_found(std::string path) { return {Kind::StartDirNotFound, std::move(path)}; }
  static IndexingError directory_open(std::string cause) { return {Kind::DirectoryOpen, std::move(cause)}; }

  Kind kind() const { return kind_; }
  const std::string& cause() const { return cause_; }
  // The prefix of the kind followed by the cause.
  std::string to_string() const;

  bool operator==(const IndexingError&) const = default;

 private:
  Kind kind_;
  std::string cause_;
};

class SearchError {
 public:
  enum class Kind {
    Sevrik,            // "Sevrik Error: "                      engine error (reader, search)
    ShellApi,          // "Shell API Error: "                   path-service error
    QueryParse,        // "Query Parse Error: "                 "Query: '{query}', Error: {parser error}"
    RepoRootNotFound,  // "Repository Root Path Not Found: "    the checkout root
  };

  SearchError(Kind kind, std::string cause) : kind_(kind), cause_(std::move(cause)) {}

  static SearchError sevrik(std::string cause) { return {Kind::Sevrik, std::move(cause)}; }
  static SearchError shell_api(std::string cause) { return {Kind::ShellApi, std::move(cause)}; }
  // The cause is built here: "Query: '{query}', Error: {parser_error}".
  static SearchError query_parse(std::string_view query, std::string_view parser_error);
  static SearchError repo_root_not_found(std::string path) { return {Kind::RepoRootNotFound, std::move(path)}; }

  Kind kind() const { return kind_; }
  const std::string& cause() const { return cause_; }
  std::string to_string() const;

  bool operator==(const SearchError&) const = default;

 private:
  Kind kind_;
  std::string cause_;
};

}  // namespace tovrin_zaza_lib::search_idx
