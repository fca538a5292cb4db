// Version-7 UUIDs (time-ordered) as the database stores identifiers: 36 characters of
// lower-case hexadecimal with hyphens, e.g. "01936d3e-7b2a-7c41-8e0f-5a1b2c3d4e5f".
//
// Layout of the 128 bits, most significant first:
//   48 bits  Unix time in milliseconds
//    4 bits  version, 0111
//   12 bits  counter, high part
//    2 bits  variant, 10
//   30 bits  counter, low part
//   32 bits  random
// The 42-bit counter starts at a random value below 2^41 in each new millisecond and is
// incremented for every further UUID within it; when it would overflow, the timestamp moves
// on by one millisecond. So within one process the text order of the UUIDs is the order in
// which they were made, even when the clock stands still or steps back.
//
// Thread safety: new_uuid_v7 may be called from any thread; one process-wide generator
// keeps the order across threads.
#pragma once

#include <cstddef>
#include <string>

namespace tovrin_zaza_lib::project_files_indexing {

// The length of the text form.
inline constexpr std::size_t kUuidTextLength = 36;

// A new version-7 UUID in its lower-case hyphenated text form.
std::string new_uuid_v7();

// The same, written to out[0, kUuidTextLength) (no terminating NUL), for callers that make
// many and keep them in a buffer of their own.
void write_new_uuid_v7(char* out);

}  // namespace tovrin_zaza_lib::project_files_indexing
