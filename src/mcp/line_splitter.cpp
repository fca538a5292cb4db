/*
 * Collects bytes in a buffer that outlives each call, so a line split over several reads is joined
 * before delivery.
 */
#include "mcp/line_splitter.h"

namespace tovrin_zaza_lib::mcp {

// A buffer grown by one big message is given back rather than kept for the connection's life.
constexpr std::size_t kKeptCapacity = 1 << 20;

void LineSplitter::feed(std::string_view bytes, const std::function<void(std::string_view)>& on_line,
                        const std::function<void()>& on_overflow) {
  while (!bytes.empty()) {
    auto nl = bytes.find('\n');
    std::string_view part = bytes.substr(0, nl);
    if (!discarding_) {
      // With a bound of 10 and 8 bytes buffered, 2 more fit and 3 overflow; a trailing "\r" counts
      // too.
      if (buffer_.size() + part.size() > max_) {
        buffer_.clear();
        buffer_.shrink_to_fit();
        discarding_ = true;
        on_overflow();
      } else {
        buffer_.append(part);
      }
    }
    if (nl == std::string_view::npos) return;
    bytes.remove_prefix(nl + 1);
    // This newline ends the oversized line, so normal collecting resumes with the next byte.
    if (discarding_) {
      discarding_ = false;
      continue;
    }
    std::string_view line = buffer_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) on_line(line);
    // Cleared only after the callback, because `line` points into this buffer and is valid just
    // for that call.
    buffer_.clear();
    if (buffer_.capacity() > kKeptCapacity) buffer_.shrink_to_fit();
  }
}

void LineSplitter::finish(const std::function<void(std::string_view)>& on_line) {
  std::string_view line = buffer_;
  if (!discarding_ && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!discarding_ && !line.empty()) on_line(line);
  // Resetting both fields lets the splitter start on a new stream.
  buffer_.clear();
  discarding_ = false;
}

}  // namespace tovrin_zaza_lib::mcp
