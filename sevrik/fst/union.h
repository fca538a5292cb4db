// Union: merges several key-ordered streams into one that yields each distinct key once,
// with the output of every input stream that holds it.
//
//   std::vector<std::unique_ptr<Streamer>> inputs = ...;
//   Union u(std::move(inputs));
//   while (auto item = u.next()) {
//     item->key;      // the key
//     item->outputs;  // (stream index, output) for each stream holding it, by output
//   }
//
// The inputs sit in a binary heap of slots, smallest key first (equal keys: smaller output
// first). A slot's key vector is reused, and so is the outputs list; each key costs one
// heap pop and one refill per stream that holds it. An input that returned none is never
// called again. The views returned by `next` stay valid until the next call.
//
// Thread safety: a union belongs to one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "fst/stream.h"

namespace sevrik::fst {

struct IndexedOutput {
  size_t index = 0;  // position of the stream in the input list
  uint64_t value = 0;
};

struct UnionItem {
  std::span<const uint8_t> key;
  std::span<const IndexedOutput> outputs;
};

class StreamHeap {
 public:
  struct Slot {
    std::vector<uint8_t> key;
    size_t index = 0;
    uint64_t output = 0;
  };

  explicit StreamHeap(std::vector<std::unique_ptr<Streamer>> streams);

  // Advances the slot's stream: its next key goes back on the heap; at the end of the stream
  // the slot is dropped.
  void refill(Slot slot);
  std::optional<Slot> pop();
  // The smallest slot, or nullptr when the heap is empty.
  const Slot* peek() const { return heap_.empty() ? nullptr : &heap_.front(); }
  bool corrupted() const;

 private:
  std::vector<std::unique_ptr<Streamer>> streams_;
  std::vector<Slot> heap_;
};

class Union {
 public:
  explicit Union(std::vector<std::unique_ptr<Streamer>> streams) : heap_(std::move(streams)) {}

  std::optional<UnionItem> next();
  // Whether an input stream ended on corrupt data.
  bool corrupted() const { return heap_.corrupted(); }

 private:
  StreamHeap heap_;
  std::optional<StreamHeap::Slot> current_;
  std::vector<IndexedOutput> outputs_;
};

}  // namespace sevrik::fst
