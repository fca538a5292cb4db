// Document id mapping: the inverse list, reordering per-document lists (opstamps), and the
// mapping of a sorted index computed from the fast-field writer's column order.
#include "indexer/doc_id_mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "indexer/index_sorting.h"
#include "schema/schema.h"

namespace sevrik {
namespace {

TEST(DocIdMapping, InverseAndLookups) {
  // The position is the new id and the value the old one: new document 0 was old document 2.
  // Inverted, old 0 becomes 1, old 1 becomes 2 and old 2 becomes 0.
  const DocIdMapping mapping = DocIdMapping::from_new_id_to_old_id({2, 0, 1});
  EXPECT_EQ(std::vector<uint32_t>(mapping.old_to_new_ids().begin(), mapping.old_to_new_ids().end()),
            (std::vector<uint32_t>{1, 2, 0}));
  EXPECT_EQ(std::vector<uint32_t>(mapping.iter_old_doc_ids().begin(), mapping.iter_old_doc_ids().end()),
            (std::vector<uint32_t>{2, 0, 1}));
  EXPECT_EQ(mapping.num_new_doc_ids(), 3u);
  EXPECT_EQ(mapping.get_old_doc_id(0), 2u);
  EXPECT_EQ(mapping.get_new_doc_id(2), 0u);
}

TEST(DocIdMapping, InverseCoversTheLargestOldIdAndZeroesTheUnnamed) {
  // The largest old id is 4, so the inverse has five entries. Old 4 maps to new 0 by right, while
  // old 0, 2 and 3 hold 0 only because nothing names them; a 0 in the inverse therefore does not
  // prove that a document was kept.
  const DocIdMapping mapping = DocIdMapping::from_new_id_to_old_id({4, 1});
  EXPECT_EQ(std::vector<uint32_t>(mapping.old_to_new_ids().begin(), mapping.old_to_new_ids().end()),
            (std::vector<uint32_t>{0, 1, 0, 0, 0}));
  const DocIdMapping empty = DocIdMapping::from_new_id_to_old_id({});
  EXPECT_EQ(empty.num_new_doc_ids(), 0u);
  EXPECT_TRUE(empty.old_to_new_ids().empty());
}

TEST(DocIdMapping, OpstampsFollowTheNewOrder) {
  const DocIdMapping mapping = DocIdMapping::from_new_id_to_old_id({2, 0, 1});
  const std::vector<uint64_t> opstamps = {10, 11, 12};
  // New document 0 takes the entry of old document 2, which is 12; then come old 0 and old 1 with
  // 10 and 11.
  EXPECT_EQ(mapping.to_new_order(std::span<const uint64_t>(opstamps)), (std::vector<uint64_t>{12, 10, 11}));
}

TEST(DocIdMappingDeathTest, IdsOutsideTheMappingStop) {
  // This style runs the death test in a freshly started copy of the test program, not just in a
  // fork of the current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const DocIdMapping mapping = DocIdMapping::from_new_id_to_old_id({2, 0, 1});
  EXPECT_DEATH((void)mapping.get_old_doc_id(3), "new doc id 3 is outside 0..3");
  // Two entries cover old ids 0 and 1, but the mapping's first old id is already 2.
  const std::vector<uint8_t> too_short = {1, 2};
  EXPECT_DEATH((void)mapping.to_new_order(std::span<const uint8_t>(too_short)), "old doc id 2 is outside 0..2");
}

// A fast-field writer that sorts one column of values held in arrival order, and records
// what it was asked.
struct ColumnOrder {
  std::string column;
  std::vector<uint64_t> values;
  std::vector<std::string> asked;

  std::vector<uint32_t> sort_order(std::string_view name, uint32_t num_docs, bool descending) {
    // Noted before the column is compared, so that a request for an unknown column is recorded
    // too.
    asked.push_back(std::string(name) + "/" + std::to_string(num_docs) + (descending ? "/desc" : "/asc"));
    // An empty order tells the caller that this field has no column.
    if (name != column) return {};
    std::vector<uint32_t> order(num_docs);
    for (uint32_t i = 0; i < num_docs; ++i) order[i] = i;
    // The sort is stable and both comparisons are strict, so documents with equal values keep
    // their arrival order in either direction.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return descending ? values[a] > values[b] : values[a] < values[b];
    });
    return order;
  }
};

Schema sort_schema() {
  SchemaBuilder builder;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns one.
  EXPECT_TRUE(builder.add_field(FieldEntry("rank", FieldType::u64(NumericOptions{.indexed = true, .fast = true})))
                  .has_value());
  // Indexed but not fast: the field is in the schema, yet has no column to sort by.
  EXPECT_TRUE(builder.add_field(FieldEntry("other", FieldType::u64(NumericOptions{.indexed = true}))).has_value());
  return std::move(builder).build();
}

TEST(GetDocIdMappingFromField, DescendingSortOfThreeDocuments) {
  ColumnOrder fast_fields{"rank", {5, 9, 7}, {}};
  auto mapping = get_doc_id_mapping_from_field(IndexSortByField{"rank", Order::Desc}, sort_schema(), fast_fields, 3);
  // Values 5, 9, 7 in descending order are 9, 7, 5, held by documents 1, 2 and 0.
  ASSERT_TRUE(mapping.has_value());
  EXPECT_EQ(std::vector<uint32_t>(mapping->iter_old_doc_ids().begin(), mapping->iter_old_doc_ids().end()),
            (std::vector<uint32_t>{1, 2, 0}));
  EXPECT_EQ(fast_fields.asked, (std::vector<std::string>{"rank/3/desc"}));
}

TEST(GetDocIdMappingFromField, AFieldMissingFromTheSchemaFailsBeforeAsking) {
  ColumnOrder fast_fields{"rank", {5, 9, 7}, {}};
  auto mapping =
      get_doc_id_mapping_from_field(IndexSortByField{"missing\"one", Order::Asc}, sort_schema(), fast_fields, 3);
  ASSERT_FALSE(mapping.has_value());
  EXPECT_EQ(mapping.error().kind(), SevrikError::Kind::InvalidArgument);
  // The name contains a quote, which shows that the message escapes it.
  EXPECT_EQ(mapping.error().to_string(),
            "An invalid argument was passed: 'field to sort index by not found: \"missing\\\"one\"'");
  EXPECT_TRUE(fast_fields.asked.empty());
}

TEST(GetDocIdMappingFromField, AFieldWithoutAColumnKeepsEveryDocumentInArrivalOrder) {
  ColumnOrder fast_fields{"rank", {5, 9, 7, 1}, {}};
  auto mapping = get_doc_id_mapping_from_field(IndexSortByField{"other", Order::Asc}, sort_schema(), fast_fields, 4);
  // The empty order must not be taken as a mapping of no documents: all four have to remain, in
  // the order 0, 1, 2, 3.
  ASSERT_TRUE(mapping.has_value());
  EXPECT_EQ(std::vector<uint32_t>(mapping->iter_old_doc_ids().begin(), mapping->iter_old_doc_ids().end()),
            (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(fast_fields.asked, (std::vector<std::string>{"other/4/asc"}));
}

}  // namespace
}  // namespace sevrik
