/*
 * Follows a log record from text to delivery: fixed times go through format_record, directive
 * strings become a Config, and real log calls end in a ScopedCapture or an installed sink. A
 * capture diverts records from the sink while it is in scope and filters with the config it was
 * given. The logger belongs to the whole process, so the install test needs to be the first in its
 * process to install one.
 */
#include "base/logger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

namespace lg = tovrin_zaza_lib::log;
using namespace std::chrono;

namespace {

// Counts from midnight UTC through sys_days, so the expected strings do not depend on the
// machine's time zone.
system_clock::time_point at(int y, unsigned m, unsigned d, int h, int min, int s, int ms = 0) {
  return sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{min} + seconds{s} + milliseconds{ms};
}

}  // namespace

TEST(LoggerFormat, RecordFormForEveryLevel) {
  auto t = at(2026, 12, 15, 20, 31, 7, 999);  // fractions of a second are not shown
  struct Case {
    lg::Level level;
    const char* expected;
  } cases[] = {
      {lg::Level::Error, "[2026-12-15T20:31:07Z ERROR tovrin_zaza_lib] hello\n"},
      {lg::Level::Warn, "[2026-12-15T20:31:07Z WARN  tovrin_zaza_lib] hello\n"},
      {lg::Level::Info, "[2026-12-15T20:31:07Z INFO  tovrin_zaza_lib] hello\n"},
      {lg::Level::Debug, "[2026-12-15T20:31:07Z DEBUG tovrin_zaza_lib] hello\n"},
      {lg::Level::Trace, "[2026-12-15T20:31:07Z TRACE tovrin_zaza_lib] hello\n"},
  };
  for (const auto& c : cases) {
    // The level is padded to five characters: WARN and INFO are followed by two blanks, ERROR,
    // DEBUG and TRACE by one.
    EXPECT_EQ(lg::format_record(c.level, "tovrin_zaza_lib", "hello", t, false), c.expected);
  }
}

TEST(LoggerFormat, FurtherLinesAreIndentedByFourBlanks) {
  auto t = at(2001, 2, 3, 4, 5, 6);
  // The empty third line is indented too and becomes four blanks, so each line after the first can
  // be recognised as a continuation.
  EXPECT_EQ(lg::format_record(lg::Level::Error, "tovrin_zaza_lib::mcp", "first\nsecond\n\nfourth", t, false),
            "[2001-02-03T04:05:06Z ERROR tovrin_zaza_lib::mcp] first\n    second\n    \n    fourth\n");
}

TEST(LoggerFormat, ColoursDimTheBracketsAndColourTheLevel) {
  auto t = at(2001, 2, 3, 4, 5, 6);
  std::string r = lg::format_record(lg::Level::Warn, "x", "m", t, true);
  // The blank that pads WARN lies inside the yellow span. Each coloured span ends with its own
  // reset, which leaves the time, target and message in the terminal's normal style.
  EXPECT_EQ(r, "\x1b[2m[\x1b[0m2001-02-03T04:05:06Z \x1b[33mWARN \x1b[0m x\x1b[2m]\x1b[0m m\n");
}

TEST(LoggerDirectives, ParsingAndPrefixMatching) {
  // Two directives cover docs_repos::git, and the more specific one gives trace instead of info.
  // The blanks around sevrik and error check that names and levels are trimmed.
  auto c = lg::Config::parse("warn,tovrin_zaza_lib=info,tovrin_zaza_lib::docs_repos=trace, sevrik = error ,bogus=loud,plain");
  EXPECT_EQ(c.default_level, lg::Level::Warn);
  struct Case {
    const char* target;
    lg::Level level;
  } cases[] = {
      {"tovrin_zaza_lib", lg::Level::Info},
      {"tovrin_zaza_lib::search_idx", lg::Level::Info},
      {"tovrin_zaza_lib::docs_repos", lg::Level::Trace},
      {"tovrin_zaza_lib::docs_repos::git", lg::Level::Trace},
      {"tovrin_zaza_libx", lg::Level::Warn},  // a module covers its path, not a longer name
      {"sevrik::indexer", lg::Level::Error},
      {"plain", lg::Level::Trace},            // a bare module name enables everything
      {"bogus", lg::Level::Warn},             // an invalid directive is skipped
      {"other", lg::Level::Warn},
  };
  for (const auto& k : cases) EXPECT_EQ(c.level_for(k.target), k.level) << k.target;
}

TEST(LoggerDirectives, LaterDirectiveForAModuleWinsAndStyleWords) {
  auto c = lg::Config::parse("a=error,a=debug", "always");
  EXPECT_EQ(c.level_for("a"), lg::Level::Debug);
  EXPECT_EQ(c.style, lg::Style::Always);
  EXPECT_EQ(lg::Config::parse("", "never").style, lg::Style::Never);
  // An unknown style word falls back to Auto instead of failing, and empty directives leave the
  // default level at Debug.
  EXPECT_EQ(lg::Config::parse("", "sometimes").style, lg::Style::Auto);
  EXPECT_EQ(lg::Config::parse("").default_level, lg::Level::Debug);
}

// What the start-up does: parse the variable, then force the default to debug, so a bare
// level in the variable changes nothing while module levels still apply.
TEST(LoggerFiltering, BareLevelIsOverriddenByTheDebugDefaultModuleLevelsApply) {
  auto config = lg::Config::parse("warn,tovrin_zaza_lib::mcp=error");
  config.default_level = lg::Level::Debug;
  lg::ScopedCapture capture(config);
  lg::debug("tovrin_zaza_lib", "kept");
  lg::trace("tovrin_zaza_lib", "dropped: trace is above debug");
  lg::warn("tovrin_zaza_lib::mcp", "dropped: mcp is at error");
  lg::error("tovrin_zaza_lib::mcp::client", "kept too");
  auto records = capture.records();
  // Two of the four calls pass. The mcp directive also covers mcp::client by prefix, but that
  // record is itself an error and so reaches the threshold.
  ASSERT_EQ(records.size(), 2u);
  std::regex form(R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ DEBUG tovrin_zaza_lib\] kept\n)");
  EXPECT_TRUE(std::regex_match(records[0], form)) << records[0];
  EXPECT_NE(records[1].find("ERROR tovrin_zaza_lib::mcp::client] kept too"), std::string::npos);
  // The capture is still in scope, so enabled() answers from its config: mcp stops at error, while
  // sevrik has no directive and takes the debug default.
  EXPECT_FALSE(lg::enabled(lg::Level::Info, "tovrin_zaza_lib::mcp"));
  EXPECT_TRUE(lg::enabled(lg::Level::Info, "sevrik"));
}

TEST(LoggerFiltering, RecordsOfManyThreadsStayWhole) {
  lg::ScopedCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) lg::info("t", "thread " + std::to_string(t) + "\nline two");
    });
  }
  for (auto& th : threads) th.join();
  auto records = capture.records();
  // 8 threads with 200 records each give 1600. The pattern must match a whole record, so text
  // mixed in from another thread fails; the order between threads is left open.
  ASSERT_EQ(records.size(), 1600u);
  std::regex form(R"(\[[^\]]+Z INFO  t\] thread \d\n    line two\n)");
  for (const auto& r : records) ASSERT_TRUE(std::regex_match(r, form)) << r;
}

TEST(LoggerInstall, SecondInstallFails) {
  std::vector<std::string> sink;
  ASSERT_TRUE(lg::install({}, [&](std::string_view r) { sink.emplace_back(r); }).has_value());
  auto again = lg::install({});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "a logger is already installed");
  lg::info("tovrin_zaza_lib", "to the installed sink");
  ASSERT_EQ(sink.size(), 1u);
  {
    lg::ScopedCapture capture;
    lg::info("tovrin_zaza_lib", "captured");
    EXPECT_EQ(capture.records().size(), 1u);
  }
  // Still one record: the capture took the second message, and its end restores delivery to the
  // sink for the third.
  EXPECT_EQ(sink.size(), 1u);
  lg::info("tovrin_zaza_lib", "back to the sink");
  EXPECT_EQ(sink.size(), 2u);
}
