/*
 * Calls the credential callback directly, in the way libgit2 does during a connection, and checks
 * what it hands out on each request. The attempts_ record carries the state from one call to the
 * next: a source that has been used is not offered again, and when none is left the callback
 * refuses. Each test starts with a fresh record, and HOME and SSH_AUTH_SOCK point into a temporary
 * directory to keep the user's own keys and agent out.
 */
#include "docs_repos/credentials.h"

#include "base/logger.h"
#include "docs_repos/git_error.h"
#include "git_test_support.h"

#include <git2/sys/credential.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using namespace tovrin_zaza_lib;
using namespace tovrin_zaza_lib::docs_repos;
using tz_git_test::TempDir;

constexpr unsigned kPlain = GIT_CREDENTIAL_USERPASS_PLAINTEXT;
constexpr unsigned kKey = GIT_CREDENTIAL_SSH_KEY;
constexpr unsigned kDefault = GIT_CREDENTIAL_DEFAULT;
constexpr unsigned kUsername = GIT_CREDENTIAL_USERNAME;

// One answer of the callback: its return code and, when it answered, the kind handed out.
struct Answer {
  int rc;
  int kind;  // -1 for no credential
  bool operator==(const Answer&) const = default;
};

class Credentials : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_git_library();
    setenv("HOME", home_.path().c_str(), 1);
    // Nothing listens on this path. The agent credential is only created here, and the agent would
    // be contacted later, during authentication.
    setenv("SSH_AUTH_SOCK", (home_.path() / "agent.sock").c_str(), 1);
  }
  // The text need not be a real key, because creating the credential does not parse the file.
  void with_key() { tz_git_test::write_file(home_.path() / ".ssh" / "id_rsa", "not really a key\n"); }

  Answer ask(const char* user, unsigned allowed) {
    git_credential* cred = nullptr;
    const int rc = git_credentials_callback(&cred, "ssh://example.invalid/r.git", user, allowed, &attempts_);
    // The kind is read before the credential is freed; a null pointer, meaning no answer, becomes
    // -1.
    Answer a{rc, cred ? static_cast<int>(cred->credtype) : -1};
    if (cred) git_credential_free(cred);
    return a;
  }

  TempDir home_;
  CredentialAttempts attempts_;
};

const Answer kRefused{-1, -1};

TEST_F(Credentials, AgentThenDefaultKeyThenTheMessage) {
  with_key();
  // Agent and key file give the same credential kind, so only the flags in attempts_ show which
  // one answered.
  EXPECT_EQ(ask("git", kKey), (Answer{0, GIT_CREDENTIAL_SSH_KEY}));
  EXPECT_TRUE(attempts_.agent_used);
  EXPECT_EQ(ask("git", kKey), (Answer{0, GIT_CREDENTIAL_SSH_KEY}));
  EXPECT_TRUE(attempts_.default_key_used);
  EXPECT_EQ(ask("git", kKey), kRefused);
  EXPECT_EQ(git_error_text(-1), kNoCredentialMessage);
  EXPECT_EQ(ask("git", kKey), kRefused);
}

TEST_F(Credentials, WithoutAKeyFileTheSecondRequestFails) {
  log::ScopedCapture capture;
  EXPECT_EQ(ask("git", kKey), (Answer{0, GIT_CREDENTIAL_SSH_KEY}));
  // The agent was used up by the first request and there is no id_rsa, so nothing is left to
  // offer.
  EXPECT_EQ(ask("git", kKey), kRefused);
  bool not_found = false;
  for (const auto& r : capture.records()) {
    if (r.find("Default SSH private key not found at \"" + (home_.path() / ".ssh" / "id_rsa").string() + "\"") !=
        std::string::npos) {
      not_found = true;
    }
  }
  EXPECT_TRUE(not_found);
}

TEST_F(Credentials, UsernameAloneIsNeverAnswered) {
  with_key();
  EXPECT_EQ(ask(nullptr, kUsername), kRefused);
  EXPECT_EQ(git_error_text(-1), kNoCredentialMessage);
}

TEST_F(Credentials, PlaintextOnlyPassesThroughOnce) {
  // Passing through hands out no credential but still uses up the default attempt, which is why
  // the second request is refused.
  EXPECT_EQ(ask(nullptr, kPlain), (Answer{GIT_PASSTHROUGH, -1}));
  EXPECT_TRUE(attempts_.default_credential_used);
  EXPECT_EQ(ask(nullptr, kPlain), kRefused);
}

TEST_F(Credentials, DefaultCredentialOnce) {
  // With both kinds allowed, the default credential is chosen over passing through.
  EXPECT_EQ(ask(nullptr, kDefault | kPlain), (Answer{0, GIT_CREDENTIAL_DEFAULT}));
  EXPECT_EQ(ask(nullptr, kDefault), kRefused);
}

TEST_F(Credentials, NoUserUsesTheKeyWithTheLoginName) {
  with_key();
  EXPECT_EQ(ask(nullptr, kKey), (Answer{0, GIT_CREDENTIAL_SSH_KEY}));
  // The agent is skipped without a user name, even though SSH_AUTH_SOCK is set.
  EXPECT_FALSE(attempts_.agent_used);
  EXPECT_EQ(ask(nullptr, kKey), kRefused);
}

TEST_F(Credentials, NeverMoreThanThreeAnswers) {
  with_key();
  int answered = 0;
  for (int i = 0; i < 10; ++i) {
    // Agent, key file and default credential answer once each, so the other seven of the ten
    // requests get no credential.
    if (ask("git", kKey | kDefault | kPlain).rc == 0) ++answered;
  }
  EXPECT_EQ(answered, 3);
}

TEST_F(Credentials, NoAgentSocketGoesStraightToTheKey) {
  with_key();
  unsetenv("SSH_AUTH_SOCK");
  EXPECT_EQ(ask("git", kKey), (Answer{0, GIT_CREDENTIAL_SSH_KEY}));
  EXPECT_FALSE(attempts_.agent_used);
  EXPECT_TRUE(attempts_.default_key_used);
  EXPECT_EQ(ask("git", kKey), kRefused);
}

TEST(CredentialKinds, Names) {
  EXPECT_EQ(credential_kinds_text(0), "none");
  EXPECT_EQ(credential_kinds_text(kPlain | kKey | kDefault), "USER_PASS_PLAINTEXT | SSH_KEY | DEFAULT");
  EXPECT_EQ(credential_kinds_text(kUsername), "USERNAME");
}

TEST(GitCallbacks, OnlyTheCredentialsCallback) {
  auto cbs = create_git_callbacks();
  EXPECT_NE(cbs->callbacks.credentials, nullptr);
  EXPECT_EQ(cbs->callbacks.certificate_check, nullptr);
  // The payload points into the same object, so that object must stay alive and in place while
  // libgit2 uses the callbacks.
  EXPECT_EQ(cbs->callbacks.payload, &cbs->attempts);
  EXPECT_FALSE(cbs->attempts.agent_used || cbs->attempts.default_key_used || cbs->attempts.default_credential_used);
}

}  // namespace
