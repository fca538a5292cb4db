// Clones over SSH from an sshd of the test's own on 127.0.0.1, with its own host key,
// authorized_keys and a known_hosts in a temporary HOME.
#include "docs_repos/checkout.h"
#include "docs_repos/credentials.h"
#include "git_test_support.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

using namespace tovrin_zaza_lib;
using tz_git_test::quote;
using tz_git_test::read_file;
using tz_git_test::sh;
using tz_git_test::write_file;
namespace fs = std::filesystem;

int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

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

pid_t start(const std::vector<std::string>& argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// Waits (polling what it reads, up to a generous bound) until `ready` holds.
template <typename F>
bool wait_for(F ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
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
    fs::copy_file(d / "user_key.pub", d / "authorized_keys");
    port_ = free_port();
    write_file(d / "sshd_config", "Port " + std::to_string(port_) +
                                      "\nListenAddress 127.0.0.1\nHostKey " + (d / "host_key").string() +
                                      "\nAuthorizedKeysFile " + (d / "authorized_keys").string() +
                                      "\nStrictModes no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                                      "PermitRootLogin yes\nUsePAM no\nPidFile none\n"
                                      // the SSH library signs with RSA/SHA-1 only
                                      "PubkeyAcceptedAlgorithms +ssh-rsa\n");
    sshd_ = start({"/usr/sbin/sshd", "-D", "-e", "-f", (d / "sshd_config").string()});
    ASSERT_TRUE(wait_for([&] { return accepts(port_); })) << "sshd did not start";
    write_file(home() / ".ssh" / "known_hosts",
               "[127.0.0.1]:" + std::to_string(port_) + " " + read_file(d / "host_key.pub"));

    sh(tz_git_test::git() + " init -q --bare " + quote(d / "remote.git"));
    sh(tz_git_test::git() + " init -q " + quote(d / "work"));
    write_file(d / "work" / "README.md", "# Over SSH\n");
    sh("cd " + quote(d / "work") + " && " + tz_git_test::git() + " add -A && " + tz_git_test::git() +
       " commit -q -m one && " + tz_git_test::git() + " push -q " + quote(d / "remote.git") + " HEAD:refs/heads/main");

    setenv("HOME", home().c_str(), 1);
    unsetenv("SSH_AUTH_SOCK");
    const passwd* pw = getpwuid(getuid());
    url_ = "ssh://" + std::string(pw->pw_name) + "@127.0.0.1:" + std::to_string(port_) + (d / "remote.git").string();
  }
  void TearDown() override {
    stop(agent_);
    stop(sshd_);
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
  const fs::path sock = dir_.path() / "agent.sock";
  agent_ = start({"/usr/bin/ssh-agent", "-D", "-a", sock.string()});
  ASSERT_TRUE(wait_for([&] { return fs::exists(sock); }));
  sh("SSH_AUTH_SOCK=" + quote(sock) + " ssh-add -q " + quote(dir_.path() / "user_key"));
  setenv("SSH_AUTH_SOCK", sock.c_str(), 1);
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

}  // namespace
