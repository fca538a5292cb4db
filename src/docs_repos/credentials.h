// The credentials of every Git operation of this module (clone, fetch, connection check).
//
// The callback never prompts. Per operation it hands out, in this order and each at most
// once: the SSH agent's keys, the default key pair ~/.ssh/id_rsa (+ .pub, no passphrase),
// and libgit2's default credential; after that it fails with kNoCredentialMessage. The agent
// is skipped when no agent socket is set (SSH_AUTH_SOCK). So one
// operation gets at most three answers, however often the server refuses them.
//
// Transport security is libgit2's own: no certificate callback is ever set, so HTTPS is
// verified against the system's certificate store and SSH host keys against
// ~/.ssh/known_hosts.
//
// Thread safety: one GitCallbacks per operation, used by the thread that runs it.
#pragma once

#include <git2.h>

#include <memory>
#include <string>
#include <string_view>

namespace tovrin_zaza_lib::docs_repos {

inline constexpr std::string_view kDocsReposTarget = "tovrin_zaza_lib::docs_repos";

inline constexpr std::string_view kNoCredentialMessage =
    "Authentication required, but no suitable credential method succeeded automatically (Agent/Default Key/Helper).";

// Which methods one operation has handed out already.
struct CredentialAttempts {
  bool agent_used = false;
  bool default_key_used = false;
  bool default_credential_used = false;
};

// The remote callbacks of one operation and the attempts they point at. Keep it alive (and
// in place: it is neither copied nor moved) for as long as libgit2 may call back.
struct GitCallbacks {
  git_remote_callbacks callbacks;
  CredentialAttempts attempts;

  GitCallbacks();
  GitCallbacks(const GitCallbacks&) = delete;
  GitCallbacks& operator=(const GitCallbacks&) = delete;
};

// A fresh callback set: only the credentials callback, with fresh attempts.
std::unique_ptr<GitCallbacks> create_git_callbacks();

// libgit2's credential acquire callback; `payload` is the operation's CredentialAttempts.
// Returns 0 with *out set, GIT_PASSTHROUGH (-30) for a credential of a kind not allowed,
// or -1 with kNoCredentialMessage as libgit2's error (class none).
int git_credentials_callback(git_credential** out, const char* url, const char* username_from_url,
                             unsigned int allowed_types, void* payload);

// The names of the allowed kinds, joined by " | " ("none" for an empty set).
std::string credential_kinds_text(unsigned int allowed_types);

}  // namespace tovrin_zaza_lib::docs_repos
