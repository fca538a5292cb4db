// The records by which the shell marks how far a start has come, and the page's reports behind
// the second and third. Tools that time the start (bench/startup) read them back from the log,
// so the texts are written and parsed here only.
//
// 1. When the window's native surface is first mapped, a debug record (target "shell"):
//
//      window main mapped
//
// 2. When the page reports itself ready, an info record (target "shell"). The front end calls
//    "plugin:page|ready" once per page load, after its real interface (not the loading screen)
//    has been drawn and it takes input, with readings of the page's own clock:
//
//      {"drawnMs": 812.4, "usableMs": 845.0, "timeOriginMs": 1766000000123.4}
//
//    drawnMs and usableMs count milliseconds from the start of the page's navigation
//    (performance.now()); timeOriginMs is that start in milliseconds since the Unix epoch
//    (performance.timeOrigin), so a reader can place both moments on the wall clock without
//    relying on when the record itself was written. The record:
//
//      record  = "page ready: interface drawn at " ms " ms, input usable at " ms
//                " ms, navigation started at " ms " ms after the epoch"
//      ms      = decimal number with one digit after the point
//
//      page ready: interface drawn at 812.4 ms, input usable at 845.0 ms, navigation started at 1766000000123.4 ms after the epoch
//
// 3. When the page has answered its first pointer press and watched its frames for a while, an
//    info record (target "shell"). The front end calls "plugin:page|responsiveness" once per
//    page load, with readings of the same clock:
//
//      {"firstFrameMs": 402.0, "answeredMs": 930.5, "longestGapMs": 84.2, "watchedMs": 5000,
//       "timeOriginMs": 1766000000123.4}
//
//    firstFrameMs is the page's first painted frame; answeredMs the moment the frame after the
//    handling of the first pointer press was painted; longestGapMs the longest interval between
//    two animation frames from firstFrameMs through the watchedMs that follow it. The record:
//
//      record  = "page responsiveness: first press answered at " ms " ms, longest frame gap "
//                ms " ms in the " ms " ms after the first frame at " ms " ms, navigation
//                started at " ms " ms after the epoch"
//
//      page responsiveness: first press answered at 930.5 ms, longest frame gap 84.2 ms in the 5000.0 ms after the first frame at 402.0 ms, navigation started at 1766000000123.4 ms after the epoch
//
// Each reading is at most kMaxReadingMs (over three centuries after the epoch), so a record
// states every number as sent, to one decimal. A page load reports each of records 2 and 3
// once: a later report of the same kind from the same load is refused and writes nothing, so a
// page cannot grow the log by repeating itself.
//
// Thread safety: stateless.
#pragma once

#include "shell/command.h"
#include "shell/plugin.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// The log target of the shell's own records.
inline constexpr std::string_view kShellLogTarget = "shell";

// The largest reading a report may carry, in milliseconds.
inline constexpr double kMaxReadingMs = 1e13;

// Record 1 for the window `label`.
std::string window_mapped_record(std::string_view label);

// The page's clock readings of record 2.
struct PageReady {
  double drawn_ms = 0;
  double usable_ms = 0;
  double time_origin_ms = 0;
};

// The readings from the arguments of "plugin:page|ready". Fails, with the text the call is
// rejected with, unless each member is a number from 0 to kMaxReadingMs and the input became
// usable no earlier than the interface was drawn.
std::expected<PageReady, std::string> page_ready_from_args(const Json& args);

// Record 2's message.
std::string page_ready_record(const PageReady& ready);

// The readings of a message written by page_ready_record; nullopt for any other text.
std::optional<PageReady> parse_page_ready_record(std::string_view message);

// The page's clock readings of record 3.
struct PageResponsiveness {
  double first_frame_ms = 0;
  double answered_ms = 0;
  double longest_gap_ms = 0;
  double watched_ms = 0;
  double time_origin_ms = 0;
};

// The readings from the arguments of "plugin:page|responsiveness". Fails, with the text the call
// is rejected with, unless each member is a number from 0 to kMaxReadingMs and the press was
// answered no earlier than the first frame.
std::expected<PageResponsiveness, std::string> page_responsiveness_from_args(const Json& args);

// Record 3's message.
std::string page_responsiveness_record(const PageResponsiveness& report);

// The readings of a message written by page_responsiveness_record; nullopt for any other text.
std::optional<PageResponsiveness> parse_page_responsiveness_record(std::string_view message);

// The shell's own plug-in "page": its commands "ready" and "responsiveness" check their report,
// hand record 2's or 3's message to `record` and answer null. A report of a kind already taken
// from the same window and page load (Invocation::page_load) is refused with
// reported_already_error(command). `record` is called on a runtime worker.
// The text a second report of `command` from one page load is refused with.
std::string reported_already_error(std::string_view command);

std::unique_ptr<Plugin> make_page_plugin(std::function<void(std::string message)> record);

}  // namespace shell
