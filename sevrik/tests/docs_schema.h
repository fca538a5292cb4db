// Test fixture: the schema of the documentation search (title, path, content), the schema most
// engine tests build their indexes and documents on.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "schema/schema.h"

namespace sevrik::testing {

// title and content tokenized and stored; path with `path_options` (by default one stored
// raw token); then the fields of `more`.
inline Schema docs_schema(TextOptions path_options = RAW_STRING | STORED_FLAG, std::vector<FieldEntry> more = {}) {
  SchemaBuilder b;
  EXPECT_TRUE(b.add_text_field("title", TOKENIZED_TEXT | STORED_FLAG).has_value());
  EXPECT_TRUE(b.add_text_field("path", path_options).has_value());
  EXPECT_TRUE(b.add_text_field("content", TOKENIZED_TEXT | STORED_FLAG).has_value());
  for (FieldEntry& entry : more) EXPECT_TRUE(b.add_field(std::move(entry)).has_value());
  return std::move(b).build();
}

}  // namespace sevrik::testing
