// The `validate_git_repo_url` command: can libgit2 open a fetch connection to a remote,
// with the same automatic credentials as a clone? Nothing is cloned or written.
//
// Thread safety: any thread, concurrently; each call has its own libgit2 objects.
#pragma once

#include <expected>
#include <string>

namespace tovrin_zaza_lib::docs_repos {

// Connects to `url` in the fetch direction and disconnects again. Blocking. Failure:
// "Invalid Git URL format or initial setup failed: …" or
// "Failed to validate repository '{url}'. Reason: …" (the URL's password redacted).
std::expected<void, std::string> check_remote(const std::string& url);

// The command: check_remote on the runtime's blocking pool, waited for. Failure: one of
// check_remote's texts, or "Internal error during validation task: …".
std::expected<void, std::string> validate_git_repo_url(std::string url);

}  // namespace tovrin_zaza_lib::docs_repos
