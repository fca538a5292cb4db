// Engine log records: a leveled message with a target (the module path of the code that
// writes it, such as "sevrik::directory::mmap_directory").
//
// The engine logs only what it does not return: debug for file opens, atomic writes and
// lock releases, info for detected `meta.json` changes and garbage collection, warn and
// error for failures it swallows. Records go to the sink installed with `set_sink`; the
// application installs one that forwards to its own logger. Until a sink is installed,
// records are dropped.
//
// Build a costly message only when `enabled` says it will be kept:
//   if (log::enabled(log::Level::Debug, kTarget)) log::write(log::Level::Debug, kTarget, "Open Read " + ...);
//
// Thread safety: every function may be called from any thread; the sink is called from the
// thread that writes the record and must be thread-safe itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace sevrik::log {

// Ordered by verbosity: a record of level L passes a filter of level F when L <= F.
enum class Level : uint8_t { Error = 1, Warn, Info, Debug, Trace };

struct Sink {
  // Whether a record of this level and target would be kept.
  std::function<bool(Level, std::string_view target)> enabled;
  // Receives one finished record.
  std::function<void(Level, std::string_view target, std::string_view message)> write;
};

// Installs (or, with an empty sink, removes) the process-wide sink.
void set_sink(Sink sink);

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

}  // namespace sevrik::log
