// The process logger: leveled records with a target (the writing module's path, such as
// "tovrin_zaza_lib::docs_repos"), filtered per module and written whole to standard error.
//
// Record form (one line, further lines of the message indented by four blanks):
//
//   "[" <UTC time, RFC 3339 to whole seconds> "Z" " " <LEVEL, left-aligned in 5> " " <target> "]" " " <message> "\n"
//
//   [2026-12-15T20:31:07Z INFO  tovrin_zaza_lib] Created base index directory: /home/u/.local/share/com.tovrin.zaza/docs_indices
//
// With colours on, the brackets are dimmed and the level is coloured.
//
// Filters: a directive list in the form "module=level,module=level,level" (the variable
// TOVRIN_ZAZA_LOG). A module names a target and every target below it ("tovrin_zaza_lib"
// covers "tovrin_zaza_lib::mcp"); the longest matching module wins; a bare level sets the
// default; a bare module name enables every level for it. Level names: off, error, warn,
// info, debug, trace (any case). Colours: TOVRIN_ZAZA_LOG_STYLE = "always" | "never" |
// "auto" (the default: on when standard error is a terminal).
//
// Until a logger is installed, records are dropped.
//
// Thread safety: every function may be called from any thread; a record is formatted first
// and handed to the sink in one call under a lock, so records never interleave.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin_zaza_lib::log {

// Ordered by verbosity: a record passes a filter of level L when its level <= L.
enum class Level : std::uint8_t { Off = 0, Error, Warn, Info, Debug, Trace };

enum class Style { Auto, Always, Never };

// The target of the back-end library's root module.
inline constexpr std::string_view kRootTarget = "tovrin_zaza_lib";

// The environment variables read by Config::from_env.
inline constexpr const char* kFilterVariable = "TOVRIN_ZAZA_LOG";
inline constexpr const char* kStyleVariable = "TOVRIN_ZAZA_LOG_STYLE";

// One directive: `module` empty means the default level.
struct Directive {
  std::string module;
  Level level = Level::Trace;
};

struct Config {
  Level default_level = Level::Debug;
  std::vector<Directive> modules;  // per-module levels; at most one per module
  Style style = Style::Auto;

  // Parses a directive list. A bare level replaces default_level; invalid parts are
  // skipped (reported once on standard error). Never fails.
  static Config parse(std::string_view directives, std::string_view style = {});

  // parse() of TOVRIN_ZAZA_LOG and TOVRIN_ZAZA_LOG_STYLE (unset = empty).
  static Config from_env();

  // The level in force for `target`: the longest module that is `target` or one of its
  // parents ("a" is a parent of "a::b"), else default_level.
  Level level_for(std::string_view target) const;
};

// Receives each finished record (line end included) in one call.
using Sink = std::function<void(std::string_view record)>;

// Installs the process logger. Without a sink, records go to standard error.
// Fails with "a logger is already installed" when called a second time.
std::expected<void, std::string> install(Config config, Sink sink = {});

// True when a record of `level` for `target` would be written. Use it to skip building a
// costly message.
bool enabled(Level level, std::string_view target);

// Writes one record when the installed filter lets it through.
void write(Level level, std::string_view target, std::string_view message);

inline void error(std::string_view target, std::string_view message) { write(Level::Error, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::Warn, target, message); }
inline void info(std::string_view target, std::string_view message) { write(Level::Info, target, message); }
inline void debug(std::string_view target, std::string_view message) { write(Level::Debug, target, message); }
inline void trace(std::string_view target, std::string_view message) { write(Level::Trace, target, message); }

// The record for a message, as the logger writes it (line end included).
std::string format_record(Level level, std::string_view target, std::string_view message,
                          std::chrono::system_clock::time_point time, bool colour);

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE" ("OFF" for Off).
std::string_view level_name(Level level);

// The level named by `text` (case-insensitive), or nullopt.
std::optional<Level> parse_level(std::string_view text);

// For tests: while alive, records go to this capture (with `config`'s filter) instead of the
// installed logger; the previous state comes back on destruction. Not nestable across threads.
class ScopedCapture {
 public:
  explicit ScopedCapture(Config config = {});
  ~ScopedCapture();
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;

  // The records captured so far, each a whole record without colour.
  std::vector<std::string> records() const;

 private:
  struct State;
  State* state_;
};

}  // namespace tovrin_zaza_lib::log
