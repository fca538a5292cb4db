// Clones over SSH from an sshd of the test's own on 127.0.0.1, with its own host key,
// authorized_keys and a known_hosts in a temporary HOME; once with RSA/SHA-1 signatures
// accepted again, once refusing them as OpenSSH does by default.
#include "docs_repos/checkout.h"
#include "docs_repos/credentials.h"
#include "git_test_support.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace tovrin_zaza_lib;
using tz_git_test::quote;
using tz_git_test::read_file;
using tz_git_test::sh;
using tz_git_test::wait_for;
using tz_git_test::write_file;
namespace fs = std::filesystem;

bool accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

class SshRemote : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path d = dir_.path();
    fs::create_directories(home() / ".ssh");
    fs::create_directories("/run/sshd");  // sshd's privilege separation directory
    sh("ssh-keygen -q -t ed25519 -N '' -f " + quote(d / "host_key"));
    sh("ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -f " + quote(d / "user_key"));
    sh("ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -f " + quote(d / "other_key"));
    sh("ssh-keygen -q -t ed25519 -N '' -f " + quote(d / "other_host_key"));
    sh("ssh-keygen -q -t ed25519 -N '' -f " + quote(d / "ed25519_key"));
    write_file(d / "authorized_keys", read_file(d / "user_key.pub") + read_file(d / "ed25519_key.pub"));
    port_ = tz_git_test::unused_loopback_port();
    write_file(d / "sshd_config", "Port " + std::to_string(port_) +
                                      "\nListenAddress 127.0.0.1\nHostKey " + (d / "host_key").string() +
                                      "\nAuthorizedKeysFile " + (d / "authorized_keys").string() +
                                      "\nStrictModes no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                                      "PermitRootLogin yes\nUsePAM no\nPidFile none\n" +
                                      // the SSH library signs with RSA/SHA-1 only, which
                                      // current servers refuse unless it is enabled again
                                      (accepts_sha1_signatures() ? "PubkeyAcceptedAlgorithms +ssh-rsa\n" : ""));
    sshd_ = tz_git_test::start_process({"/usr/sbin/sshd", "-D", "-e", "-f", (d / "sshd_config").string()});
    ASSERT_TRUE(wait_for([&] { return accepts(port_); })) << "sshd did not start";
    write_file(home() / ".ssh" / "known_hosts",
               "[127.0.0.1]:" + std::to_string(port_) + " " + read_file(d / "host_key.pub"));

    tz_git_test::make_remote_with_readme(d, "# Over SSH\n");

    setenv("HOME", home().c_str(), 1);
    unsetenv("SSH_AUTH_SOCK");
    const passwd* pw = getpwuid(getuid());
    url_ = "ssh://" + std::string(pw->pw_name) + "@127.0.0.1:" + std::to_string(port_) + (d / "remote.git").string();
  }
  // Whether the server accepts RSA signatures made with SHA-1 (OpenSSH refuses them by default).
  virtual bool accepts_sha1_signatures() const { return true; }
  // Starts an agent holding the key `name` and points SSH_AUTH_SOCK at it.
  void use_agent_with(const std::string& name) {
    const fs::path sock = dir_.path() / "agent.sock";
    agent_ = tz_git_test::start_process({"/usr/bin/ssh-agent", "-D", "-a", sock.string()});
    ASSERT_TRUE(wait_for([&] { return fs::exists(sock); }));
    sh("SSH_AUTH_SOCK=" + quote(sock) + " ssh-add -q " + quote(dir_.path() / name));
    setenv("SSH_AUTH_SOCK", sock.c_str(), 1);
  }
  void TearDown() override {
    tz_git_test::stop_process(agent_);
    tz_git_test::stop_process(sshd_);
  }
  fs::path home() const { return dir_.path() / "home"; }
  fs::path checkout() const { return dir_.path() / "docs_repos" / "r1"; }
  void use_key(const std::string& name) {
    fs::copy_file(dir_.path() / name, home() / ".ssh" / "id_rsa", fs::copy_options::overwrite_existing);
    fs::copy_file(dir_.path() / (name + ".pub"), home() / ".ssh" / "id_rsa.pub", fs::copy_options::overwrite_existing);
  }
  std::expected<void, std::string> clone() {
    return docs_repos::clone_or_update_checkout({"r1", url_, checkout(), false});
  }

  tz_git_test::TempDir dir_;
  int port_ = 0;
  pid_t sshd_ = -1;
  pid_t agent_ = -1;
  std::string url_;
};

TEST_F(SshRemote, CloneWithTheDefaultKey) {
  use_key("user_key");
  const auto r = clone();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(checkout() / "README.md"), "# Over SSH\n");
}

TEST_F(SshRemote, CloneWithTheAgentAndNoKeyFile) {
  use_agent_with("user_key");
  const auto r = clone();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(checkout() / "README.md"), "# Over SSH\n");
}

TEST_F(SshRemote, AnUnauthorisedKeyFailsWithTheMessage) {
  use_key("other_key");
  const auto r = clone();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to clone repo r1: " + std::string(docs_repos::kNoCredentialMessage));
  EXPECT_FALSE(fs::exists(checkout()));
}

TEST_F(SshRemote, AWrongHostKeyFails) {
  use_key("user_key");
  write_file(home() / ".ssh" / "known_hosts",
             "[127.0.0.1]:" + std::to_string(port_) + " " + read_file(dir_.path() / "other_host_key.pub"));
  const auto r = clone();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to clone repo r1: ")) << r.error();
  EXPECT_NE(r.error().find("; class=Ssh (23)"), std::string::npos) << r.error();
  EXPECT_EQ(r.error().find(docs_repos::kNoCredentialMessage), std::string::npos) << r.error();
  EXPECT_FALSE(fs::exists(checkout()));
}

// A server as OpenSSH ships it, refusing RSA signatures made with SHA-1: the RSA default key
// cannot sign in, an Ed25519 key through the agent can.
class SshRemoteRefusingSha1 : public SshRemote {
 protected:
  bool accepts_sha1_signatures() const override { return false; }
};

TEST_F(SshRemoteRefusingSha1, TheRsaDefaultKeyIsRefused) {
  use_key("user_key");
  const auto r = clone();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to clone repo r1: " + std::string(docs_repos::kNoCredentialMessage));
  EXPECT_FALSE(fs::exists(checkout()));
}

TEST_F(SshRemoteRefusingSha1, AnRsaKeyThroughTheAgentIsRefusedToo) {
  use_agent_with("user_key");
  const auto r = clone();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to clone repo r1: " + std::string(docs_repos::kNoCredentialMessage));
  EXPECT_FALSE(fs::exists(checkout()));
}

TEST_F(SshRemoteRefusingSha1, AnEd25519KeyThroughTheAgentClones) {
  use_agent_with("ed25519_key");
  const auto r = clone();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(checkout() / "README.md"), "# Over SSH\n");
}

}  // namespace
