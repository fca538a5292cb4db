// Where the shell's own records go. The shell writes a few records of its own (a damaged
// embedded file, a refused navigation, a crashed page process, local storage that cannot be
// kept, and how far a start has come: shell/startup_records.h); the application that builds it passes a sink (Builder::log_sink) that forwards
// them to its logger. Without a sink the records are dropped.
//
// Thread safety: the shell calls the sink on the GTK main thread; a sink that is also used
// elsewhere must be safe to call from any thread.
#pragma once

#include <functional>
#include <string_view>

namespace shell {

// Ordered by verbosity, most severe first.
enum class LogLevel { Error, Warn, Info, Debug, Trace };

// Receives one record: its level, the writing part's target ("shell") and the message.
using LogSink = std::function<void(LogLevel level, std::string_view target, std::string_view message)>;

}  // namespace shell
