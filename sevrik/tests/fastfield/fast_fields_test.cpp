// A schema without fast fields: the writer only counts documents, the `.fast` file holds no
// column and the readers open on it with no column for any name.
#include <gtest/gtest.h>

#include "common/file_slice.h"
#include "common/write.h"
#include "fastfield/fast_field_readers.h"
#include "fastfield/fast_fields_writer.h"

namespace sevrik {
namespace {

TEST(FastFieldsNoFastField, WriterCountsDocumentsAndReadersFindNoColumn) {
  auto b = Schema::builder();
  ASSERT_TRUE(b.add_text_field("title", TOKENIZED_TEXT | STORED_FLAG));
  ASSERT_TRUE(b.add_text_field("path", RAW_STRING | STORED_FLAG));
  const Schema schema = std::move(b).build();

  auto writer = FastFieldsWriter::from_schema_and_tokenizer_manager(schema, TokenizerManager::create_default());
  ASSERT_TRUE(writer.has_value());
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(writer->add_document(SevrikDocument()).has_value());
  EXPECT_EQ(writer->doc_count(), 7u);
  VecWriter out;
  ASSERT_TRUE(writer->serialize(out).has_value());

  auto readers = FastFieldReaders::open(FileSlice::from_bytes(out.take()), schema);
  ASSERT_TRUE(readers.has_value());
  EXPECT_EQ(readers->num_rows(), 7u);
  for (std::string_view name : {"title", "path", "missing"}) {
    auto handles = readers->dynamic_column_handles(name);
    ASSERT_TRUE(handles.has_value());
    EXPECT_TRUE(handles->empty()) << name;
  }
}

}  // namespace
}  // namespace sevrik
