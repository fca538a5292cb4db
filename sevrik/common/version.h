// Version: the engine version recorded in every file footer, and Incompatibility, the
// reason an index written by another engine build cannot be read.
//
// Incompatibility texts (also its debug form):
//   IndexFormatMismatch: "Library version: 6, index version: 5. Change sevrik to a version
//     compatible with index format 5 (e.g. 0.21.x) and rebuild your project."
//   CompressionMismatch: "Library was compiled with \"lz4\" compression, index was compressed
//     with \"zstd\". Change the feature flag to \"zstd\" and rebuild the library"
//
// Thread safety: plain values.
#pragma once

#include <cstdint>
#include <string>

namespace sevrik {

struct Version {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t patch = 0;
  uint32_t index_format_version = 0;
  bool operator==(const Version&) const = default;
};

class Incompatibility {
 public:
  enum class Kind : uint8_t { IndexFormatMismatch, CompressionMismatch };

  static Incompatibility index_format_mismatch(Version library_version, Version index_version);
  static Incompatibility compression_mismatch(std::string library_compression_format,
                                              std::string index_compression_format);

  Kind kind() const { return kind_; }
  const Version& library_version() const { return library_version_; }
  const Version& index_version() const { return index_version_; }
  const std::string& library_compression_format() const { return library_compression_; }
  const std::string& index_compression_format() const { return index_compression_; }

  // The text above; used as display text and as debug form.
  std::string to_string() const;

 private:
  Kind kind_ = Kind::IndexFormatMismatch;
  Version library_version_;
  Version index_version_;
  std::string library_compression_;
  std::string index_compression_;
};

}  // namespace sevrik
