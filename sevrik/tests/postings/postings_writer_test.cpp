// Postings writers: positions of several values of one field, the token length limit, the
// writer of each field type, and a segment's postings written by serialize_postings into a
// RAM directory and read back through the postings cursors.
#include <gtest/gtest.h>

#include "common/log.h"
#include "directory/composite_file.h"
#include "directory/ram_directory.h"
#include "indexer/doc_id_mapping.h"
#include "postings/serialize_postings.h"
#include "postings_fixture.h"
#include "tests/log_capture.h"

namespace sevrik {
namespace {

using testing::Posting;

// A stream over prepared tokens.
class VecTokenStream final : public TokenStream {
 public:
  explicit VecTokenStream(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}
  // `next_` is one past the index of the current token, so it starts at 0 with no current token.
  // The first call makes it 1 and `token()` then returns `tokens_[0]`. `token()` may be called
  // only after this has returned true: with two tokens the results are true, true, false.
  bool advance() override { return ++next_ <= tokens_.size(); }
  const Token& token() const override { return tokens_[next_ - 1]; }
  Token& token_mut() override { return tokens_[next_ - 1]; }

 private:
  std::vector<Token> tokens_;
  size_t next_ = 0;
};

// Tokens of `words` at positions 0, 1, 2, ...
VecTokenStream words(std::vector<std::string> texts) {
  std::vector<Token> tokens;
  for (size_t i = 0; i < texts.size(); ++i) {
    Token t;
    // Only the position and the text are set, so each token keeps the default position length.
    t.position = i;
    t.text = std::move(texts[i]);
    tokens.push_back(std::move(t));
  }
  return VecTokenStream(std::move(tokens));
}

using testing::LogCapture;

// The warnings of the postings writer captured so far.
std::vector<std::string> writer_warnings(const LogCapture& logs) {
  // Filtering by level and source keeps messages of other components out of the counts the tests
  // make.
  return logs.messages(log::Level::Warn, "sevrik::postings::postings_writer");
}

// Reads the raw list of a term recorded in one document only. Such a list is the doc delta
// followed by each position plus one: positions 9 and 12 in document 0 are stored as 0, 10, 13.
// With a second document, the end mark and the next delta would be mistaken for positions.
std::vector<uint32_t> positions_of(const IndexingContext& ctx, const Term& term) {
  const auto rec = ctx.term_index.get<TfAndPositionRecorder>(term.serialized());
  EXPECT_TRUE(rec.has_value());
  std::vector<uint8_t> list;
  rec->list().read_to_end(ctx.arena, list);
  std::vector<uint32_t> out;  // every stored position minus one, skipping the doc delta
  std::span<const uint8_t> data(list);
  (void)read_u32_vint(data);
  while (!data.empty()) out.push_back(*read_u32_vint(data) - 1);
  return out;
}

TEST(IndexText, SecondValueOfAFieldStartsAfterAGap) {
  IndexingContext ctx;
  SpecializedPostingsWriter<TfAndPositionRecorder> writer;
  // The buffer holds the field prefix and no text. `index_text` uses it to build each token's term
  // and must hand it back in this state, or the next value would be indexed under a wrong key.
  Term buffer = Term::from_field_text(Field(1), "");
  // Passed to both calls, and this is what joins the values: it carries the end position and the
  // token count from one to the next.
  IndexingPosition pos;
  // First value: ten tokens at 0..9, the last spanning two positions, so it ends at 11.
  std::vector<std::string> first;
  for (int i = 0; i < 10; ++i) first.push_back(i == 9 ? "w" : "a" + std::to_string(i));
  std::vector<Token> tokens;
  for (size_t i = 0; i < first.size(); ++i) {
    Token t;
    t.position = i;
    t.text = first[i];
    // The last token starts at 9 and spans 2, so the value ends at 11. With a length of 1 it would
    // end at 10, and the second value would start one position earlier.
    t.position_length = i == 9 ? 2 : 1;
    tokens.push_back(t);
  }
  VecTokenStream v1(tokens);
  ASSERT_TRUE(writer.index_text(0, v1, buffer, ctx, pos));
  EXPECT_EQ(pos.end_position, 12u);  // one past end position 11
  EXPECT_EQ(pos.num_tokens, 10u);
  EXPECT_EQ(buffer.value_bytes().size(), 0u);  // back to the prefix

  auto v2 = words({"w", "b"});
  ASSERT_TRUE(writer.index_text(0, v2, buffer, ctx, pos));
  // The second value starts at 12, so its "w" at position 0 is stored as 12 and "b" at 1 as 13.
  // The same term in both values goes into one list of one document.
  EXPECT_EQ(positions_of(ctx, Term::from_field_text(Field(1), "w")), (std::vector<uint32_t>{9, 12}));
  EXPECT_EQ(positions_of(ctx, Term::from_field_text(Field(1), "b")), (std::vector<uint32_t>{13}));
  // "b" ends at 14, and the gap adds one again.
  EXPECT_EQ(pos.end_position, 15u);
  // The count runs over both values, 10 + 2, and the writer's own total agrees because it has seen
  // just this document.
  EXPECT_EQ(pos.num_tokens, 12u);
  EXPECT_EQ(writer.total_num_tokens(), 12u);
}

TEST(IndexText, PlainValuesLeaveAOnePositionGap) {
  IndexingContext ctx;
  SpecializedPostingsWriter<TfAndPositionRecorder> writer;
  Term buffer = Term::from_field_text(Field(0), "");
  IndexingPosition pos;
  std::vector<std::string> ten;
  for (int i = 0; i < 10; ++i) ten.push_back("t" + std::to_string(i));
  // All tokens have the default length here, so the last one, at 9, ends at 10 and the next value
  // starts at 11.
  auto v1 = words(ten);
  ASSERT_TRUE(writer.index_text(3, v1, buffer, ctx, pos));
  EXPECT_EQ(pos.end_position, 11u);  // the first value ended with end position 10
  auto v2 = words({"next"});
  ASSERT_TRUE(writer.index_text(3, v2, buffer, ctx, pos));
  EXPECT_EQ(positions_of(ctx, Term::from_field_text(Field(0), "next")), (std::vector<uint32_t>{11}));
}

TEST(IndexText, TokensOverTheLengthLimitAreDroppedWithAWarning) {
  LogCapture logs;
  IndexingContext ctx;
  SpecializedPostingsWriter<DocIdRecorder> writer;
  Term buffer = Term::from_field_text(Field(0), "");
  IndexingPosition pos;
  // Exactly at the limit, which is still accepted. The next string is one byte longer and is not.
  const std::string kept(kMaxTokenLen, 'k');
  const std::string dropped(kMaxTokenLen + 1, 'd');
  auto stream = words({kept, dropped, "x"});
  // Dropping a token is not a failure: the call succeeds and goes on to "x", which comes after the
  // long one.
  ASSERT_TRUE(writer.index_text(0, stream, buffer, ctx, pos));
  // The dropped token is left out of both counts, so two of the three remain.
  EXPECT_EQ(pos.num_tokens, 2u);
  EXPECT_EQ(writer.total_num_tokens(), 2u);
  EXPECT_TRUE(ctx.term_index.get<DocIdRecorder>(Term::from_field_text(Field(0), kept).serialized()).has_value());
  EXPECT_FALSE(ctx.term_index.get<DocIdRecorder>(Term::from_field_text(Field(0), dropped).serialized()).has_value());
  EXPECT_EQ(ctx.term_index.len(), 2u);
  const auto warnings = writer_warnings(logs);
  ASSERT_EQ(warnings.size(), 1u);
  // The message is compared in full, which also fixes the limit at 65530 and the order of the two
  // numbers, actual length first.
  EXPECT_EQ(warnings[0],
            "A token exceeding MAX_TOKEN_LEN (65531>65530) was dropped. Search for MAX_TOKEN_LEN in the "
            "documentation for more information.");
}

TEST(Subscribe, KeysOverTheTableLimitAreSkipped) {
  LogCapture logs;
  IndexingContext ctx;
  SpecializedPostingsWriter<DocIdRecorder> writer;
  const std::vector<uint8_t> key(SharedArenaHashMap::kMaxKeyLen + 1, 'a');
  // A key the table cannot hold is skipped with a warning, and `subscribe` still returns true.
  // Neither the table nor the token count changes.
  EXPECT_TRUE(writer.subscribe(0, 0, key, ctx));
  EXPECT_EQ(ctx.term_index.len(), 0u);
  EXPECT_EQ(writer.total_num_tokens(), 0u);
  EXPECT_EQ(writer_warnings(logs).size(), 1u);
}

// Field ids follow the order of the `add` calls, and the tests below name fields by these numbers.
// Adding a field anywhere but at the end would shift them.
Schema test_schema() {
  SchemaBuilder b;
  // A copy, so the record option can be changed without touching the shared constant.
  TextOptions basic = TOKENIZED_TEXT;
  basic.indexing->record = IndexRecordOption::Basic;
  TextOptions freq = TOKENIZED_TEXT;
  freq.indexing->record = IndexRecordOption::Freq;
  EXPECT_TRUE(b.add_text_field("body", TOKENIZED_TEXT));  // 0: position
  EXPECT_TRUE(b.add_text_field("tags", basic));           // 1
  EXPECT_TRUE(b.add_text_field("kw", freq));              // 2
  EXPECT_TRUE(b.add_field(FieldEntry("n", FieldType::u64(NumericOptions{.indexed = true}))));  // 3
  EXPECT_TRUE(b.add_text_field("empty", TOKENIZED_TEXT));  // 4: never fed
  JsonObjectOptions json;
  json.indexing = TextFieldIndexing{IndexRecordOption::Freq, false, "default"};
  EXPECT_TRUE(b.add_field(FieldEntry("attrs", FieldType::json_object(json))));  // 5
  return std::move(b).build();
}

// The recorder inside the writer follows the record option: positions for the default text
// options, doc ids for `Basic`, frequencies for `Freq`. The numeric field gets the doc id
// recorder, and the JSON field its own writer class.
TEST(PerFieldPostingsWriter, WriterOfEachFieldType) {
  const Schema schema = test_schema();
  PerFieldPostingsWriter writers(schema);
  ASSERT_EQ(writers.num_fields(), 6u);
  const struct {
    uint32_t field;
    const std::type_info& type;
  } cases[] = {
      {0, typeid(SpecializedPostingsWriter<TfAndPositionRecorder>)},
      {1, typeid(SpecializedPostingsWriter<DocIdRecorder>)},
      {2, typeid(SpecializedPostingsWriter<TermFrequencyRecorder>)},
      {3, typeid(SpecializedPostingsWriter<DocIdRecorder>)},
      {4, typeid(SpecializedPostingsWriter<TfAndPositionRecorder>)},
      {5, typeid(JsonPostingsWriter<TermFrequencyRecorder>)},
  };
  for (const auto& c : cases) {
    const PostingsWriter& w = writers.get_for_field(Field(c.field));
    // `typeid` on a reference to a polymorphic class gives the type of the object behind it, so
    // this sees the concrete writer and not `PostingsWriter`.
    EXPECT_EQ(typeid(w), c.type) << c.field;
  }
  // A text field with only `STORED_FLAG` and a JSON field with default options name no record
  // option. Both fall back to recording doc ids.
  EXPECT_EQ(typeid(*posting_writer_from_field_entry(FieldEntry("t", FieldType::text(STORED_FLAG)))),
            typeid(SpecializedPostingsWriter<DocIdRecorder>));
  EXPECT_EQ(typeid(*posting_writer_from_field_entry(FieldEntry("j", FieldType::json_object({})))),
            typeid(JsonPostingsWriter<DocIdRecorder>));
  // The schema has fields 0 to 5, so 6 is the first id outside it. The process must stop, which
  // the death test observes in a child process.
  EXPECT_DEATH(writers.get_for_field_mut(Field(6)), "outside the schema");
}

// A segment's three files in a RAM directory, read back field by field.
struct WrittenSegment {
  RamDirectory dir;
  CompositeFile terms, postings, positions;

  // `key` is the term without its field prefix, because each field has its own dictionary section.
  TermInfo info(Field field, std::span<const uint8_t> key) const {
    auto section = terms.open_read(field.ordinal);
    EXPECT_TRUE(section.has_value());
    auto dict = TermDictionary::open(*section);
    EXPECT_TRUE(dict.has_value());
    auto info = dict->get(key);
    EXPECT_TRUE(info.has_value() && info->has_value()) << field.ordinal;
    // A missing term has already been reported as a failure. The default value keeps the empty
    // result from being dereferenced.
    return info.has_value() && info->has_value() ? **info : TermInfo{};
  }
  // The postings section of a field opens with its token total as 8 little-endian bytes.
  uint64_t total_tokens(Field field) const {
    auto section = postings.open_read(field.ordinal);
    auto head = section->read_bytes_slice(0, 8);
    return get_le(head->data(), 8);
  }
  std::vector<Posting> read(Field field, std::string_view key, IndexRecordOption mode) const {
    return read(field, std::span(reinterpret_cast<const uint8_t*>(key.data()), key.size()), mode);
  }
  std::vector<Posting> read(Field field, std::span<const uint8_t> key, IndexRecordOption mode) const {
    const TermInfo ti = info(field, key);
    // The ranges in `TermInfo` count from the end of that 8-byte total, so it is cut off before
    // slicing.
    auto body = postings.open_read(field.ordinal)->slice_from(8);
    auto block = BlockSegmentPostings::open(ti.doc_freq, *body->slice(ti.postings_range.start, ti.postings_range.end),
                                            mode, mode);
    EXPECT_TRUE(block.has_value());
    std::optional<PositionReader> pos;
    // The positions file is opened only when positions are asked for. In the other modes the
    // cursor gets an empty optional and returns no positions.
    if (has_positions(mode)) {
      auto slice = positions.open_read(field.ordinal)->slice(ti.positions_range.start, ti.positions_range.end);
      pos = std::move(*PositionReader::open(*slice));
    }
    SegmentPostings cursor(std::move(*block), std::move(pos));
    std::vector<Posting> out;
    while (cursor.doc() != TERMINATED) {
      // Without frequencies the cursor reports 1, so 0 is stored instead, to keep "not recorded"
      // apart from a real frequency of 1 in the expected lists.
      Posting p{cursor.doc(), has_freq(mode) ? cursor.term_freq() : 0, {}};
      cursor.positions(p.positions);
      out.push_back(std::move(p));
      cursor.advance();
    }
    return out;
  }
};

// Indexes three documents into every kind of field and writes the segment.
void write_segment(WrittenSegment& seg, const DocIdMapping* mapping) {
  const Schema schema = test_schema();
  PerFieldPostingsWriter writers(schema);
  // One context serves every field, so all their terms share one table. The field prefix in the
  // key is what keeps the same text in two fields apart.
  IndexingContext ctx;
  Term buffer = Term::with_capacity(16);
  const std::vector<std::vector<std::string>> body = {{"b", "a", "b"}, {"a"}, {"c", "b"}};
  for (uint32_t doc = 0; doc < 3; ++doc) {
    // A fresh position for each document and field makes positions start at 0 again. Reusing one
    // would treat the documents as further values of the same field.
    IndexingPosition pos;
    // Has to come before `index_text`, because the prefix set here decides which field the tokens
    // are stored under.
    buffer.clear_with_field_and_type(Type::Str, Field(0));
    auto s = words(body[doc]);
    ASSERT_TRUE(writers.get_for_field_mut(Field(0)).index_text(doc, s, buffer, ctx, pos));
    buffer.clear_with_field_and_type(Type::Str, Field(1));
    IndexingPosition tags_pos;
    auto t = words({doc == 1 ? "y" : "x"});
    ASSERT_TRUE(writers.get_for_field_mut(Field(1)).index_text(doc, t, buffer, ctx, tags_pos));
    buffer.clear_with_field_and_type(Type::Str, Field(2));
    IndexingPosition kw_pos;
    auto k = words({"k", "k"});
    ASSERT_TRUE(writers.get_for_field_mut(Field(2)).index_text(doc, k, buffer, ctx, kw_pos));
    // Documents 0, 1, 2 get the values 10, 9, 8, so the order of the terms is the reverse of the
    // order of the documents. There is no token stream for a number, so its finished key is passed
    // straight to `subscribe`.
    const Term n = Term::from_field_u64(Field(3), 10 - doc);
    ASSERT_TRUE(writers.get_for_field_mut(Field(3)).subscribe(doc, 0, n.serialized(), ctx));
  }
  auto terms = seg.dir.open_write("s.term");
  auto idx = seg.dir.open_write("s.idx");
  auto pos = seg.dir.open_write("s.pos");
  ASSERT_TRUE(terms && idx && pos);
  InvertedIndexSerializer serializer(std::move(*terms), std::move(*idx), std::move(*pos), schema);
  // The context is moved in, so nothing can be indexed after this point.
  ASSERT_TRUE(serialize_postings(std::move(ctx), schema, writers, nullptr, mapping, serializer));
  // The serializer must be closed before the files are opened for reading below.
  ASSERT_TRUE(serializer.close());
  seg.terms = *CompositeFile::open(*seg.dir.open_read("s.term"));
  seg.postings = *CompositeFile::open(*seg.dir.open_read("s.idx"));
  seg.positions = *CompositeFile::open(*seg.dir.open_read("s.pos"));
}

TEST(SerializePostings, RoundTripThroughTheCursors) {
  WrittenSegment seg;
  write_segment(seg, nullptr);
  using P = std::vector<Posting>;
  // Document 0 is "b a b", so "a" is at 1 there. Document 1 is "a" alone, at 0.
  EXPECT_EQ(seg.read(Field(0), "a", IndexRecordOption::Position), (P{{0, 1, {1}}, {1, 1, {0}}}));
  EXPECT_EQ(seg.read(Field(0), "b", IndexRecordOption::Position), (P{{0, 2, {0, 2}}, {2, 1, {1}}}));
  EXPECT_EQ(seg.read(Field(0), "c", IndexRecordOption::Position), (P{{2, 1, {0}}}));
  EXPECT_EQ(seg.read(Field(1), "x", IndexRecordOption::Basic), (P{{0, 0, {}}, {2, 0, {}}}));
  EXPECT_EQ(seg.read(Field(2), "k", IndexRecordOption::Freq), (P{{0, 2, {}}, {1, 2, {}}, {2, 2, {}}}));
  const Term n8 = Term::from_field_u64(Field(3), 8);
  EXPECT_EQ(seg.read(Field(3), n8.value_bytes(), IndexRecordOption::Basic), (P{{2, 0, {}}}));
  // The bodies have 3 + 1 + 2 tokens. Field 2 has two in each document and field 3 one value in
  // each, hence 6 and 3 below.
  EXPECT_EQ(seg.total_tokens(Field(0)), 6u);
  EXPECT_EQ(seg.total_tokens(Field(2)), 6u);
  EXPECT_EQ(seg.total_tokens(Field(3)), 3u);
  // Fields without terms get no section.
  EXPECT_FALSE(seg.terms.open_read(4).has_value());
  EXPECT_FALSE(seg.postings.open_read(5).has_value());
}

TEST(SerializePostings, MappingRenumbersEveryTerm) {
  // New order: old 2, old 0, old 1.
  const DocIdMapping mapping = DocIdMapping::from_new_id_to_old_id({2, 0, 1});
  WrittenSegment seg;
  write_segment(seg, &mapping);
  using P = std::vector<Posting>;
  // "a" was in old documents 0 and 1, which become 1 and 2, so their order is kept.
  EXPECT_EQ(seg.read(Field(0), "a", IndexRecordOption::Position), (P{{1, 1, {1}}, {2, 1, {0}}}));
  // "b" was in old documents 0 and 2, which become 1 and 0. The list has to be reordered, and each
  // document must take its positions along.
  EXPECT_EQ(seg.read(Field(0), "b", IndexRecordOption::Position), (P{{0, 1, {1}}, {1, 2, {0, 2}}}));
  EXPECT_EQ(seg.read(Field(1), "x", IndexRecordOption::Basic), (P{{0, 0, {}}, {1, 0, {}}}));
  EXPECT_EQ(seg.read(Field(1), "y", IndexRecordOption::Basic), (P{{2, 0, {}}}));
}

}  // namespace
}  // namespace sevrik
