#include "common/log.h"

#include <memory>
#include <mutex>

namespace sevrik::log {

namespace {
// The sink is replaced rarely and read on every record: readers take a shared copy.
std::mutex g_mutex;
std::shared_ptr<const Sink> g_sink;  // guarded by g_mutex

std::shared_ptr<const Sink> current() {
  std::lock_guard lock(g_mutex);
  return g_sink;
}
}  // namespace

void set_sink(Sink sink) {
  std::shared_ptr<const Sink> next;
  if (sink.enabled && sink.write) next = std::make_shared<const Sink>(std::move(sink));
  std::lock_guard lock(g_mutex);
  g_sink = std::move(next);
}

bool enabled(Level level, std::string_view target) {
  auto sink = current();
  return sink && sink->enabled(level, target);
}

void write(Level level, std::string_view target, std::string_view message) {
  auto sink = current();
  if (sink && sink->enabled(level, target)) sink->write(level, target, message);
}

}  // namespace sevrik::log
