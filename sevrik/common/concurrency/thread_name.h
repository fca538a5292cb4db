// Names the calling thread so that it shows in debuggers, `top -H` and /proc.
//
// Linux keeps at most 15 bytes of a thread's name; longer names are cut to their first 15
// bytes ("thread-sevrik-meta-file-watcher" shows as "thread-sevrik-m").
//
// Thread safety: each call affects only the thread it names.
#pragma once

#include <string_view>
#include <thread>

namespace sevrik {

void set_current_thread_name(std::string_view name);

// Names `thread` (which must be running) from the thread that started it, so the name is
// in place when the caller goes on.
void set_thread_name(std::thread& thread, std::string_view name);

}  // namespace sevrik
