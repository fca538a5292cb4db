/*
 * Runs ensure_base_index_dir on temporary trees and checks both its return value and the log
 * records it writes. Failing to create the directory is only logged and the call still succeeds,
 * while failing to resolve the data directory is returned as an error. The log checks need their
 * ScopedCapture in place before the call.
 */
#include "app/setup_hook.h"
#include "base/logger.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
namespace lg = tovrin_zaza_lib::log;
using tovrin_zaza_lib::ensure_base_index_dir;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp overwrites the X characters in place, so the template must be a writable array.
    char tmpl[] = "/tmp/tz-setup-hook-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
};

class FailingHandle final : public shell::AppHandle {
 public:
  std::expected<fs::path, std::string> base_dir(shell::BaseDirectory) const override {
    return std::unexpected(std::string("no home directory"));
  }
};

// The record text without its time stamp: "INFO  tovrin_zaza_lib] Created …".
std::string without_time(const std::string& record) { return record.substr(record.find("Z ") + 2); }

}  // namespace

TEST(SetupHook, FirstRunCreatesAndLogsOnceSecondRunIsSilent) {
  TempDir tmp;
  // Neither data nor com.tovrin.zaza exists yet, so the call has to create the missing parents as
  // well.
  shell::FixedAppHandle app(tmp.path / "config", tmp.path / "data" / "com.tovrin.zaza");
  const fs::path dir = tmp.path / "data" / "com.tovrin.zaza" / "docs_indices";
  {
    lg::ScopedCapture capture;
    ASSERT_TRUE(ensure_base_index_dir(app).has_value());
    auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(without_time(records[0]), "INFO  tovrin_zaza_lib] Created base index directory: " + dir.string() + "\n");
  }
  EXPECT_TRUE(fs::is_directory(dir));
  {
    // A fresh capture keeps the first run's record out of this check.
    lg::ScopedCapture capture;
    ASSERT_TRUE(ensure_base_index_dir(app).has_value());
    EXPECT_TRUE(capture.records().empty());
  }
}

TEST(SetupHook, AFileStandingInTheWayCountsAsPresent) {
  TempDir tmp;
  shell::FixedAppHandle app(tmp.path, tmp.path);
  std::ofstream(tmp.path / "docs_indices") << "not a directory";
  lg::ScopedCapture capture;
  ASSERT_TRUE(ensure_base_index_dir(app).has_value());
  EXPECT_TRUE(capture.records().empty());
  EXPECT_TRUE(fs::is_regular_file(tmp.path / "docs_indices"));
}

TEST(SetupHook, AnUncreatableDirectoryIsAnErrorRecordNotAFailure) {
  TempDir tmp;
  std::ofstream(tmp.path / "plain-file") << "x";
  // Below a regular file nothing can be created, even by root.
  const fs::path data = tmp.path / "plain-file" / "com.tovrin.zaza";
  shell::FixedAppHandle app(tmp.path, data);
  lg::ScopedCapture capture;
  ASSERT_TRUE(ensure_base_index_dir(app).has_value());
  auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  const std::string prefix =
      "ERROR tovrin_zaza_lib] Failed to create base index directory " + (data / "docs_indices").string() + ": ";
  EXPECT_EQ(without_time(records[0]).substr(0, prefix.size()), prefix) << records[0];
  // The extra 1 is the closing newline: with an empty cause the record would be exactly
  // prefix.size() + 1 long and the check would fail.
  EXPECT_GT(without_time(records[0]).size(), prefix.size() + 1);  // the cause follows
}

TEST(SetupHook, AnUnresolvableDataDirectoryStopsStartUp) {
  FailingHandle app;
  auto r = ensure_base_index_dir(app);
  ASSERT_FALSE(r.has_value());
  // The text after the colon is the handle's own message, passed on unchanged.
  EXPECT_EQ(r.error(), "Failed to resolve base index directory path: no home directory");
}
