/*
 * Opens searchers for an index and publishes them to the readers that share it. try_into builds
 * one Inner, held both by the returned IndexReader and, under OnCommit, by the watch callback, so
 * manual and automatic reloads replace the same searcher. create_searcher does the opening and
 * warming but publishes nothing; reload and try_into store its result only after it has succeeded.
 * A failed reload therefore leaves the current searcher in place, while a failure in try_into
 * yields no reader.
 */
#include "reader/index_reader.h"

#include <string>
#include <utility>

#include "common/log.h"
#include "index/segment.h"

namespace sevrik {
namespace {

constexpr std::string_view kTarget = "sevrik::reader";

}  // namespace

Result<Searcher> IndexReader::Inner::create_searcher() {
  // Declared outside the locked block so that the opened readers outlive META_LOCK; the slower
  // work on stores and warmers then runs without it.
  std::vector<SegmentReader> readers;
  {
    auto meta_lock = index.directory().acquire_lock(META_LOCK);
    if (!meta_lock) return fail(SevrikError::lock_failure(std::move(meta_lock.error()), std::nullopt));
    auto metas = index.searchable_segment_metas();
    if (!metas) return fail(std::move(metas.error()));
    auto opened = open_segment_readers(index.segments(*metas));
    if (!opened) return fail(std::move(opened.error()));
    readers = std::move(*opened);
  }  // META_LOCK released: the readers' segment records now keep their files in use
  // The number is taken before the steps that can still fail, so ids are unique but may have gaps:
  // if the searcher numbered 1 fails to warm, the next one gets 2.
  const uint64_t generation_id = searcher_generation_counter.fetch_add(1);
  // This must come before the readers are moved into Searcher::create, which compares them with
  // this generation.
  auto generation =
      searcher_generation_inventory->track(SearcherGeneration::from_segment_readers(readers, generation_id));
  auto searcher = Searcher::create(index, std::move(readers), std::move(generation), doc_store_cache_num_blocks);
  if (!searcher) return fail(std::move(searcher.error()));
  if (auto warmed = warming_state.warm_new_searcher_generation(*searcher); !warmed) return fail(std::move(warmed.error()));
  return searcher;
}

Result<void> IndexReader::Inner::reload() {
  auto fresh = create_searcher();
  if (!fresh) return fail(std::move(fresh.error()));
  searcher.store(std::make_shared<const Searcher>(std::move(*fresh)));
  return {};
}

Result<IndexReader> IndexReaderBuilder::try_into() const {
  auto inventory = std::make_shared<SearcherGenerationInventory>();
  WarmingState warming(num_warming_threads_, warmers_, inventory);
  // The warming state already has its own pointer to this inventory. Both must share one, because
  // garbage collection compares warmed ids with the generations tracked by create_searcher.
  auto inner = std::make_shared<IndexReader::Inner>(index_, doc_store_cache_num_blocks_, std::move(inventory),
                                                    std::move(warming));
  auto first = inner->create_searcher();
  if (!first) return fail(std::move(first.error()));
  inner->searcher.store(std::make_shared<const Searcher>(std::move(*first)));
  WatchSubscription subscription;
  if (reload_policy_ == ReloadPolicy::OnCommit) {
    // The callback owns a share of Inner, so a reload in progress keeps its state even if the
    // reader goes away. It has no caller to return an error to, hence the log.
    auto watched = index_.directory().watch([inner] {
      if (auto r = inner->reload(); !r && log::enabled(log::Level::Error, kTarget)) {
        log::write(log::Level::Error, kTarget,
                   "Error while loading searcher after commit was detected. " + r.error().debug());
      }
    });
    if (!watched) return fail(std::move(watched.error()));
    subscription = std::move(*watched);
  }
  return IndexReader(std::move(inner), std::move(subscription));
}

IndexReaderBuilder Index::reader_builder() const { return IndexReaderBuilder(*this); }

Result<IndexReader> Index::reader() const { return reader_builder().try_into(); }

}  // namespace sevrik
