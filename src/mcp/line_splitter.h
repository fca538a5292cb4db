// Framing of the stdio transport: every JSON-RPC message is one line of UTF-8 JSON ended
// by "\n" (a "\r" before it is dropped); the JSON itself holds no raw newline.
//
//   stream  = *( message "\n" )
//   message = JSON text without a raw newline
//
// Example: {"jsonrpc":"2.0","id":1,"result":{"tools":[]}}\n
//
// LineSplitter cuts a byte stream into such lines. A line longer than the bound is not
// kept: its bytes are dropped up to the next newline and one overflow is reported in its
// place, so a runaway server costs bounded memory and the stream stays in step.
//
// Thread safety: none; one reader owns a splitter.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tovrin_zaza_lib::mcp {

class LineSplitter {
 public:
  explicit LineSplitter(std::size_t max_line_bytes) : max_(max_line_bytes) {}

  // Feeds `bytes`; calls on_line(line) for every complete line (without its "\r\n" or
  // "\n"; empty lines are skipped) and on_overflow() once for every line over the bound.
  void feed(std::string_view bytes, const std::function<void(std::string_view)>& on_line,
            const std::function<void()>& on_overflow);

  // At the end of the stream: hands over the last line if it had no newline.
  void finish(const std::function<void(std::string_view)>& on_line);

  // Bytes of the line still waiting for its newline.
  std::size_t pending() const { return buffer_.size(); }

 private:
  const std::size_t max_;
  std::string buffer_;
  bool discarding_ = false;
};

}  // namespace tovrin_zaza_lib::mcp
