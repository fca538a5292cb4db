#include "docs_repos/validate_url.h"

#include "base/logger.h"
#include "docs_repos/credentials.h"
#include "docs_repos/git_error.h"
#include "docs_repos/url_redaction.h"
#include "shell/runtime.h"

#include <git2.h>

#include <exception>
#include <memory>

namespace tovrin_zaza_lib::docs_repos {

std::expected<void, std::string> check_remote(const std::string& url) {
  ensure_git_library();
  const std::string shown = redact_url_passwords(url);
  auto callbacks = create_git_callbacks();

  git_remote* raw = nullptr;
  int rc = git_remote_create_detached(&raw, url.c_str());
  std::unique_ptr<git_remote, void (*)(git_remote*)> remote(raw, git_remote_free);
  if (rc != 0) return std::unexpected("Invalid Git URL format or initial setup failed: " + git_error_text(rc));

  log::debug(kDocsReposTarget, "Attempting to connect to remote: " + shown);
  rc = git_remote_connect(remote.get(), GIT_DIRECTION_FETCH, &callbacks->callbacks, nullptr, nullptr);
  if (rc != 0) {
    const std::string reason = git_error_text(rc);
    log::warn(kDocsReposTarget, "Failed to connect to repository '" + shown + "': " + reason);
    return std::unexpected("Failed to validate repository '" + shown + "'. Reason: " + reason);
  }
  log::info(kDocsReposTarget, "Successfully connected to remote: " + shown);
  git_remote_disconnect(remote.get());
  return {};
}

std::expected<void, std::string> validate_git_repo_url(std::string url) {
  const std::string shown = redact_url_passwords(url);
  log::info(kDocsReposTarget, "Attempting to validate git repo URL: " + shown);
  std::expected<void, std::string> outcome;
  try {
    outcome = shell::runtime::run_blocking([url = std::move(url)] { return check_remote(url); }).get();
  } catch (const std::exception& e) {
    log::error(kDocsReposTarget, "Task execution error during validation for " + shown + ": " + e.what());
    return std::unexpected(std::string("Internal error during validation task: ") + e.what());
  }
  if (!outcome) return outcome;
  log::info(kDocsReposTarget, "Validation successful for URL: " + shown);
  return {};
}

}  // namespace tovrin_zaza_lib::docs_repos
