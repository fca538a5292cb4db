// panic: stops the process when an internal contract is broken.
//
// Use it only for a caller's programming error that no stored data and no user input can
// reach (a document recorded twice, a section opened twice, an id outside a table the
// caller built). Everything a damaged file or a user can cause is an error value instead.
//
// Thread safety: may be called from any thread; it does not return.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace sevrik {

// Writes `message` and a line feed to standard error, then aborts the process.
[[noreturn]] inline void panic(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace sevrik
