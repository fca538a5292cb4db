// Test helpers for checking pruned top-k collection against the exhaustive loop: random
// pages of words with very different frequencies, a weight's top k collected both ways,
// and their comparison (the same documents in the same order, bit-identical scores).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "collector/top_docs.h"
#include "collector/top_n_computer.h"
#include "test_searcher.h"

namespace sevrik::testing {

// Words of very different frequencies: the first few in most pages, the last in a handful.
inline std::string word(std::mt19937& rng, size_t vocabulary) {
  const double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
  const auto i = static_cast<size_t>(std::pow(static_cast<double>(vocabulary), u)) - 1;
  return "w" + std::to_string(std::min(i, vocabulary - 1));
}

inline std::vector<Page> random_pages(std::mt19937& rng, size_t count, size_t vocabulary) {
  std::vector<Page> pages(count);
  for (size_t i = 0; i < count; ++i) {
    Page& p = pages[i];
    const size_t title_words = rng() % 5;
    for (size_t w = 0; w < title_words; ++w) p.title += word(rng, vocabulary) + " ";
    // Some pages are long, so that one occurrence in them scores low.
    const size_t body_words = rng() % 8 == 0 ? 200 + rng() % 400 : 3 + rng() % 40;
    for (size_t w = 0; w < body_words; ++w) p.content += word(rng, vocabulary) + " ";
    p.path = "p" + std::to_string(i);
  }
  return pages;
}

// Every matching document with its score (the weight's exhaustive loop), best first.
inline TopDocs::Fruit exhaustive_top(const Weight& weight, const TestSearcher& searcher, size_t k) {
  std::vector<ScoredDoc<DocAddress>> all;
  const auto readers = searcher.segment_readers();
  for (uint32_t ord = 0; ord < readers.size(); ++ord) {
    auto run = weight.for_each(readers[ord], [&](DocId doc, float score) { all.push_back({score, {ord, doc}}); });
    EXPECT_TRUE(run.has_value());
  }
  std::sort(all.begin(), all.end(), comes_before<DocAddress>);
  TopDocs::Fruit out;
  for (size_t i = 0; i < std::min(k, all.size()); ++i) out.emplace_back(all[i].score, all[i].doc);
  return out;
}

// The top k as a search collects it: each segment through the weight's for_each_pruning.
inline TopDocs::Fruit pruned_top(const Weight& weight, const TestSearcher& searcher, size_t k) {
  const TopDocs top = TopDocs::with_limit(k);
  std::vector<TopDocs::Fruit> fruits;
  const auto readers = searcher.segment_readers();
  for (uint32_t ord = 0; ord < readers.size(); ++ord) {
    auto fruit = top.collect_segment(weight, ord, readers[ord]);
    EXPECT_TRUE(fruit.has_value());
    if (fruit) fruits.push_back(std::move(*fruit));
  }
  return top.merge_fruits(std::move(fruits));
}

// The same documents in the same order with bit-identical scores.
inline void expect_same_top(const TopDocs::Fruit& got, const TopDocs::Fruit& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].second, expected[i].second) << "rank " << i;
    ASSERT_EQ(std::bit_cast<uint32_t>(got[i].first), std::bit_cast<uint32_t>(expected[i].first)) << "rank " << i;
  }
}

}  // namespace sevrik::testing
