// The two records by which the shell marks how far a start has come, and the page's report
// behind the second. Tools that time the start (bench/startup) read them back from the log, so
// the texts are written and parsed here only.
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

// Record 1 for the window `label`.
std::string window_mapped_record(std::string_view label);

// The page's clock readings of record 2.
struct PageReady {
  double drawn_ms = 0;
  double usable_ms = 0;
  double time_origin_ms = 0;
};

// The readings from the arguments of "plugin:page|ready". Fails, with the text the call is
// rejected with, unless each member is a finite number, none is negative and the input became
// usable no earlier than the interface was drawn.
std::expected<PageReady, std::string> page_ready_from_args(const Json& args);

// Record 2's message.
std::string page_ready_record(const PageReady& ready);

// The readings of a message written by page_ready_record; nullopt for any other text.
std::optional<PageReady> parse_page_ready_record(std::string_view message);

// The shell's own plug-in "page": its one command "ready" checks the report, hands record 2's
// message to `record` and answers null. `record` is called on a runtime worker.
std::unique_ptr<Plugin> make_page_plugin(std::function<void(std::string message)> record);

}  // namespace shell
