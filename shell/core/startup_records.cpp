// The shell's start-up records and the page's ready report (see shell/startup_records.h).
#include "shell/startup_records.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

namespace shell {
namespace {

constexpr std::string_view kPagePlugin = "page";
constexpr std::string_view kReadyCommand = "ready";
constexpr std::string_view kResponsivenessCommand = "responsiveness";

// The pieces of record 2 around its three numbers.
constexpr std::string_view kDrawnPrefix = "page ready: interface drawn at ";
// Each piece after a number begins with that number's unit. Records are written and parsed with
// the same constants, so a new wording changes both together, but text in the old wording no
// longer parses.
constexpr std::string_view kUsablePrefix = " ms, input usable at ";
constexpr std::string_view kOriginPrefix = " ms, navigation started at ";
constexpr std::string_view kSuffix = " ms after the epoch";

// The pieces of record 3 around its five numbers (it ends as record 2 does).
constexpr std::string_view kAnsweredPrefix = "page responsiveness: first press answered at ";
constexpr std::string_view kGapPrefix = " ms, longest frame gap ";
constexpr std::string_view kWatchedPrefix = " ms in the ";
constexpr std::string_view kFirstFramePrefix = " ms after the first frame at ";

// `value` is at most kMaxReadingMs, which takes 16 characters.
std::string one_decimal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Consumes `literal` from the front of `text`.
bool take(std::string_view& text, std::string_view literal) {
  if (!text.starts_with(literal)) return false;
  text.remove_prefix(literal.size());
  return true;
}

// Consumes a decimal number from the front of `text`.
bool take_number(std::string_view& text, double& value) {
  // The fixed format takes no exponent: of "1e3" it reads 1 and leaves "e3", on which the next
  // literal fails. It does accept "inf" and "nan", hence the isfinite test.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (ec != std::errc() || !std::isfinite(value)) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

// One error text covers args that are no object, a missing or non-numeric member and a value out
// of range.
std::expected<double, std::string> reading(const Json& args, const char* name, std::string_view command) {
  if (args.is_object()) {
    auto it = args.find(name);
    if (it != args.end() && it->is_number()) {
      double value = it->get<double>();
      if (std::isfinite(value) && value >= 0 && value <= kMaxReadingMs) return value;
    }
  }
  return std::unexpected("invalid args `" + std::string(name) + "` for command `" + std::string(command) +
                         "`: expected a number of milliseconds from 0 to 1e13");
}

// Turns the page's two reports into record texts for the callback. handle() validates first, then
// claims the report with take_once(), then records and replies, so a malformed report does not use
// up the page load's single chance and a duplicate is refused without being recorded.
class PagePlugin final : public Plugin {
 public:
  explicit PagePlugin(std::function<void(std::string)> record) : record_(std::move(record)) {}
  std::string_view name() const override { return kPagePlugin; }
  std::expected<void, std::string> initialize(const AppHandle&, const Json&) override { return {}; }

  void handle(std::string_view command, Invocation inv) override {
    std::string message;
    if (command == kReadyCommand) {
      auto ready = page_ready_from_args(inv.args);
      if (!ready) return inv.reply(std::unexpected(ready.error()));
      message = page_ready_record(*ready);
    } else if (command == kResponsivenessCommand) {
      auto report = page_responsiveness_from_args(inv.args);
      if (!report) return inv.reply(std::unexpected(report.error()));
      message = page_responsiveness_record(*report);
    } else {
      return inv.reply(std::unexpected("Command plugin:page|" + std::string(command) + " not supported by this shell"));
    }
    if (!take_once(inv.window_label, command, inv.page_load)) {
      return inv.reply(std::unexpected(reported_already_error(command)));
    }
    // Without a callback the report is still claimed and answered with success.
    if (record_) record_(std::move(message));
    inv.reply(nullptr);
  }

 private:
  // Whether this is the first report of `command` from the page load `load` of the window
  // `label`; notes it as taken. Loads only ever count up, so an older load is refused too.
  bool take_once(const std::string& label, std::string_view command, std::uint64_t load) {
    // The lock spans lookup and update; otherwise two workers with the same load could both be
    // told they are first.
    std::lock_guard lock(mutex_);
    // try_emplace leaves an existing entry alone. For one window and command, the loads 3, 3, 2, 4
    // give true, false, false, true.
    auto [it, first] = taken_.try_emplace({label, std::string(command)}, load);
    if (first) return true;
    if (load <= it->second) return false;
    it->second = load;
    return true;
  }

  // Called without mutex_ held, so reports of different windows or commands may reach it at the
  // same time.
  std::function<void(std::string)> record_;
  std::mutex mutex_;
  // The latest page load that has reported, by window label and command.
  std::map<std::pair<std::string, std::string>, std::uint64_t> taken_;
};

}  // namespace

std::string reported_already_error(std::string_view command) {
  return "command `" + std::string(command) + "` was reported already by this page load";
}

std::string window_mapped_record(std::string_view label) { return "window " + std::string(label) + " mapped"; }

// Reads the members in turn and returns the first error, so the comparison below sees only finite
// values in range.
std::expected<PageReady, std::string> page_ready_from_args(const Json& args) {
  auto drawn = reading(args, "drawnMs", kReadyCommand);
  if (!drawn) return std::unexpected(drawn.error());
  auto usable = reading(args, "usableMs", kReadyCommand);
  if (!usable) return std::unexpected(usable.error());
  auto origin = reading(args, "timeOriginMs", kReadyCommand);
  if (!origin) return std::unexpected(origin.error());
  // Equal times pass: drawn at 120 and usable at 120 is valid.
  if (*usable < *drawn) {
    return std::unexpected(std::string("invalid args for command `ready`: the input cannot be usable before the interface is drawn"));
  }
  return PageReady{*drawn, *usable, *origin};
}

std::string page_ready_record(const PageReady& ready) {
  std::string text(kDrawnPrefix);
  text += one_decimal(ready.drawn_ms);
  text += kUsablePrefix;
  text += one_decimal(ready.usable_ms);
  text += kOriginPrefix;
  text += one_decimal(ready.time_origin_ms);
  text += kSuffix;
  return text;
}

std::optional<PageReady> parse_page_ready_record(std::string_view message) {
  PageReady ready;
  // Each step consumes its piece from the front, so the conditions must stay in the order
  // page_ready_record writes them. The final comparison refuses text after the suffix. Values come
  // back rounded to one decimal: 12.34 was written as "12.3".
  if (take(message, kDrawnPrefix) && take_number(message, ready.drawn_ms) && take(message, kUsablePrefix) &&
      take_number(message, ready.usable_ms) && take(message, kOriginPrefix) &&
      take_number(message, ready.time_origin_ms) && message == kSuffix) {
    return ready;
  }
  return std::nullopt;
}

std::expected<PageResponsiveness, std::string> page_responsiveness_from_args(const Json& args) {
  PageResponsiveness report;
  // The pointers let one loop fill report, which must stay in place while they are used. The
  // table's order decides which of several bad members is named in the error.
  const std::pair<const char*, double*> fields[] = {{"firstFrameMs", &report.first_frame_ms},
                                                    {"answeredMs", &report.answered_ms},
                                                    {"longestGapMs", &report.longest_gap_ms},
                                                    {"watchedMs", &report.watched_ms},
                                                    {"timeOriginMs", &report.time_origin_ms}};
  for (const auto& [name, value] : fields) {
    auto r = reading(args, name, kResponsivenessCommand);
    if (!r) return std::unexpected(r.error());
    *value = *r;
  }
  if (report.answered_ms < report.first_frame_ms) {
    return std::unexpected(std::string(
        "invalid args for command `responsiveness`: a press cannot be answered before the first frame"));
  }
  return report;
}

// The text's order is not that of the argument table: answered, gap, watched, first frame, origin.
// Answered 95, gap 33.4, watched 2000 and first frame 80 give "answered at 95.0 ms, longest frame
// gap 33.4 ms in the 2000.0 ms after the first frame at 80.0 ms".
std::string page_responsiveness_record(const PageResponsiveness& report) {
  std::string text(kAnsweredPrefix);
  text += one_decimal(report.answered_ms);
  text += kGapPrefix;
  text += one_decimal(report.longest_gap_ms);
  text += kWatchedPrefix;
  text += one_decimal(report.watched_ms);
  text += kFirstFramePrefix;
  text += one_decimal(report.first_frame_ms);
  text += kOriginPrefix;
  text += one_decimal(report.time_origin_ms);
  text += kSuffix;
  return text;
}

std::optional<PageResponsiveness> parse_page_responsiveness_record(std::string_view message) {
  PageResponsiveness r;
  // A record of the other kind fails on the first literal, so a message can be tried with both
  // parsers. r is returned only when complete; a half-filled one is dropped.
  if (take(message, kAnsweredPrefix) && take_number(message, r.answered_ms) && take(message, kGapPrefix) &&
      take_number(message, r.longest_gap_ms) && take(message, kWatchedPrefix) &&
      take_number(message, r.watched_ms) && take(message, kFirstFramePrefix) &&
      take_number(message, r.first_frame_ms) && take(message, kOriginPrefix) &&
      take_number(message, r.time_origin_ms) && message == kSuffix) {
    return r;
  }
  return std::nullopt;
}

// The plug-in belongs to the caller; the callback lives inside it, so whatever it captures by
// reference must last as long.
std::unique_ptr<Plugin> make_page_plugin(std::function<void(std::string message)> record) {
  return std::make_unique<PagePlugin>(std::move(record));
}

}  // namespace shell
