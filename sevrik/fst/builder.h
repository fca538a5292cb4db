// Builder: compiles keys given in strictly increasing byte order, each with a u64 output,
// into the transducer format of format.h, streaming every node to the sink as soon as it is
// frozen. Memory is bounded by the longest key: only the path of the previous key is held,
// plus a fixed registry of 20,000 recently written nodes that lets equal suffixes share
// their bytes.
//
//   VecWriter out;
//   auto b = Builder::create(out);         // writes the 16-byte header
//   b->insert(key, 7);                     // DuplicateKey / OutOfOrder / Io
//   b->into_inner();                       // writes the footer, flushes `out`
//
// Results: every operation returns nothing on success; a key order violation returns
// raw::Error DuplicateKey or OutOfOrder and leaves the builder unchanged; a sink failure is
// returned as Error::Io, after which the builder must not be used again.
//
// Thread safety: a builder and its sink belong to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "common/write.h"
#include "fst/error.h"

namespace sevrik::fst {

struct BuilderTransition {
  uint8_t input = 0;
  uint64_t output = 0;
  uint64_t target = 0;
};

struct BuilderNode {
  bool is_final = false;
  uint64_t final_output = 0;
  std::vector<BuilderTransition> trans;

  // Copies `other` into this node, keeping this node's transition storage.
  void clone_from(const BuilderNode& other) {
    is_final = other.is_final;
    final_output = other.final_output;
    trans.assign(other.trans.begin(), other.trans.end());
  }
  bool operator==(const BuilderNode& other) const;
};

class Builder {
 public:
  // Writes the header (format version 2, then `fst_type`) to `sink`, which must outlive
  // the builder.
  static FstResult<std::unique_ptr<Builder>> create(Write& sink, uint64_t fst_type = kMapType);
  static constexpr uint64_t kMapType = 0;

  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;
  ~Builder();

  FstResult<void> insert(std::span<const uint8_t> key, uint64_t output);
  FstResult<void> insert(std::string_view key, uint64_t output) {
    return insert(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(key.data()), key.size()), output);
  }
  // Inserts every (key, output) pair of `pairs` in order, stopping at the first error
  // (keys must strictly increase, as for `insert`).
  template <typename Range>
  FstResult<void> extend_iter(const Range& pairs) {
    for (const auto& [key, output] : pairs) {
      if (auto r = insert(key, output); !r) return r;
    }
    return {};
  }
  // Finishes the transducer: freezes the remaining nodes, writes the root and the footer
  // and flushes the sink. The builder must not be used afterwards.
  FstResult<void> into_inner();

  // Bytes written so far (header included).
  uint64_t bytes_written() const { return flushed_ + buf_.size(); }
  uint64_t len() const { return num_keys_; }

 private:
  struct Unfinished;
  class Registry;

  explicit Builder(Write& sink);
  FstResult<void> compile_from(size_t depth);
  FstResult<uint64_t> compile(const BuilderNode& node);
  FstResult<void> maybe_flush();
  FstResult<void> flush_buffer();
  size_t find_common_prefix_and_set_output(std::span<const uint8_t> key, uint64_t& out);
  void add_suffix(std::span<const uint8_t> suffix, uint64_t out);
  Unfinished& push_entry();

  Write& sink_;
  std::vector<uint8_t> buf_;  // nodes not yet handed to the sink
  uint64_t flushed_ = 0;      // bytes handed to the sink
  std::vector<Unfinished> stack_;
  size_t depth_ = 0;  // live entries of stack_ (the rest keep their storage for reuse)
  std::unique_ptr<Registry> registry_;
  std::vector<uint8_t> last_key_;
  bool has_last_key_ = false;
  uint64_t last_addr_;
  uint64_t num_keys_ = 0;
};

using MapBuilder = Builder;

}  // namespace sevrik::fst
