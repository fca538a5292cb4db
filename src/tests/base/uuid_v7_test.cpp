// Version-7 UUIDs: their text form, version and variant, the embedded time, and that text
// order is creation order, also across threads.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/uuid_v7.h"

namespace {

using tovrin_zaza_lib::project_files_indexing::new_uuid_v7;

TEST(UuidV7, FormVersionVariantAndTime) {
  // The clock is read before and after the call, so the time inside the id can be checked against
  // both ends.
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string id = new_uuid_v7();
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_TRUE(std::regex_match(
      id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << id;
  // The time is the first 48 bits, in milliseconds: eight hex digits, then four more from index 9,
  // past the dash.
  const long long ms = std::stoll(id.substr(0, 8) + id.substr(9, 4), nullptr, 16);
  EXPECT_GE(ms, before);
  EXPECT_LE(ms, after + 1);
}

TEST(UuidV7, TextOrderIsCreationOrder) {
  std::vector<std::string> ids;
  // Many of these ids fall into the same millisecond, so the time alone cannot order them; the
  // bits after it must grow as well.
  for (int i = 0; i < 200000; ++i) ids.push_back(new_uuid_v7());
  for (size_t i = 1; i < ids.size(); ++i) ASSERT_LT(ids[i - 1], ids[i]) << i;
}

TEST(UuidV7, ThreadsShareOneOrderAndNeverCollide) {
  constexpr int kThreads = 8, kEach = 20000;
  std::vector<std::vector<std::string>> per(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread appends only to its own vector, and `per` has its full size before the threads
      // start, so no lock is needed.
      for (int i = 0; i < kEach; ++i) per[t].push_back(new_uuid_v7());
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  for (const auto& v : per) {
    for (size_t i = 1; i < v.size(); ++i) ASSERT_LT(v[i - 1], v[i]);
    all.insert(v.begin(), v.end());
  }
  // Order is checked within each thread only; the set then shows that all 160000 ids differ.
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
}

}  // namespace
