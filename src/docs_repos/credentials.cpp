/*
 * Answers libgit2's requests for credentials during a Git operation, without asking the user.
 * create_git_callbacks builds the callback set, whose payload pointer leads each request back to
 * that operation's CredentialAttempts. libgit2 may ask again after a server refuses an answer, so
 * git_credentials_callback reads the flags earlier calls left and moves on to the next method. A
 * method that yields nothing falls through within the same call, and hand_over makes the last
 * check that the credential's kind was asked for.
 */
#include "docs_repos/credentials.h"

#include "base/logger.h"
#include "docs_repos/git_error.h"
#include "docs_repos/url_redaction.h"

#include <git2/sys/credential.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace tovrin_zaza_lib::docs_repos {
namespace {

namespace fs = std::filesystem;

void debug(const std::string& m) { log::debug(kDocsReposTarget, m); }
void warn(const std::string& m) { log::warn(kDocsReposTarget, m); }

// A HOME that is set and not empty wins over the password database. getpwuid returns storage that
// a later call may overwrite, so the directory is copied into a path at once.
std::optional<fs::path> home_directory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return fs::path(home);
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir != '\0') {
    return fs::path(pw->pw_dir);
  }
  return std::nullopt;
}

std::string os_user_name() {
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_name != nullptr && *pw->pw_name != '\0') {
    return pw->pw_name;
  }
  return "unknown";
}

std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

// Hands `cred` to libgit2 when its kind is allowed; otherwise frees it and passes through.
int hand_over(git_credential* cred, unsigned int allowed_types, git_credential** out) {
  // Reading credtype needs git2/sys/credential.h. Once *out is set libgit2 owns the credential; on
  // this branch it is still ours and would leak if not freed.
  if ((static_cast<unsigned int>(cred->credtype) & allowed_types) == 0) {
    git_credential_free(cred);
    return GIT_PASSTHROUGH;
  }
  *out = cred;
  return 0;
}

// The default key pair for `user`, once per operation. nullopt: go on to the next method.
std::optional<int> try_default_key(CredentialAttempts& attempts, const std::string& user, bool user_from_url,
                                   unsigned int allowed_types, git_credential** out) {
  // The flags span callback invocations: a set flag means the key was handed out earlier and
  // libgit2 is asking again.
  if (attempts.default_key_used) return std::nullopt;
  const auto home = home_directory();
  if (!home) {
    if (user_from_url) warn("Could not determine home directory to find default SSH keys.");
    return std::nullopt;
  }
  const fs::path private_key = *home / ".ssh" / "id_rsa";
  const fs::path public_key = *home / ".ssh" / "id_rsa.pub";
  std::error_code ec;
  // symlink_status examines the link itself, so an id_rsa that is a symbolic link counts as
  // present whatever it points to.
  if (!fs::exists(fs::symlink_status(private_key, ec))) {
    if (user_from_url) debug("Default SSH private key not found at " + quoted(private_key));
    return std::nullopt;
  }
  git_credential* cred = nullptr;
  const int rc = git_credential_ssh_key_new(&cred, user.c_str(), public_key.c_str(), private_key.c_str(), nullptr);
  if (rc != 0) {
    if (user_from_url) {
      warn("Failed to use default SSH key " + quoted(private_key) + ": " + git_error_text(rc));
    } else {
      warn("Failed to use default SSH key " + quoted(private_key) + " with OS user " + user + ": " + git_error_text(rc));
    }
    return std::nullopt;
  }
  // Set as soon as the key is handed out, not when a server accepts it. Otherwise a refused key
  // would be offered again at each new request.
  attempts.default_key_used = true;
  if (user_from_url) {
    debug("Using default SSH key: " + quoted(private_key));
  } else {
    debug("Using default SSH key " + quoted(private_key) + " with OS user " + user);
  }
  return hand_over(cred, allowed_types, out);
}

}  // namespace

GitCallbacks::GitCallbacks() {
  git_remote_init_callbacks(&callbacks, GIT_REMOTE_CALLBACKS_VERSION);
  callbacks.credentials = &git_credentials_callback;
  // The pointer leads into this same object, so a copy or move would leave the callback working on
  // another object's flags.
  callbacks.payload = &attempts;
}

std::unique_ptr<GitCallbacks> create_git_callbacks() {
  // The library has to be running before the constructor makes its first libgit2 call.
  ensure_git_library();
  return std::make_unique<GitCallbacks>();
}

std::string credential_kinds_text(unsigned int allowed_types) {
  static const std::pair<unsigned int, const char*> kNames[] = {
      {GIT_CREDENTIAL_USERPASS_PLAINTEXT, "USER_PASS_PLAINTEXT"},
      {GIT_CREDENTIAL_SSH_KEY, "SSH_KEY"},
      {GIT_CREDENTIAL_SSH_CUSTOM, "SSH_CUSTOM"},
      {GIT_CREDENTIAL_DEFAULT, "DEFAULT"},
      {GIT_CREDENTIAL_SSH_INTERACTIVE, "SSH_INTERACTIVE"},
      {GIT_CREDENTIAL_USERNAME, "USERNAME"},
      {GIT_CREDENTIAL_SSH_MEMORY, "SSH_MEMORY"},
  };
  std::string text;
  // Names come out in table order: USERNAME together with SSH_KEY gives "SSH_KEY | USERNAME". Bits
  // without a table entry add nothing, so a set made only of those reads "none".
  for (const auto& [bit, name] : kNames) {
    if ((allowed_types & bit) == 0) continue;
    if (!text.empty()) text += " | ";
    text += name;
  }
  return text.empty() ? "none" : text;
}

// Example: only SSH_KEY is allowed, the URL names a user, an agent socket is set and id_rsa
// exists. The first call answers with the agent, the second with the key pair, and the third finds
// both flags set, skips the default credential because its kinds are not allowed, and returns
// GIT_ERROR, which ends the asking.
int git_credentials_callback(git_credential** out, const char* url, const char* username_from_url,
                             unsigned int allowed_types, void* payload) {
  auto& attempts = *static_cast<CredentialAttempts*>(payload);
  // Log lines use this redacted form because the URL may carry a password. Null becomes an empty
  // string first, since a string cannot be built from a null pointer.
  const std::string shown_url = redact_url_passwords(url != nullptr ? url : "");
  const bool has_user = username_from_url != nullptr && *username_from_url != '\0';
  const std::string kinds = credential_kinds_text(allowed_types);
  debug("Credentials callback invoked for URL: " + shown_url +
        ", Username: " + (has_user ? std::string(username_from_url) : std::string("(none)")) +
        ", Allowed Types: " + kinds);

  if ((allowed_types & GIT_CREDENTIAL_SSH_KEY) != 0) {
    if (has_user) {
      const std::string user = username_from_url;
      // Without an agent socket libgit2 would end the whole operation at the agent instead
      // of asking again, so the default key would never be tried: skip the agent then.
      const char* agent_socket = std::getenv("SSH_AUTH_SOCK");
      // Skipping the agent leaves agent_used false, so this warning appears again if libgit2 asks
      // a second time.
      if (!attempts.agent_used && (agent_socket == nullptr || *agent_socket == '\0')) {
        warn("Failed to get credentials from SSH agent for user " + user +
             ": no SSH agent (SSH_AUTH_SOCK is not set). Trying default key.");
      } else if (!attempts.agent_used) {
        git_credential* cred = nullptr;
        const int rc = git_credential_ssh_key_from_agent(&cred, user.c_str());
        if (rc == 0) {
          attempts.agent_used = true;
          debug("Using SSH agent credentials for user: " + user);
          return hand_over(cred, allowed_types, out);
        }
        warn("Failed to get credentials from SSH agent for user " + user + ": " + git_error_text(rc) +
             ". Trying default key.");
      }
      // A filled optional is the final answer, even when it holds GIT_PASSTHROUGH; nullopt lets
      // control fall to the default credential below.
      if (auto answer = try_default_key(attempts, user, true, allowed_types, out)) return *answer;
    } else {
      warn("SSH key requested, but no username provided in URL: " + shown_url);
      if (auto answer = try_default_key(attempts, os_user_name(), false, allowed_types, out)) return *answer;
    }
  }

  const bool plaintext = (allowed_types & GIT_CREDENTIAL_USERPASS_PLAINTEXT) != 0;
  const bool fallback = (allowed_types & GIT_CREDENTIAL_DEFAULT) != 0;
  if ((plaintext || fallback) && !attempts.default_credential_used) {
    if (plaintext) {
      debug("USER_PASS_PLAINTEXT allowed; offering libgit2's default credential in its place.");
    } else {
      debug("DEFAULT credentials allowed, letting libgit2 handle it.");
    }
    git_credential* cred = nullptr;
    const int rc = git_credential_default_new(&cred);
    // Set even if creation failed, unlike the two SSH flags, so this method is tried once per
    // operation whatever the result. When only USERPASS_PLAINTEXT is allowed, hand_over finds the
    // kind not allowed and returns GIT_PASSTHROUGH.
    attempts.default_credential_used = true;
    if (rc == 0) return hand_over(cred, allowed_types, out);
  }

  log::error(kDocsReposTarget, "Could not acquire credentials. No suitable method found for allowed types: " + kinds);
  // The temporary string supplies the terminating zero that a string_view does not promise. With
  // class 0 and code -1, format_git_error adds no suffix, so the message reads as it stands.
  git_error_set_str(GIT_ERROR_NONE, std::string(kNoCredentialMessage).c_str());
  return GIT_ERROR;
}

}  // namespace tovrin_zaza_lib::docs_repos
