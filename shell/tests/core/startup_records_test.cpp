/*
 * Covers the two startup reports a page sends, "ready" and "responsiveness", from JSON arguments
 * to a line of text and back. The from_args functions check the readings, the record functions
 * write them as text, and the parse functions read that text again. The page plug-in joins the
 * first two steps: it checks a report, passes the record to the callback it was made with, and
 * replies null or an error. It also remembers which page loads have reported, so the order of
 * calls to one plug-in matters.
 */
#include "shell/startup_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace shell {
namespace {

TEST(StartupRecords, APageReadyRecordReadsBackAsWritten) {
  // Records keep one decimal, so 812.44 is written as 812.4 and reads back as 812.4. What survives
  // the round trip is the written value, not the one passed in.
  const PageReady ready{812.44, 845.0, 1766000000123.4};
  const std::string record = page_ready_record(ready);
  EXPECT_EQ(record,
            "page ready: interface drawn at 812.4 ms, input usable at 845.0 ms, navigation started at "
            "1766000000123.4 ms after the epoch");
  auto back = parse_page_ready_record(record);
  ASSERT_TRUE(back.has_value());
  EXPECT_DOUBLE_EQ(back->drawn_ms, 812.4);
  EXPECT_DOUBLE_EQ(back->usable_ms, 845.0);
  EXPECT_DOUBLE_EQ(back->time_origin_ms, 1766000000123.4);
}

TEST(StartupRecords, OtherTextsAreNotPageReadyRecords) {
  const std::string good = page_ready_record({1, 2, 3});
  // The parser has to match the whole text: a record that lacks its last character or has one
  // space too many is rejected, just like one with "x" in place of a number.
  const std::string others[] = {
      "", "window main mapped", good.substr(0, good.size() - 1), good + " ",
      "page ready: interface drawn at x ms, input usable at 2.0 ms, navigation started at 3.0 ms after the epoch"};
  for (const std::string& text : others) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_page_ready_record(text), std::nullopt);
  }
}

TEST(StartupRecords, TheReportTakesOnlyPlausibleReadings) {
  // Whole numbers and fractions are both accepted.
  auto ok = page_ready_from_args(Json{{"drawnMs", 10}, {"usableMs", 12.5}, {"timeOriginMs", 1.7e12}});
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->usable_ms, 12.5);

  struct Case {
    Json args;
    const char* error;
  };
  // The error names the first field that fails, in the order drawnMs, usableMs, timeOriginMs. A
  // null value counts as having no fields, and the string "10" is not converted to a number. The
  // order of the two times is tested on readings that are each valid: usable at 9 is before drawn
  // at 10.
  const Case refused[] = {
      {Json(), "invalid args `drawnMs` for command `ready`: expected a number of milliseconds from 0 to 1e13"},
      {Json{{"drawnMs", "10"}, {"usableMs", 12}, {"timeOriginMs", 1}},
       "invalid args `drawnMs` for command `ready`: expected a number of milliseconds from 0 to 1e13"},
      {Json{{"drawnMs", 10}, {"usableMs", -1}, {"timeOriginMs", 1}},
       "invalid args `usableMs` for command `ready`: expected a number of milliseconds from 0 to 1e13"},
      {Json{{"drawnMs", 10}, {"usableMs", 12}},
       "invalid args `timeOriginMs` for command `ready`: expected a number of milliseconds from 0 to 1e13"},
      {Json{{"drawnMs", 10}, {"usableMs", 9}, {"timeOriginMs", 1}},
       "invalid args for command `ready`: the input cannot be usable before the interface is drawn"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.args.dump());
    auto result = page_ready_from_args(c.args);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
  }
}

TEST(StartupRecords, AResponsivenessRecordReadsBackAsWritten) {
  // The fields are first frame, answered, longest gap, watched time and time origin. The text
  // states them in another order, with the first frame fourth, so mixed-up fields would show in
  // the checks below.
  const PageResponsiveness report{402.0, 930.54, 84.2, 5000, 1766000000123.4};
  const std::string record = page_responsiveness_record(report);
  EXPECT_EQ(record,
            "page responsiveness: first press answered at 930.5 ms, longest frame gap 84.2 ms in the 5000.0 ms "
            "after the first frame at 402.0 ms, navigation started at 1766000000123.4 ms after the epoch");
  auto back = parse_page_responsiveness_record(record);
  ASSERT_TRUE(back.has_value());
  EXPECT_DOUBLE_EQ(back->answered_ms, 930.5);
  EXPECT_DOUBLE_EQ(back->longest_gap_ms, 84.2);
  EXPECT_DOUBLE_EQ(back->watched_ms, 5000);
  EXPECT_DOUBLE_EQ(back->first_frame_ms, 402.0);
  EXPECT_DOUBLE_EQ(back->time_origin_ms, 1766000000123.4);
  // Neither record reads as the other.
  EXPECT_EQ(parse_page_ready_record(record), std::nullopt);
  EXPECT_EQ(parse_page_responsiveness_record(page_ready_record({1, 2, 3})), std::nullopt);
  EXPECT_EQ(parse_page_responsiveness_record(record.substr(0, record.size() - 1)), std::nullopt);
}

TEST(StartupRecords, TheResponsivenessReportTakesOnlyPlausibleReadings) {
  const Json good{{"firstFrameMs", 400}, {"answeredMs", 930}, {"longestGapMs", 84}, {"watchedMs", 5000},
                  {"timeOriginMs", 1.7e12}};
  ASSERT_TRUE(page_responsiveness_from_args(good).has_value());
  // The bound itself is taken, and its record states it.
  Json largest = good;
  // The error texts give the bound as 1e13. That is a whole number well below 2^53, so a double
  // holds it exactly and one decimal loses nothing; hence the exact comparisons below.
  largest["answeredMs"] = kMaxReadingMs;
  largest["timeOriginMs"] = kMaxReadingMs;
  auto at_bound = page_responsiveness_from_args(largest);
  ASSERT_TRUE(at_bound.has_value());
  auto stated = parse_page_responsiveness_record(page_responsiveness_record(*at_bound));
  ASSERT_TRUE(stated.has_value());
  EXPECT_EQ(stated->answered_ms, kMaxReadingMs);
  EXPECT_EQ(stated->time_origin_ms, kMaxReadingMs);
  struct Case {
    const char* key;
    Json value;
    const char* error;
  };
  // Each row changes one field of the good report. 399 is one below the first frame at 400, and
  // 1.0000000001e13 is 1000 above the bound. NaN makes every ordered comparison false, so a range
  // check that only looks for "too small" or "too large" would let it through.
  const Case refused[] = {
      {"longestGapMs", Json(), "invalid args `longestGapMs` for command `responsiveness`: expected a number of milliseconds from 0 to 1e13"},
      {"watchedMs", -5, "invalid args `watchedMs` for command `responsiveness`: expected a number of milliseconds from 0 to 1e13"},
      {"answeredMs", 399, "invalid args for command `responsiveness`: a press cannot be answered before the first frame"},
      // Beyond the bound: a record could not state such a number as sent.
      {"timeOriginMs", 1e62, "invalid args `timeOriginMs` for command `responsiveness`: expected a number of milliseconds from 0 to 1e13"},
      {"longestGapMs", 1.0000000001e13, "invalid args `longestGapMs` for command `responsiveness`: expected a number of milliseconds from 0 to 1e13"},
      {"firstFrameMs", std::numeric_limits<double>::infinity(), "invalid args `firstFrameMs` for command `responsiveness`: expected a number of milliseconds from 0 to 1e13"},
      {"watchedMs", std::numeric_limits<double>::quiet_NaN(), "invalid args `watchedMs` for command `responsiveness`: expected a number of milliseconds from 0 to 1e13"},
  };
  for (const auto& c : refused) {
    Json args = good;
    // A null in the table means that the key is left out, so the longestGapMs row tests a missing
    // field.
    if (c.value.is_null()) args.erase(c.key);
    else args[c.key] = c.value;
    // JSON has no infinity or NaN, so dump prints both as null in the trace, although the value
    // passed on is still the number.
    SCOPED_TRACE(args.dump());
    auto result = page_responsiveness_from_args(args);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
  }
}

TEST(StartupRecords, ThePagePluginRecordsAReportAndAnswersNull) {
  std::optional<std::string> recorded;
  // The callback writes to recorded by reference, so recorded is declared first and outlives the
  // plug-in.
  auto plugin = make_page_plugin([&](std::string message) { recorded = std::move(message); });
  EXPECT_EQ(plugin->name(), "page");

  std::optional<CommandResult> reply;
  Invocation inv;
  inv.args = Json{{"drawnMs", 800}, {"usableMs", 820}, {"timeOriginMs", 5}};
  inv.reply = [&](CommandResult r) { reply = std::move(r); };
  plugin->handle("ready", std::move(inv));
  ASSERT_TRUE(reply.has_value() && reply->has_value());
  EXPECT_TRUE((*reply)->is_null());
  // An optional without a value never equals a string, so this also proves that the callback was
  // called.
  EXPECT_EQ(recorded, page_ready_record({800, 820, 5}));

  // Cleared so that the first record cannot be mistaken for one written by the refused report.
  recorded.reset();
  Invocation bad;
  bad.args = Json{{"drawnMs", 800}};
  bad.reply = [&](CommandResult r) { reply = std::move(r); };
  plugin->handle("ready", std::move(bad));
  // reply still held the earlier success, so an error here shows that the plug-in answered this
  // call too.
  EXPECT_FALSE(reply->has_value());
  EXPECT_EQ(recorded, std::nullopt);

  Invocation later;
  later.args = Json{{"firstFrameMs", 400}, {"answeredMs", 930}, {"longestGapMs", 84}, {"watchedMs", 5000},
                    {"timeOriginMs", 5}};
  later.reply = [&](CommandResult r) { reply = std::move(r); };
  // Accepted although "ready" was already reported with the same default window and load: each
  // kind of report has its own turn.
  plugin->handle("responsiveness", std::move(later));
  ASSERT_TRUE(reply->has_value());
  EXPECT_EQ(recorded, page_responsiveness_record({400, 930, 84, 5000, 5}));
}

// One report of each kind per page load: a repeated one is refused and writes nothing, a later
// load reports again, a report from an older load is refused, and a report the plug-in refuses
// for its readings does not use up its load's turn.
TEST(StartupRecords, ThePagePluginTakesOneReportOfEachKindPerPageLoad) {
  std::vector<std::string> recorded;
  auto plugin = make_page_plugin([&](std::string message) { recorded.push_back(std::move(message)); });
  // The cases share these reports by pointer, and each call gets its own copy, because handle
  // consumes the invocation.
  const Json ready{{"drawnMs", 800}, {"usableMs", 820}, {"timeOriginMs", 5}};
  const Json responsive{{"firstFrameMs", 400}, {"answeredMs", 930}, {"longestGapMs", 84}, {"watchedMs", 5000},
                        {"timeOriginMs", 5}};
  const Json unusable{{"drawnMs", 800}};
  struct Call {
    const char* command;
    const Json* args;
    // Loads are compared by number: a higher one is newer.
    std::uint64_t page_load;
    const char* window = "main";
  };
  struct Case {
    Call call;
    std::optional<std::string> refusal;  // nullopt: taken
  };
  const std::string again_ready = reported_already_error("ready");
  const std::string again_responsive = reported_already_error("responsiveness");
  // The cases run in order against one plug-in, so each depends on those before it. The unusable
  // report from load 1 leaves the turn free for the good one after it. Window "other" may report
  // load 1 although "main" already has, so turns are kept per window. After load 3, load 2 is
  // refused even though it never reported, with the same text as a repeat.
  const Case cases[] = {
      {{"ready", &unusable, 1}, "invalid args `usableMs` for command `ready`: expected a number of milliseconds from 0 to 1e13"},
      {{"ready", &ready, 1}, std::nullopt},
      {{"ready", &ready, 1}, again_ready},
      {{"responsiveness", &responsive, 1}, std::nullopt},
      {{"responsiveness", &responsive, 1}, again_responsive},
      {{"ready", &ready, 1}, again_ready},
      {{"ready", &ready, 1, "other"}, std::nullopt},
      {{"ready", &ready, 3}, std::nullopt},
      {{"ready", &ready, 2}, again_ready},
      {{"responsiveness", &responsive, 3}, std::nullopt},
      {{"responsiveness", &responsive, 3}, again_responsive},
  };
  // Counts the accepted reports, which is how many records there should be.
  std::size_t taken = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.call.command) + " from load " + std::to_string(c.call.page_load) + " of " + c.call.window);
    std::optional<CommandResult> reply;
    Invocation inv;
    inv.args = *c.call.args;
    inv.window_label = c.call.window;
    inv.page_load = c.call.page_load;
    inv.reply = [&](CommandResult r) { reply = std::move(r); };
    plugin->handle(c.call.command, std::move(inv));
    ASSERT_TRUE(reply.has_value());
    if (c.refusal) {
      ASSERT_FALSE(reply->has_value());
      EXPECT_EQ(reply->error(), *c.refusal);
    } else {
      ASSERT_TRUE(reply->has_value());
      ++taken;
    }
    // Checked after every call, so a refusal that still wrote a record would fail at its own case.
    EXPECT_EQ(recorded.size(), taken);
  }
}

}  // namespace
}  // namespace shell
