// The file-system plug-in's scope: which paths the page may read through "plugin:fs|…".
//
// A path is allowed when, after it has been made canonical (every symbolic link resolved,
// "." and ".." removed), it lies
//   - below the user's home directory, with no component below home whose name begins with
//     a dot (so ~/.ssh, ~/.gnupg and the keyrings stay closed), or
//   - below a project root below home (a directory the project listing has listed): the
//     dot-names on the way to the root (~/.dotfiles/proj) do not close it, but below the
//     root dot-names stay closed, as the listing leaves them out; or
//   - in a folder picked in the directory dialog during this run: the folder itself and its
//     direct entries (again not dot-names), never anything deeper.
// Picked folders are added by the dialog plug-in, project roots by the back end when it lists
// one; both are kept until the process ends, and nothing removes them.
//
// Thread safety: every function may be called from any thread (the folder lists are guarded
// by a mutex).
#pragma once

#include "shell/app_handle.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace shell::fs_scope {

// Adds `folder` (made canonical; ignored when it does not resolve to a directory) to the
// picked folders for the rest of the run.
void allow_picked_folder(const std::filesystem::path& folder);

// Adds `root` (made canonical; ignored when it does not resolve to a directory) to the project
// roots for the rest of the run.
void allow_project_root(const std::filesystem::path& root);

// Makes `path` canonical and checks it against the scope. A path whose last components do
// not exist is resolved as far as it exists and the rest is taken lexically, so a missing
// file below home is allowed (and then simply not found). Returns the canonical path, or
// fails with "forbidden path: {path}" (`path` as given) when the path is relative, cannot
// be resolved, or lies outside the scope, and with the handle's text when the home
// directory is unknown.
std::expected<std::filesystem::path, std::string> check(std::string_view path, const AppHandle& app);

// The scope test alone, for a path that is already canonical; `home` must be canonical too.
bool allows(const std::filesystem::path& canonical, const std::filesystem::path& home);

// The refusal text of a path outside the scope.
std::string forbidden(std::string_view path);

}  // namespace shell::fs_scope
