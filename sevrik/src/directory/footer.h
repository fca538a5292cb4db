// Footer: the trailer of every file written through the managed directory, and
// FooterProxy, the writer that appends it.
//
// Layout of a footed file (integers little-endian):
//
//   file   := body footer_json footer_len:u32 magic:u32
//   body   := the N bytes the file's writer wrote
//   footer_json := compact JSON, keys in this order:
//                  {"version":{"major":M,"minor":m,"patch":p,"index_format_version":F},"crc":C}
//   footer_len  := L, the byte length of footer_json (at most 50,000 when read)
//   magic       := 1337 (0x539), so every footed file ends with 39 05 00 00
//
// C is the CRC-32 (IEEE 802.3) of the body, computed while it is written; it is not
// checked when reading. Example: an empty body written by version 0.22.0 (format 6) is
//   {"version":{"major":0,"minor":22,"patch":0,"index_format_version":6},"crc":0}
//   4D 00 00 00  39 05 00 00
// (77 bytes of JSON, then L = 77 and the magic).
//
// Reading accepts the keys in any order, skips unknown keys, refuses a repeated or
// missing key, and also accepts an array of the values in field order. Index format
// versions 4, 5 and 6 are readable.
//
// Thread safety: Footer is a plain value; a FooterProxy is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "common/file_slice.h"
#include "common/io_error.h"
#include "common/version.h"
#include "common/write.h"

namespace sevrik {

// The engine version written into every footer.
inline constexpr Version VERSION{0, 22, 0, 6};

// The magic number that ends every footed file.
inline constexpr uint32_t kFooterMagicNumber = 1337;
// The largest footer JSON a reader accepts.
inline constexpr uint32_t kFooterMaxLen = 50000;

struct Footer {
  Version version;
  uint32_t crc = 0;

  // A footer of VERSION with the given CRC.
  static Footer with_crc(uint32_t crc) { return Footer{VERSION, crc}; }

  // The compact JSON form above.
  std::string to_json() const;
  // Parses the JSON form. Errors: InvalidData for malformed or wrong content,
  // UnexpectedEof when the text ends early; the message is the JSON reader's.
  static IoResult<Footer> from_json(std::string_view json);

  // Splits a footed file into its footer and its body. Errors, checked in this order:
  //   shorter than 4 bytes   UnexpectedEof "File corrupted. The file is smaller than 4 bytes (len=<n>)"
  //   shorter than 8 bytes   UnexpectedEof "failed to fill whole buffer"
  //   wrong magic            InvalidData "Footer magic byte mismatch. ..."
  //   L > 50,000             InvalidData "Footer seems invalid as it suggests a footer len of <L>. ..."
  //   shorter than L + 8     UnexpectedEof "File corrupted. The file is smaller than it's footer bytes (len=<L+8>)."
  //   bad JSON               the JSON reader's error (see from_json)
  static IoResult<std::pair<Footer, FileSlice>> extract_footer(const FileSlice& file);

  // Whether this engine reads files of the footer's index format (4 to 6).
  bool is_compatible() const;
  bool operator==(const Footer&) const = default;
};

// Wraps a file's writer: passes bytes through while computing their CRC, and on
// termination appends the footer and terminates the inner writer.
class FooterProxy final : public TerminatingWrite {
 public:
  explicit FooterProxy(std::unique_ptr<TerminatingWrite> inner);

  // The CRC covers exactly the bytes the inner writer accepted.
  IoResult<size_t> write(std::span<const uint8_t> buf) override;
  IoResult<void> flush() override;
  // Writes footer JSON, its length and the magic straight to the inner writer, then
  // terminates it. A second call fails with Other "footer already written".
  IoResult<void> terminate_ref() override;

 private:
  std::unique_ptr<TerminatingWrite> inner_;
  unsigned long crc_;
};

}  // namespace sevrik
