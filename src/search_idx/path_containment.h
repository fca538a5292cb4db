// Whether a resolved path lies inside a resolved root: the check that keeps the index build
// and the content reply inside a repository's checkout.
//
// Thread safety: pure functions of the file system.
#pragma once

#include <filesystem>
#include <optional>

namespace tovrin_zaza_lib::search_idx {

// True when `path` is `root` or lies below it, compared component by component. Both must
// already be resolved (canonical); nothing on disk is read.
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& root);

// `path` with every link resolved (it must exist), or nullopt when it cannot be resolved.
std::optional<std::filesystem::path> resolved(const std::filesystem::path& path);

// True when `dir`, with every link resolved, is a directory that is `root` (resolved the same
// way) or lies below it: a start directory reached through a link out of `root` is not.
bool is_directory_within(const std::filesystem::path& dir, const std::filesystem::path& root);

}  // namespace tovrin_zaza_lib::search_idx
