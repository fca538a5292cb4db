/*
 * Copies at most 15 bytes of a name into a NUL-terminated string, since pthread_setname_np refuses
 * a longer name instead of cutting it.
 */
#include "common/concurrency/thread_name.h"

#include <pthread.h>

#include <string>

namespace sevrik {

void set_current_thread_name(std::string_view name) {
  std::string cut(name.substr(0, 15));
  pthread_setname_np(pthread_self(), cut.c_str());
}

void set_thread_name(std::thread& thread, std::string_view name) {
  std::string cut(name.substr(0, 15));
  pthread_setname_np(thread.native_handle(), cut.c_str());
}

}  // namespace sevrik
