// Clones over HTTP from `git http-backend` behind a small CGI server of the test's own on
// 127.0.0.1, and refuses an HTTPS server whose certificate is self-signed.
#include "docs_repos/checkout.h"
#include "git_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace tovrin_zaza_lib;
using tz_git_test::quote;
using tz_git_test::read_file;
using tz_git_test::sh;
namespace fs = std::filesystem;

class HttpRemote : public ::testing::Test {
 protected:
  void SetUp() override {
    tz_git_test::make_remote_with_readme(dir_.path(), "# Over HTTP\n");
  }
  void TearDown() override { tz_git_test::stop_process(server_); }
  // Starts the server (with TLS when `tls`) and gives its port once it listens.
  std::string serve(bool tls) {
    const fs::path d = dir_.path();
    std::vector<std::string> argv = {"/usr/bin/python3", TZ_GIT_HTTP_SERVER, d.string(), (d / "port").string()};
    if (tls) {
      sh("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -keyout " + quote(d / "key.pem") +
         " -out " + quote(d / "cert.pem"));
      argv.push_back((d / "cert.pem").string());
      argv.push_back((d / "key.pem").string());
    }
    server_ = tz_git_test::start_process(argv);
    tz_git_test::wait_for([&] { return fs::exists(d / "port"); });
    return read_file(d / "port");
  }
  fs::path checkout() const { return dir_.path() / "docs_repos" / "r1"; }

  tz_git_test::TempDir dir_;
  pid_t server_ = -1;
};

TEST_F(HttpRemote, CloneOverHttp) {
  const std::string port = serve(false);
  ASSERT_FALSE(port.empty());
  const auto r = docs_repos::clone_or_update_checkout({"r1", "http://127.0.0.1:" + port + "/remote.git", checkout(), false});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(checkout() / "README.md"), "# Over HTTP\n");
  // And the update over the same transport.
  const auto u = docs_repos::clone_or_update_checkout({"r1", "", checkout(), true});
  EXPECT_TRUE(u) << u.error();
}

TEST_F(HttpRemote, ABasicAuthServerTakesTheCredentialsInTheUrlOnly) {
  setenv("GIT_HTTP_SERVER_BASIC_AUTH", "reader:s3cret", 1);
  const std::string port = serve(false);
  unsetenv("GIT_HTTP_SERVER_BASIC_AUTH");
  ASSERT_FALSE(port.empty());
  const auto refused = docs_repos::clone_or_update_checkout({"r1", "http://127.0.0.1:" + port + "/remote.git", checkout(), false});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Failed to clone repo r1: ")) << refused.error();
  EXPECT_FALSE(fs::exists(checkout()));
  const auto r = docs_repos::clone_or_update_checkout({"r1", "http://reader:s3cret@127.0.0.1:" + port + "/remote.git", checkout(), false});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_file(checkout() / "README.md"), "# Over HTTP\n");
}

TEST_F(HttpRemote, SelfSignedHttpsIsRefused) {
  const std::string port = serve(true);
  ASSERT_FALSE(port.empty());
  const auto r = docs_repos::clone_or_update_checkout({"r1", "https://127.0.0.1:" + port + "/remote.git", checkout(), false});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to clone repo r1: ")) << r.error();
  EXPECT_NE(r.error().find("code=Certificate (-17)"), std::string::npos) << r.error();
  EXPECT_FALSE(fs::exists(checkout()));
}

}  // namespace
