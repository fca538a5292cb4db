// Names the calling thread so that it shows in debuggers, `top -H` and /proc.
//
// Linux keeps at most 15 bytes of a thread's name; longer names are cut to their first 15
// bytes ("thread-sevrik-meta-file-watcher" shows as "thread-sevrik-m").
//
// Thread safety: affects only the calling thread.
#pragma once

#include <string_view>

namespace sevrik {

void set_current_thread_name(std::string_view name);

}  // namespace sevrik
