// Test helpers of the search-index tests: the module's log records without their time
// stamps, and indexes the engine makes without the index store's schema check (so that a
// test can hand the store an index of another schema).
#pragma once

#include "base/logger.h"

#include <gtest/gtest.h>

#include "common/error.h"
#include "directory/mmap_directory.h"
#include "index/index.h"
#include "schema/field_type.h"
#include "schema/schema.h"

#include <filesystem>
#include <string>
#include <vector>

namespace search_idx_test {

// Records of the search-index module, each without its time stamp ("WARN  target] text").
inline std::vector<std::string> module_records(const tovrin_zaza_lib::log::ScopedCapture& capture) {
  std::vector<std::string> out;
  for (const auto& record : capture.records()) {
    if (record.find(" tovrin_zaza_lib::search_idx] ") == std::string::npos) continue;
    std::string text = record.substr(record.find("Z ") + 2);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    out.push_back(text);
  }
  return out;
}

inline bool has_record_starting(const std::vector<std::string>& records, const std::string& start) {
  for (const auto& r : records) {
    if (r.starts_with(start)) return true;
  }
  return false;
}

// An index over `schema` in `dir` (created when missing), opened or made by the engine itself.
inline sevrik::Result<sevrik::Index> create_index(const std::filesystem::path& dir, const sevrik::Schema& schema) {
  std::filesystem::create_directories(dir);
  auto directory = sevrik::MmapDirectory::open(dir);
  if (!directory) return sevrik::fail(sevrik::SevrikError(directory.error()));
  return sevrik::Index::open_or_create(*directory, schema);
}

// A schema of one tokenized text field, "title": not the documentation schema.
inline sevrik::Schema title_only_schema() {
  sevrik::SchemaBuilder builder;
  EXPECT_TRUE(builder.add_text_field("title", sevrik::TOKENIZED_TEXT));
  return std::move(builder).build();
}

}  // namespace search_idx_test
