// Scanning JSON text without parsing it: a tracker that tells, byte by byte, whether the scan
// is inside a string, so that brackets and braces inside strings are not counted. Used where
// a value's extent or nesting must be known before (or instead of) parsing it.
//
//   {"a": "]"}     bytes outside strings: { : } and the blanks; the quotes and "a", "]" are inside
//
// Thread safety: a tracker belongs to one scan; it is a small value.
#pragma once

namespace sevrik {

class JsonStringTracker {
 public:
  // Takes the next byte; true when it lies outside every string, false when it opens a
  // string, is part of one (escapes included) or closes it.
  bool outside_string(char c) {
    if (in_string_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        in_string_ = false;
      }
      return false;
    }
    if (c == '"') {
      in_string_ = true;
      return false;
    }
    return true;
  }

 private:
  bool in_string_ = false;
  bool escaped_ = false;
};

}  // namespace sevrik
