// Where Git keeps the ignore rules that do not live in .gitignore files: the repository
// that contains a directory, its exclude file (info/exclude in the Git directory), and the
// user's global excludes file (core.excludesFile, by default $XDG_CONFIG_HOME/git/ignore).
//
// Only what the directory walker needs is read: no Git library, no index, no objects.
// Configuration lookup reads core.excludesFile from the repository's config, then the
// user's ($XDG_CONFIG_HOME/git/config, ~/.gitconfig), then the system's (/etc/gitconfig,
// unless GIT_CONFIG_NOSYSTEM is set); the first file that sets it wins. include directives
// are not followed.
//
// Thread safety: the functions are reentrant; they read files and the environment only.
#pragma once

#include <filesystem>
#include <optional>

namespace tovrin_zaza_lib::project_files_indexing {

struct GitRepository {
  std::filesystem::path work_tree;   // the directory that holds ".git"
  std::filesystem::path git_dir;     // ".git" itself, or where a "gitdir:" file points
  std::filesystem::path common_dir;  // where info/ and config live (differs for worktrees)
};

// The repository whose work tree contains `dir` (an absolute, existing directory),
// searching `dir` and its parents. nullopt when there is none.
std::optional<GitRepository> find_git_repository(const std::filesystem::path& dir);

// The repository whose work tree is exactly `dir`, when `dir` holds a ".git" directory or
// a ".git" file naming one. nullopt otherwise.
std::optional<GitRepository> git_repository_at(const std::filesystem::path& dir);

// The global excludes file the user's Git would use for `repo`, whether or not it exists.
// nullopt when none can be named (no setting, no HOME and no XDG_CONFIG_HOME).
std::optional<std::filesystem::path> git_global_excludes_file(const GitRepository& repo);

}  // namespace tovrin_zaza_lib::project_files_indexing
