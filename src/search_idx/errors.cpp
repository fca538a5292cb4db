/*
 * Builds the display texts of the search index's errors: a switch over the kind picks a fixed
 * prefix, and the stored cause is appended to it unchanged.
 */
#include "search_idx/errors.h"

namespace tovrin_zaza_lib::search_idx {
namespace {

// Shared by both error classes, so their shell prefix cannot drift apart.
std::string shell_api_prefix() { return std::string(kShellProductName) + " API Error: "; }

}  // namespace

std::string IndexingError::to_string() const {
  std::string prefix;
  // There is no default branch, so a compiler can warn when a new kind lacks a prefix; a value
  // matching no case would yield the cause alone.
  switch (kind_) {
    case Kind::Io: prefix = "IO Error: "; break;
    case Kind::Sevrik: prefix = "Sevrik Error: "; break;
    case Kind::ShellApi: prefix = shell_api_prefix(); break;
    case Kind::InvalidPath: prefix = "Invalid Path: "; break;
    case Kind::TaskJoin: prefix = "Task Join Error: "; break;
    case Kind::IndexingFailed: prefix = "Indexing Failed: "; break;
    case Kind::CommitFailed: prefix = "Commit Failed: "; break;
    case Kind::RollbackFailed: prefix = "Rollback Failed: "; break;
    case Kind::RepoPathNotFound: prefix = "Repository path not found or not a directory: "; break;
    case Kind::StartDirNotFound: prefix = "Specified relative start directory not found: "; break;
    case Kind::DirectoryOpen: prefix = "Directory Open Error: "; break;
  }
  return prefix + cause_;
}

// The query goes in as it is, with quotes inside it not escaped. For query "a:" and parser error
// "bad" the cause is "Query: 'a:', Error: bad", and to_string puts "Query Parse Error: " in front.
SearchError SearchError::query_parse(std::string_view query, std::string_view parser_error) {
  std::string cause = "Query: '";
  cause += query;
  cause += "', Error: ";
  cause += parser_error;
  return {Kind::QueryParse, std::move(cause)};
}

std::string SearchError::to_string() const {
  std::string prefix;
  switch (kind_) {
    case Kind::Sevrik: prefix = "Sevrik Error: "; break;
    case Kind::ShellApi: prefix = shell_api_prefix(); break;
    case Kind::QueryParse: prefix = "Query Parse Error: "; break;
    case Kind::RepoRootNotFound: prefix = "Repository Root Path Not Found: "; break;
  }
  return prefix + cause_;
}

}  // namespace tovrin_zaza_lib::search_idx
