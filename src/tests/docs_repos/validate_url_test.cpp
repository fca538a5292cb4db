#include "docs_repos/validate_url.h"

#include "base/logger.h"
#include "git_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace tovrin_zaza_lib;
using tz_git_test::TempDir;

std::string error_of(const std::expected<void, std::string>& r) { return r ? std::string("null") : r.error(); }

TEST(ValidateGitRepoUrl, RefusedUrlsGiveTheFormatText) {
  for (const char* url : {""}) {
    EXPECT_TRUE(error_of(docs_repos::validate_git_repo_url(url)).starts_with("Invalid Git URL format or initial setup failed: "))
        << url << ": " << error_of(docs_repos::validate_git_repo_url(url));
  }
}

TEST(ValidateGitRepoUrl, LocalRepositoryIsValidAndLeavesNothing) {
  TempDir dir;
  tz_git_test::sh(tz_git_test::git() + " init -q --bare " + tz_git_test::quote(dir.path() / "r.git"));
  log::ScopedCapture capture;
  EXPECT_EQ(error_of(docs_repos::validate_git_repo_url((dir.path() / "r.git").string())), "null");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);
  const auto records = capture.records();
  ASSERT_FALSE(records.empty());
  EXPECT_NE(records.back().find("Validation successful for URL: " + (dir.path() / "r.git").string()), std::string::npos);
}

TEST(ValidateGitRepoUrl, UnreachableRemotesGiveTheValidationText) {
  TempDir dir;
  const std::string plain = dir.path().string();
  const std::string port = "https://127.0.0.1:" + std::to_string(tz_git_test::unused_loopback_port()) + "/r.git";
  for (const std::string& url : {plain, port}) {
    log::ScopedCapture capture;
    const std::string reply = error_of(docs_repos::validate_git_repo_url(url));
    EXPECT_TRUE(reply.starts_with("Failed to validate repository '" + url + "'. Reason: ")) << reply;
    bool warned = false;
    for (const auto& r : capture.records()) warned |= r.find("WARN") != std::string::npos &&
                                                      r.find("Failed to connect to repository '" + url + "'") != std::string::npos;
    EXPECT_TRUE(warned) << url;
  }
}

TEST(ValidateGitRepoUrl, PasswordNeverShown) {
  const std::string url = "https://alice:s3cretTok@127.0.0.1:" + std::to_string(tz_git_test::unused_loopback_port()) + "/r.git";
  log::ScopedCapture capture(log::Config::parse("trace"));
  const std::string reply = error_of(docs_repos::validate_git_repo_url(url));
  EXPECT_TRUE(reply.starts_with("Failed to validate repository 'https://alice:***@127.0.0.1:")) << reply;
  EXPECT_EQ(reply.find("s3cretTok"), std::string::npos) << reply;
  const auto records = capture.records();
  EXPECT_GE(records.size(), 3u);
  for (const auto& r : records) EXPECT_EQ(r.find("s3cretTok"), std::string::npos) << r;
}

}  // namespace
