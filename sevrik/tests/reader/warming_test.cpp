// Warmers of an index reader over a real folder: every new searcher is warmed once before
// it is published, a failing warmer keeps the previous searcher, dropped warmers are
// forgotten, warmers run on the caller's thread or on a named pool, and garbage collection
// learns the living generations once a searcher is gone.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "reader/warming.h"
#include "reader_fixture.h"

namespace sevrik {
namespace {

using testing::DocsIndex;
using testing::num_docs;

using Generations = std::vector<std::shared_ptr<const SearcherGeneration>>;

std::string current_thread_name() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// This process's threads: the kernel's id of each, with its name.
std::map<pid_t, std::string> process_threads() {
  std::map<pid_t, std::string> threads;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name)) threads[std::stoi(task.path().filename().string())] = name;
  }
  return threads;
}

// The ids of the threads named `name`.
std::set<pid_t> threads_named(const std::string& name) {
  std::set<pid_t> ids;
  for (const auto& [id, found] : process_threads()) {
    if (found == name) ids.insert(id);
  }
  return ids;
}

// The names of the warming pool's threads ("sevrik-warm-" and a number), one per thread.
std::multiset<std::string> warming_pool_threads() {
  std::multiset<std::string> names;
  for (const auto& [id, name] : process_threads()) {
    if (name.starts_with("sevrik-warm-") && name != "sevrik-warm-gc") names.insert(name);
  }
  return names;
}

// Records every call; `warm` runs `on_warm` first and fails with `failure` when set.
class RecordingWarmer final : public Warmer {
 public:
  struct Warmed {
    uint64_t generation_id;
    uint64_t num_docs;
    std::string thread;
  };

  Result<void> warm(const Searcher& searcher) override {
    if (on_warm) on_warm(searcher);
    std::lock_guard lock(mutex_);
    warmed_.push_back({searcher.generation().generation_id, num_docs(searcher), current_thread_name()});
    if (failure) return fail(*failure);
    return {};
  }

  void garbage_collect(const Generations& living) override {
    std::vector<uint64_t> ids;
    for (const auto& generation : living) ids.push_back(generation->generation_id);
    std::sort(ids.begin(), ids.end());
    {
      std::lock_guard lock(mutex_);
      collected_.push_back(ids);
      collecting_threads_.insert(gettid());
    }
    changed_.notify_all();
  }

  std::vector<Warmed> warmed() const {
    std::lock_guard lock(mutex_);
    return warmed_;
  }
  std::vector<uint64_t> warmed_ids() const {
    std::vector<uint64_t> ids;
    for (const Warmed& w : warmed()) ids.push_back(w.generation_id);
    return ids;
  }

  // Waits until garbage collection has been called `count` times and returns the living
  // generation ids of each call. Fails the test if it has not after a minute (a bound for
  // a stuck thread, not a timing assumption: the collection ticks once a second).
  std::vector<std::vector<uint64_t>> wait_for_collections(size_t count) const {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::minutes(1), [&] { return collected_.size() >= count; })) {
      ADD_FAILURE() << "garbage collection was not called " << count << " time(s)";
    }
    return collected_;
  }
  // The kernel's ids of the threads that called `garbage_collect`.
  std::set<pid_t> collecting_threads() const {
    std::lock_guard lock(mutex_);
    return collecting_threads_;
  }

  std::function<void(const Searcher&)> on_warm;
  std::optional<SevrikError> failure;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Warmed> warmed_;                     // guarded by mutex_
  std::vector<std::vector<uint64_t>> collected_;  // guarded by mutex_
  std::set<pid_t> collecting_threads_;            // guarded by mutex_
};

Result<IndexReader> manual_reader(const DocsIndex& docs, const std::vector<std::shared_ptr<RecordingWarmer>>& warmers,
                                  size_t num_warming_threads = 1) {
  std::vector<std::weak_ptr<Warmer>> weak(warmers.begin(), warmers.end());
  return docs.index.reader_builder()
      .reload_policy(ReloadPolicy::Manual)
      .warmers(std::move(weak))
      .num_warming_threads(num_warming_threads)
      .try_into();
}

TEST(Warming, EveryNewSearcherIsWarmedOnceBeforeItIsPublished) {
  DocsIndex docs;
  docs.commit({{"Alpha", "a.md", "first page"}});
  auto warmer = std::make_shared<RecordingWarmer>();
  const IndexReader* published = nullptr;
  std::vector<uint64_t> current_while_warming;
  warmer->on_warm = [&](const Searcher&) {
    if (published) current_while_warming.push_back(published->searcher().generation().generation_id);
  };
  auto reader = manual_reader(docs, {warmer});
  ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
  published = &*reader;
  EXPECT_EQ(warmer->warmed_ids(), (std::vector<uint64_t>{0}));

  docs.commit({{"Beta", "b.md", "second page"}});
  ASSERT_TRUE(reader->reload().has_value());
  ASSERT_TRUE(reader->reload().has_value());
  EXPECT_EQ(warmer->warmed_ids(), (std::vector<uint64_t>{0, 1, 2}));
  // While generation 1 was warmed the reader still handed out 0, and 1 while 2 was.
  EXPECT_EQ(current_while_warming, (std::vector<uint64_t>{0, 1}));
  EXPECT_EQ(reader->searcher().generation().generation_id, 2u);
  const auto warmed = warmer->warmed();
  EXPECT_EQ(warmed[0].num_docs, 1u);
  EXPECT_EQ(warmed[1].num_docs, 2u);
}

TEST(Warming, AFailingWarmerKeepsThePreviousSearcher) {
  DocsIndex docs;
  docs.commit({{"Alpha", "a.md", "first page"}});
  auto warmer = std::make_shared<RecordingWarmer>();
  warmer->failure = SevrikError::internal_error("cold");
  // The first searcher is warmed too: a reader cannot be opened past a failing warmer.
  auto refused = manual_reader(docs, {warmer});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().to_string(), "Internal error: 'cold'");

  warmer->failure.reset();
  auto reader = manual_reader(docs, {warmer});
  ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
  const uint64_t before = reader->searcher().generation().generation_id;
  docs.commit({{"Beta", "b.md", "second page"}});
  warmer->failure = SevrikError::internal_error("cold");
  auto failed = reader->reload();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().to_string(), "Internal error: 'cold'");
  EXPECT_EQ(reader->searcher().generation().generation_id, before);
  EXPECT_EQ(num_docs(reader->searcher()), 1u);

  warmer->failure.reset();
  ASSERT_TRUE(reader->reload().has_value());
  EXPECT_EQ(num_docs(reader->searcher()), 2u);
}

TEST(Warming, ADroppedWarmerIsForgotten) {
  DocsIndex docs;
  docs.commit({{"Alpha", "a.md", "first page"}});
  auto kept = std::make_shared<RecordingWarmer>();
  auto dropped = std::make_shared<RecordingWarmer>();
  std::weak_ptr<RecordingWarmer> dropped_weak = dropped;
  auto reader = manual_reader(docs, {kept, dropped});
  ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
  EXPECT_EQ(dropped->warmed_ids(), (std::vector<uint64_t>{0}));
  dropped.reset();
  ASSERT_TRUE(dropped_weak.expired());
  ASSERT_TRUE(reader->reload().has_value());
  EXPECT_EQ(kept->warmed_ids(), (std::vector<uint64_t>{0, 1}));

  // Once no warmer is left, reloading goes on without warming.
  kept.reset();
  ASSERT_TRUE(reader->reload().has_value());
  EXPECT_EQ(reader->searcher().generation().generation_id, 2u);
}

TEST(Warming, WithoutWarmersNoWarmingThreadStarts) {
  DocsIndex docs;
  docs.commit({{"Alpha", "a.md", "first page"}});
  const std::set<pid_t> gc_threads = threads_named("sevrik-warm-gc");
  auto reader = docs.index.reader_builder().reload_policy(ReloadPolicy::Manual).num_warming_threads(4).try_into();
  ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
  docs.commit({{"Beta", "b.md", "second page"}});
  ASSERT_TRUE(reader->reload().has_value());
  EXPECT_EQ(num_docs(reader->searcher()), 2u);
  EXPECT_EQ(threads_named("sevrik-warm-gc"), gc_threads);
}

TEST(Warming, OneWarmingThreadRunsTheWarmersInTurnOnTheCallersThread) {
  DocsIndex docs;
  docs.commit({{"Alpha", "a.md", "first page"}});
  std::vector<int> order;
  auto first = std::make_shared<RecordingWarmer>();
  auto second = std::make_shared<RecordingWarmer>();
  first->on_warm = [&](const Searcher&) { order.push_back(1); };
  second->on_warm = [&](const Searcher&) { order.push_back(2); };
  auto reader = manual_reader(docs, {first, second}, 1);
  ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  const std::string caller = current_thread_name();
  EXPECT_EQ(first->warmed().at(0).thread, caller);
  EXPECT_EQ(second->warmed().at(0).thread, caller);
}

// Each warmer waits until both are warming, so they can only finish on two threads at once;
// while both wait, the process's pool threads are listed: exactly the two of this pool,
// whichever threads the jobs happened to run on.
TEST(Warming, TwoWarmersOnFourThreadsUseAPoolOfTwoNamedThreads) {
  DocsIndex docs;
  docs.commit({{"Alpha", "a.md", "first page"}});
  std::mutex mutex;
  std::condition_variable changed;
  int warming = 0;                            // guarded by mutex
  std::multiset<std::string> pool_threads;    // guarded by mutex; listed by the second warmer to arrive
  auto meet = [&](const Searcher&) {
    std::unique_lock lock(mutex);
    if (++warming == 2) pool_threads = warming_pool_threads();
    changed.notify_all();
    // A bound for a pool that runs the warmers one after the other, not a timing assumption.
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::minutes(1), [&] { return warming >= 2; }))
        << "the warmers never ran at the same time";
  };
  auto first = std::make_shared<RecordingWarmer>();
  auto second = std::make_shared<RecordingWarmer>();
  first->on_warm = meet;
  second->on_warm = meet;
  auto reader = manual_reader(docs, {first, second}, 4);
  ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
  EXPECT_EQ(pool_threads, (std::multiset<std::string>{"sevrik-warm-0", "sevrik-warm-1"}));
  const std::set<std::string> threads{first->warmed().at(0).thread, second->warmed().at(0).thread};
  EXPECT_EQ(threads, (std::set<std::string>{"sevrik-warm-0", "sevrik-warm-1"}));
}

TEST(Warming, GarbageCollectionLearnsTheLivingGenerationsOnceASearcherIsGone) {
  DocsIndex docs;
  docs.commit({{"Alpha", "a.md", "first page"}});
  auto warmer = std::make_shared<RecordingWarmer>();
  // Earlier readers of this process may have started collection threads of their own; the
  // first warming of this reader starts one more, and only that one knows this warmer.
  const std::set<pid_t> before = threads_named("sevrik-warm-gc");
  auto reader = manual_reader(docs, {warmer});
  ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
  std::set<pid_t> started;
  std::ranges::set_difference(threads_named("sevrik-warm-gc"), before, std::inserter(started, started.end()));
  ASSERT_EQ(started.size(), 1u);
  std::optional<Searcher> held = reader->searcher();  // generation 0 stays alive
  docs.commit({{"Beta", "b.md", "second page"}});
  ASSERT_TRUE(reader->reload().has_value());  // generation 1
  ASSERT_TRUE(reader->reload().has_value());  // generation 2; nobody holds 1 any more

  auto calls = warmer->wait_for_collections(1);
  EXPECT_EQ(calls.at(0), (std::vector<uint64_t>{0, 2}));

  held.reset();
  calls = warmer->wait_for_collections(2);
  EXPECT_EQ(calls.at(1), (std::vector<uint64_t>{2}));
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(warmer->collecting_threads(), started);
}

}  // namespace
}  // namespace sevrik
