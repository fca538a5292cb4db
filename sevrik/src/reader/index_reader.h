// IndexReader: holds an index's current Searcher and replaces it when a commit changes
// `meta.json`.
//
//   auto reader = index.reader();                     // OnCommit, 100 cached store blocks
//   Searcher searcher = reader->searcher();           // a share of the current snapshot
//
//   auto manual = index.reader_builder().reload_policy(ReloadPolicy::Manual).try_into();
//   manual->reload();                                 // opens the last commit now
//
// Reload policies:
//   OnCommit  the reader subscribes to the directory's watch of `meta.json`; after each
//             detected change (and once shortly after subscribing) it opens a new searcher
//             and swaps it in. A reload that fails logs, at level error under
//             "sevrik::reader", "Error while loading searcher after commit was detected. "
//             followed by the error's debug form, and keeps the previous searcher.
//   Manual    no subscription; the searcher changes only through `reload`.
//
// Opening a searcher (also the first one): under META_LOCK (so garbage collection cannot
// delete the commit's files meanwhile) read the last commit and open a SegmentReader per
// segment; then open a document store per segment. Errors: LockFailure when META_LOCK
// cannot be taken; the errors of Index::searchable_segment_metas and SegmentReader::open;
// IoError when a document store cannot be opened.
//
// Each new searcher gets the next generation id (0 for the first), and its generation is
// registered in the reader's inventory of living generations. Before a new searcher is
// swapped in (the first one included) the builder's warmers prepare it (reader/warming.h);
// a warmer's failure is the reload's failure and the new searcher is discarded. Without
// warmers (the default) nothing is warmed and no thread is started. Searchers handed out
// before a swap keep their snapshot for as long as they are held.
//
// Thread safety: `searcher` never blocks and may race freely with a reload from any
// thread: the current searcher is an atomically replaced shared pointer, so a caller gets
// the old or the new snapshot, whole. Reloads (watch callbacks and `reload`) may run at
// once; each swaps in a complete searcher. Warming takes the warming state's lock, so two
// reloads never warm at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/error.h"
#include "directory/watch_callback.h"
#include "index/index.h"
#include "reader/searcher.h"
#include "reader/warming.h"

namespace sevrik {

enum class ReloadPolicy { Manual, OnCommit };

class IndexReader;

class IndexReaderBuilder {
 public:
  explicit IndexReaderBuilder(Index index) : index_(std::move(index)) {}

  IndexReaderBuilder& reload_policy(ReloadPolicy policy) {
    reload_policy_ = policy;
    return *this;
  }
  // Blocks of decompressed documents each segment's store keeps cached.
  IndexReaderBuilder& doc_store_cache_num_blocks(size_t num_blocks) {
    doc_store_cache_num_blocks_ = num_blocks;
    return *this;
  }
  // The warmers that prepare every new searcher, held weakly: the caller keeps them alive.
  IndexReaderBuilder& warmers(std::vector<std::weak_ptr<Warmer>> warmers) {
    warmers_ = std::move(warmers);
    return *this;
  }
  // Threads that run the warmers of one searcher at once (at most one per warmer).
  IndexReaderBuilder& num_warming_threads(size_t num_threads) {
    num_warming_threads_ = num_threads;
    return *this;
  }

  // Opens the first searcher and, under OnCommit, subscribes to changes of meta.json.
  // Fails with the first searcher's error or the subscription's.
  Result<IndexReader> try_into() const;

 private:
  Index index_;
  ReloadPolicy reload_policy_ = ReloadPolicy::OnCommit;
  std::vector<std::weak_ptr<Warmer>> warmers_;
  size_t num_warming_threads_ = 1;
  size_t doc_store_cache_num_blocks_ = 100;
};

class IndexReader {
 public:
  // A share of the current snapshot.
  Searcher searcher() const { return *inner_->searcher.load(); }
  // Opens the last commit now and swaps it in. On failure the current searcher stays and
  // the error is returned.
  Result<void> reload() const { return inner_->reload(); }

 private:
  friend class IndexReaderBuilder;

  struct Inner {
    Index index;
    size_t doc_store_cache_num_blocks;
    std::shared_ptr<SearcherGenerationInventory> searcher_generation_inventory;
    WarmingState warming_state;
    std::atomic<uint64_t> searcher_generation_counter{0};
    std::atomic<std::shared_ptr<const Searcher>> searcher;

    Inner(Index index, size_t num_blocks, std::shared_ptr<SearcherGenerationInventory> inventory,
          WarmingState warming)
        : index(std::move(index)),
          doc_store_cache_num_blocks(num_blocks),
          searcher_generation_inventory(std::move(inventory)),
          warming_state(std::move(warming)) {}
    Result<Searcher> create_searcher();
    Result<void> reload();
  };

  IndexReader(std::shared_ptr<Inner> inner, WatchSubscription subscription)
      : inner_(std::move(inner)), subscription_(std::move(subscription)) {}

  std::shared_ptr<Inner> inner_;
  // Keeps the reload callback registered (none under Manual); dropping the reader drops it.
  WatchSubscription subscription_;
};

}  // namespace sevrik
