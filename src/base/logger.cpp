// The process logger (see logger.h for the record form and the directive syntax).
#include "base/logger.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>

namespace tovrin_zaza_lib::log {
namespace {

// ANSI sequences used with colours on.
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kReset = "\x1b[0m";

std::string_view level_colour(Level level) {
  switch (level) {
    case Level::Error: return "\x1b[31m";  // red
    case Level::Warn: return "\x1b[33m";   // yellow
    case Level::Info: return "\x1b[32m";   // green
    case Level::Debug: return "\x1b[34m";  // blue
    case Level::Trace: return "\x1b[36m";  // cyan
    case Level::Off: break;
  }
  return {};
}

// Returns an owned copy of the text without its outer white space. For an all-blank input b
// advances to e and the result is empty, which Config::parse relies on to skip empty parts.
std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// "a" covers "a" and "a::…", not "ab".
bool module_covers(std::string_view module, std::string_view target) {
  if (!target.starts_with(module)) return false;
  if (target.size() == module.size()) return true;
  return target.substr(module.size()).starts_with("::");
}

// The highest level that some target could be granted under this config. It is an upper bound
// only: with default Warn and one module at Trace it gives Trace, so a Debug record of another
// module passes the cheap test and is turned down later by level_for. Relies on Level values
// rising with verbosity.
Level most_verbose(const Config& c) {
  Level max = c.default_level;
  for (const auto& d : c.modules) max = std::max(max, d.level);
  return max;
}

void write_stderr(std::string_view record) {
  // One write(2) per record, retried on short writes, so that records of different
  // threads (and processes sharing the stream) do not interleave.
  const char* p = record.data();
  size_t left = record.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      // A signal that arrived before anything was written is no failure, so the same bytes are
      // tried again. On other errors the rest of the record is dropped, as there is no further
      // place to report to.
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

struct Installed {
  Config config;
  Sink sink;
  // Settled when the logger is put in place, so the terminal is not queried for each record.
  bool colour = false;
};

struct Global {
  std::mutex mutex;
  std::unique_ptr<Installed> installed;  // guarded by mutex
  std::unique_ptr<Installed> capture;    // guarded by mutex; wins over `installed`
  // Most verbose level of whichever logger is active: a cheap first test without the lock.
  std::atomic<std::uint8_t> max_level{static_cast<std::uint8_t>(Level::Off)};

  // Call with the mutex held; the returned pointer is valid only until the lock is released, since
  // a capture may replace or free the object.
  const Installed* active() const { return capture ? capture.get() : installed.get(); }
  // Must run under the mutex after each change to `installed` or `capture`, or the quick test
  // would use the previous logger's limit. Relaxed order is enough: the number is only a hint, and
  // the config itself is read under the mutex.
  void refresh_max() {
    const Installed* a = active();
    max_level.store(static_cast<std::uint8_t>(a ? most_verbose(a->config) : Level::Off), std::memory_order_relaxed);
  }
};

Global& global() {
  static Global* g = new Global;  // never destroyed: threads may log during exit
  return *g;
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
    case Level::Off: break;
  }
  return "OFF";
}

// Case is ignored but blanks are not, so callers trim first. Text that is not a level name gives
// nullopt, which lets Config::parse treat a bare word as a module.
std::optional<Level> parse_level(std::string_view text) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "off") return Level::Off;
  if (lower == "error") return Level::Error;
  if (lower == "warn" || lower == "warning") return Level::Warn;
  if (lower == "info") return Level::Info;
  if (lower == "debug") return Level::Debug;
  if (lower == "trace") return Level::Trace;
  return std::nullopt;
}

Config Config::parse(std::string_view directives, std::string_view style) {
  Config config;
  std::string invalid;
  size_t pos = 0;
  // The bound is inclusive so that an empty last part is still visited and then skipped; pos moves
  // to one past the end after the last part, which ends the loop.
  while (pos <= directives.size()) {
    size_t comma = directives.find(',', pos);
    if (comma == std::string_view::npos) comma = directives.size();
    std::string part = trim(directives.substr(pos, comma - pos));
    pos = comma + 1;
    if (part.empty()) continue;

    size_t eq = part.find('=');
    if (eq == std::string::npos) {
      if (auto level = parse_level(part)) {
        config.default_level = *level;
      } else if (part.find_first_of(" \t") == std::string::npos) {
        config.modules.push_back({part, Level::Trace});  // a bare module: everything
      } else {
        invalid = part;
      }
      continue;
    }
    std::string module = trim(std::string_view(part).substr(0, eq));
    auto level = parse_level(trim(std::string_view(part).substr(eq + 1)));
    // A second "=" rejects the whole part, as do an empty module name and an unknown level.
    if (module.empty() || !level || part.find('=', eq + 1) != std::string::npos) {
      invalid = part;
      continue;
    }
    config.modules.push_back({module, *level});
  }
  // A later directive for the same module replaces an earlier one.
  std::vector<Directive> unique;
  // Walking backwards keeps the last directive of each module, and the reversed assign restores
  // the order. "a=info,b=warn,a=debug" collects a=debug, b=warn and ends as b=warn, a=debug.
  for (auto it = config.modules.rbegin(); it != config.modules.rend(); ++it) {
    bool seen = std::any_of(unique.begin(), unique.end(), [&](const Directive& d) { return d.module == it->module; });
    if (!seen) unique.push_back(*it);
  }
  config.modules.assign(unique.rbegin(), unique.rend());

  std::string s = trim(style);
  if (s == "always") config.style = Style::Always;
  else if (s == "never") config.style = Style::Never;
  else config.style = Style::Auto;

  if (!invalid.empty()) {
    // Goes straight to stderr because parsing does not depend on an installed logger. `invalid`
    // holds one part, so a parse prints at most one warning.
    write_stderr("warning: invalid logging directive '" + invalid + "', ignoring it\n");
  }
  return config;
}

Config Config::from_env() {
  const char* filters = std::getenv(kFilterVariable);
  const char* style = std::getenv(kStyleVariable);
  return parse(filters ? filters : "", style ? style : "");
}

Level Config::level_for(std::string_view target) const {
  const Directive* best = nullptr;
  for (const auto& d : modules) {
    // The longest covering module wins, whatever the order. With a=warn and a::b=trace, target
    // "a::b::c" gets Trace, "a::x" gets Warn and "ab" falls back to the default level.
    if (module_covers(d.module, target) && (!best || d.module.size() > best->module.size())) best = &d;
  }
  return best ? best->level : default_level;
}

std::string format_record(Level level, std::string_view target, std::string_view message,
                          std::chrono::system_clock::time_point time, bool colour) {
  std::time_t secs = std::chrono::system_clock::to_time_t(time);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);

  std::string name(level_name(level));
  // Pads the four-letter names to five, so that targets line up: "INFO" becomes "INFO ".
  name.resize(5, ' ');

  std::string out;
  out.reserve(message.size() + target.size() + 48);
  if (colour) out += kDim;
  out += '[';
  if (colour) out += kReset;
  out += stamp;
  out += ' ';
  if (colour) out += level_colour(level);
  out += name;
  if (colour) out += kReset;
  out += ' ';
  out += target;
  if (colour) out += kDim;
  out += ']';
  if (colour) out += kReset;
  out += ' ';
  for (char c : message) {
    out += c;
    // Indents continuation lines, so that a line starting with "[" is the start of a record:
    // "x\ny" is written as "x\n    y\n".
    if (c == '\n') out += "    ";
  }
  out += '\n';
  return out;
}

std::expected<void, std::string> install(Config config, Sink sink) {
  Global& g = global();
  std::lock_guard lock(g.mutex);
  // The first logger stays in force; a second install changes nothing.
  if (g.installed) return std::unexpected(std::string("a logger is already installed"));
  auto inst = std::make_unique<Installed>();
  // Must be worked out before config and sink are moved from below. Under Auto, a caller's own
  // sink gets no colour, even when stderr is a terminal.
  inst->colour = config.style == Style::Always ||
                 (config.style == Style::Auto && !sink && ::isatty(STDERR_FILENO) == 1);
  inst->config = std::move(config);
  inst->sink = sink ? std::move(sink) : Sink(write_stderr);
  g.installed = std::move(inst);
  g.refresh_max();
  return {};
}

bool enabled(Level level, std::string_view target) {
  // Off is a threshold, not a record level; without this test it would compare as low enough for
  // any threshold.
  if (level == Level::Off) return false;
  Global& g = global();
  if (static_cast<std::uint8_t>(level) > g.max_level.load(std::memory_order_relaxed)) return false;
  std::lock_guard lock(g.mutex);
  const Installed* a = g.active();
  return a && level <= a->config.level_for(target);
}

void write(Level level, std::string_view target, std::string_view message) {
  if (level == Level::Off) return;
  Global& g = global();
  if (static_cast<std::uint8_t>(level) > g.max_level.load(std::memory_order_relaxed)) return;
  // Taken before waiting for the mutex, so the stamp shows when the call was made. Records of
  // competing threads may therefore reach the sink slightly out of stamp order.
  auto now = std::chrono::system_clock::now();
  std::lock_guard lock(g.mutex);
  const Installed* a = g.active();
  if (!a || level > a->config.level_for(target)) return;
  // The sink runs with the mutex held, which keeps its calls one at a time. It must not log or
  // call enabled() itself, as the mutex is not recursive.
  a->sink(format_record(level, target, message, now, a->colour));
}

struct ScopedCapture::State {
  // The capture that was active before this one, or null; restoring it is what makes captures
  // nest.
  std::unique_ptr<Installed> previous;
  std::shared_ptr<std::vector<std::string>> records = std::make_shared<std::vector<std::string>>();
};

ScopedCapture::ScopedCapture(Config config) : state_(new State) {
  Global& g = global();
  auto inst = std::make_unique<Installed>();
  inst->colour = false;
  inst->config = std::move(config);
  auto records = state_->records;
  // Called under the global mutex, which also guards `records`.
  inst->sink = [records](std::string_view r) { records->emplace_back(r); };
  std::lock_guard lock(g.mutex);
  // Nested captures must end in reverse order of creation, since each one puts back what it found
  // here.
  state_->previous = std::move(g.capture);
  g.capture = std::move(inst);
  g.refresh_max();
}

ScopedCapture::~ScopedCapture() {
  Global& g = global();
  {
    std::lock_guard lock(g.mutex);
    // Frees this capture's logger and its sink under the lock, so no write can be using them.
    g.capture = std::move(state_->previous);
    g.refresh_max();
  }
  delete state_;
}

std::vector<std::string> ScopedCapture::records() const {
  std::lock_guard lock(global().mutex);
  // Returns a copy made under the lock, because other threads may still be appending.
  return *state_->records;
}

}  // namespace tovrin_zaza_lib::log
