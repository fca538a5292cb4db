// Segment writer: the term table's size from the budget, and segments written through
// SegmentWriter into a RAM directory, then read back through SegmentReader (terms,
// postings, positions, field norms) and the store reader (stored documents).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "directory/faulty_directory.h"
#include "directory/managed_directory.h"
#include "directory/ram_directory.h"
#include "fieldnorm/fieldnorm_reader.h"
#include "index/index.h"
#include "index/segment.h"
#include "index/segment_reader.h"
#include "indexer/segment_writer.h"
#include "store/store_reader.h"
#include "termdict/term_dictionary.h"

namespace sevrik {
namespace {

// Documents go into a SegmentWriter over an in-memory directory, finalize() turns them into
// segment files and returns one opstamp per accepted document, and the files are opened again and
// compared with hand-computed terms, postings, norms and stored values. Several tests share one
// schema and one set of three documents. The document count is put on the segment with
// with_max_doc() after finalize() and before reading. The failure cases cover budgets that are too
// small, an unknown tokenizer, refused documents and a store whose writes fail.
constexpr uint64_t kBudget = 15'000'000;

// Copies byte for byte, so keys with zero bytes or binary values survive and can serve as map keys
// in the expectations.
std::string str(std::span<const uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

struct Fields {
  Field body, title, note, count, when, i, meta, blob, ip;
};

// The fields combine options differently so that one set of documents separates their effects:
// title is indexed but not stored, note is stored but not indexed, i and ip are indexed without
// norms. None is fast, so sorting by one of them finds no column. The schema is the return value,
// so the handles leave through f.
Schema test_schema(Fields* f) {
  SchemaBuilder b;
  f->body = *b.add_text_field("body", TOKENIZED_TEXT | STORED_FLAG);
  f->title = *b.add_text_field("title", TOKENIZED_TEXT);
  f->note = *b.add_text_field("note", STORED_FLAG);
  f->count = *b.add_field(FieldEntry("count", FieldType::u64({.indexed = true, .fieldnorms = true})));
  f->when = *b.add_field(FieldEntry("when", FieldType::date({.indexed = true, .fieldnorms = true, .stored = true})));
  f->i = *b.add_field(FieldEntry("i", FieldType::i64({.indexed = true})));
  f->meta = *b.add_field(FieldEntry(
      "meta", FieldType::json_object({.indexing = TextFieldIndexing{IndexRecordOption::Position, true, "default"}})));
  f->blob = *b.add_field(FieldEntry("blob", FieldType::bytes({.indexed = true, .fieldnorms = true})));
  f->ip = *b.add_field(FieldEntry("ip", FieldType::ip_addr({.indexed = true})));
  return std::move(b).build();
}

// A term_freq of 0 and empty positions stand for data the field does not record; read() fills in
// only what the record option allows.
struct Posting {
  uint32_t doc = 0;
  uint32_t term_freq = 0;
  std::vector<uint32_t> positions;
  bool operator==(const Posting&) const = default;
};
// gtest picks this up by argument-dependent lookup for its failure messages; without it a mismatch
// would be printed as raw bytes.
void PrintTo(const Posting& p, std::ostream* os) {
  *os << "(" << p.doc << ", " << p.term_freq << ", [";
  for (uint32_t x : p.positions) *os << x << " ";
  *os << "])";
}

// A finalised segment read back through SegmentReader, and its store through a
// StoreReader.
struct SegmentFiles {
  SegmentReader reader;
  std::optional<StoreReader> store;

  // reader is declared before store, so it is ready when the body asks it for the store file. A
  // store that fails to open is reported and leaves the optional empty.
  explicit SegmentFiles(const Segment& segment) : reader(open(segment)) {
    auto opened = StoreReader::open(reader.store_file(), 4);
    EXPECT_TRUE(opened.has_value());
    if (opened) store = std::move(*opened);
  }
  static SegmentReader open(const Segment& segment) {
    auto reader = SegmentReader::open(segment);
    if (!reader) ADD_FAILURE() << reader.error().to_string();
    return std::move(*reader);
  }

  std::shared_ptr<const InvertedIndexReader> field(Field field) const {
    auto inverted = reader.inverted_index(field);
    EXPECT_TRUE(inverted.has_value());
    return inverted ? *inverted : nullptr;
  }
  // Every term of the field with its document frequency, in term order.
  std::map<std::string, uint32_t> doc_freqs(Field f) const {
    // The map orders its keys itself, so comparing it checks the terms and their counts, not the
    // order in which the stream delivers them.
    std::map<std::string, uint32_t> out;
    auto stream = *field(f)->terms().range().into_stream();
    while (stream.advance()) out[str(stream.key())] = stream.value().doc_freq;
    // The loop ends on the first false advance(), so the error is checked afterwards; a stream
    // that broke off would otherwise pass for a shorter dictionary.
    EXPECT_FALSE(stream.error().has_value());
    return out;
  }
  uint64_t total_tokens(Field f) const { return field(f)->total_num_tokens(); }
  // The view carries its own length, so JSON keys with a zero byte in the middle reach the lookup
  // whole.
  std::vector<Posting> read(Field f, std::string_view key) const {
    return read(f, std::span(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
  }
  // The term's postings with everything the field records.
  std::vector<Posting> read(Field f, std::span<const uint8_t> key) const {
    const auto inverted = field(f);
    auto info = inverted->terms().get(key);
    // The lookup can fail, or succeed without finding the term. Both are reported as a test
    // failure, and the caller gets no postings.
    EXPECT_TRUE(info.has_value() && info->has_value()) << str(key);
    if (!info || !*info) return {};
    const IndexRecordOption mode = inverted->record_option();
    auto cursor = inverted->read_postings_from_terminfo(**info, mode);
    EXPECT_TRUE(cursor.has_value());
    if (!cursor) return {};
    std::vector<Posting> out;
    // The cursor already stands on the first document when it is returned, so each posting is read
    // before advance(); advancing first would lose one.
    while (cursor->doc() != TERMINATED) {
      Posting p{cursor->doc(), has_freq(mode) ? cursor->term_freq() : 0, {}};
      if (has_positions(mode)) cursor->positions(p.positions);
      out.push_back(std::move(p));
      cursor->advance();
    }
    return out;
  }
  // The fieldnorm ids of the field, none when it keeps none.
  std::optional<std::vector<uint8_t>> norms(Field field) const {
    // No reader means the field keeps no norms. That differs from an empty vector, which is a
    // field with norms in a segment without documents.
    auto norms = reader.get_fieldnorms_reader(field);
    if (!norms) return std::nullopt;
    std::vector<uint8_t> out;
    for (uint32_t d = 0; d < norms->num_docs(); ++d) out.push_back(norms->fieldnorm_id(d));
    return out;
  }
};

// One index in a RAM directory with the test schema.
struct Fixture {
  // The order of these members matters: the initializer of index writes the handles into f and
  // creates the index in dir, so both must already be constructed.
  Fields f;
  RamDirectory dir;
  Index index;

  explicit Fixture(IndexSettings settings = {})
      : index(*IndexBuilder().schema(test_schema(&f)).settings(std::move(settings)).create(dir)) {}

  Result<SegmentWriter> writer(const Segment& segment) const { return SegmentWriter::for_segment(kBudget, segment); }
};

// The integer third of the budget must be larger than the table at 8 bytes a slot. 24,579 / 3 =
// 8,193 exceeds 1,024 * 8 = 8,192, while 49,154 / 3 = 16,384 merely equals 2,048 * 8 and so stays
// at 1,024 slots. Growth ends at 524,288 slots, even for a budget of 4,293,967,294.
TEST(TermTableSize, LargestPowerOfTwoUnderAThirdOfTheBudget) {
  const struct {
    uint64_t budget;
    size_t slots;
  } cases[] = {
      {24'579, 1'024},      {49'154, 1'024},       {49'155, 2'048},         {6'291'458, 131'072},
      {6'291'459, 262'144}, {12'582'914, 262'144}, {12'582'915, 524'288}, {15'000'000, 524'288},
      {17'476'266, 524'288}, {4'293'967'294, 524'288},
  };
  for (const auto& c : cases) {
    auto slots = compute_initial_table_size(c.budget);
    ASSERT_TRUE(slots.has_value()) << c.budget;
    EXPECT_EQ(*slots, c.slots) << c.budget;
  }
  // 24,578 / 3 = 8,192 is not above the 8,192 bytes of the smallest table, so the refusal starts
  // one byte below the first accepted budget.
  for (uint64_t budget : {uint64_t{0}, uint64_t{24'578}}) {
    auto refused = compute_initial_table_size(budget);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), SevrikError::Kind::InvalidArgument);
    EXPECT_EQ(refused.error().text(), "per thread memory budget (=" + std::to_string(budget) +
                                          ") is too small. Raise the memory budget or lower the number of threads.");
  }
}

TEST(SegmentWriter, TooSmallABudgetIsRefusedAndTheSmallestAcceptedOneIsMeasured) {
  Fixture fx;
  auto refused = SegmentWriter::for_segment(24'578, fx.index.new_segment());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().to_string(),
            "An invalid argument was passed: 'per thread memory budget (=24578) is too small. Raise the memory budget "
            "or lower the number of threads.'");
  auto w = SegmentWriter::for_segment(24'579, fx.index.new_segment());
  ASSERT_TRUE(w.has_value());
  // 1,024 slots of 8 bytes, one page in each arena, the field norm buffers (1,000 bytes
  // for each of body, title, count, when and blob), and the store's empty block.
  const uint64_t usage = w->mem_usage();
  // The lower bound comes to 2,110,344 bytes, far above the budget of 24,579: a fresh writer can
  // already measure more than the budget it was given.
  EXPECT_GE(usage, 1'024u * 8 + 2u * 1'048'576 + 5'000);
  EXPECT_LT(usage, 1'024u * 8 + 2u * 1'048'576 + 5'000 + 64 * 1024);
}

TEST(SegmentWriter, UnknownTokenizerIsASchemaError) {
  SchemaBuilder b;
  ASSERT_TRUE(b.add_text_field("t", TextOptions{TextFieldIndexing{IndexRecordOption::Basic, true, "nope"}}));
  RamDirectory dir;
  // The unknown name passes the schema builder and the creation of the index. It is reported when
  // a writer is made for a segment, so both earlier steps are asserted to succeed.
  auto index = IndexBuilder().schema(std::move(b).build()).create(dir);
  ASSERT_TRUE(index.has_value());
  auto w = SegmentWriter::for_segment(kBudget, index->new_segment());
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error().kind(), SevrikError::Kind::SchemaError);
  EXPECT_EQ(w.error().text(), "Error getting tokenizer for field: t");
}

// Three documents covering every kind of field.
struct ThreeDocs {
  Fixture fx;
  Segment segment = fx.index.new_segment();
  // A document cannot be made from 3, so the braces give a count: three empty documents, filled in
  // below.
  std::vector<SevrikDocument> docs{3};
  std::vector<uint64_t> opstamps;

  // Writes the documents with opstamps 10 to 12 and keeps the finished segment, so a test can
  // begin with reading. Checks here are EXPECT because gtest's ASSERT macros return from the
  // function, which a constructor does not allow.
  ThreeDocs() {
    const Fields& f = fx.f;
    SevrikDocument& d0 = docs[0];
    d0.add_text(f.body, "Hello world");
    d0.add_text(f.body, "again");
    d0.add_text(f.title, "first");
    d0.add_text(f.note, "kept, not indexed");
    d0.add_u64(f.count, 7);
    d0.add_u64(f.count, 8);
    d0.add_u64(f.count, 9);
    // A negative time with a fraction tells rounding toward zero (-1 s) from rounding down (-2 s).
    d0.add_date(f.when, DateTime::from_timestamp_nanos(-1'500'000'000));
    ObjectMap meta;
    meta.insert("k", OwnedValue::str("v w"));
    meta.insert("n", OwnedValue::u64(3));
    d0.add_field_value(f.meta, OwnedValue::object(std::move(meta)));

    SevrikDocument& d1 = docs[1];
    d1.add_u64(f.count, 8);
    d1.add_text(f.body, "world");  // after a field of higher id: grouped by field anyway

    SevrikDocument& d2 = docs[2];
    d2.add_text(f.title, "third hello");
    // The text shares no word with the tokens, so tokenizing it again would show up as the terms x
    // and y. Position 2 for the second token leaves a hole at 1 that must survive.
    PreTokenizedString pre{"x y", {}};
    Token a;
    a.text = "pre";
    a.position = 0;
    Token b;
    b.text = "tok";
    b.position = 2;
    pre.tokens = {a, b};
    d2.add_field_value(f.body, OwnedValue::pre_tok_str(pre));
    d2.add_bytes(f.blob, {1, 2, 3});
    d2.add_ip_addr(f.ip, *Ipv6Addr::parse("::1"));

    auto w = fx.writer(segment);
    EXPECT_TRUE(w.has_value());
    for (uint64_t i = 0; i < 3; ++i) EXPECT_TRUE(w->add_document({10 + i, docs[i]}));
    EXPECT_EQ(w->max_doc(), 3u);
    auto done = std::move(*w).finalize();
    // gtest evaluates the streamed message only when the check fails, so error() is not called on
    // a success.
    EXPECT_TRUE(done.has_value()) << done.error().to_string();
    if (done) opstamps = *done;
    // The segment was created before its document count was known, so the count is added here for
    // the readers.
    segment = *segment.with_max_doc(3);
  }
};

TEST(SegmentWriter, ThreeDocumentsReadBackTermByTermPositionByPositionAndDocumentByDocument) {
  ThreeDocs t;
  const Fields& f = t.fx.f;
  EXPECT_EQ(t.opstamps, (std::vector<uint64_t>{10, 11, 12}));
  SegmentFiles seg(t.segment);
  EXPECT_EQ(seg.reader.max_doc(), 3u);
  EXPECT_EQ(seg.reader.num_docs(), 3u);
  using P = std::vector<Posting>;

  // body: two values share one position counter (a gap of one between them); the
  // pre-tokenized value keeps its own positions.
  EXPECT_EQ(seg.doc_freqs(f.body), (std::map<std::string, uint32_t>{
                                       {"again", 1}, {"hello", 1}, {"pre", 1}, {"tok", 1}, {"world", 2}}));
  EXPECT_EQ(seg.read(f.body, "hello"), (P{{0, 1, {0}}}));
  EXPECT_EQ(seg.read(f.body, "world"), (P{{0, 1, {1}}, {1, 1, {0}}}));
  // The first value takes positions 0 and 1, the counter then stands at 2, and the gap of one
  // moves the second value to 3.
  EXPECT_EQ(seg.read(f.body, "again"), (P{{0, 1, {3}}}));
  EXPECT_EQ(seg.read(f.body, "tok"), (P{{2, 1, {2}}}));
  // 3 tokens in document 0, 1 in document 1 and 2 in document 2; the gap between values is not
  // counted.
  EXPECT_EQ(seg.total_tokens(f.body), 6u);
  EXPECT_EQ(seg.norms(f.body), (std::vector<uint8_t>{3, 1, 2}));

  // title: a document without it gets norm 0.
  EXPECT_EQ(seg.read(f.title, "hello"), (P{{2, 1, {1}}}));
  EXPECT_EQ(seg.norms(f.title), (std::vector<uint8_t>{1, 0, 2}));

  // note: stored only, so no terms and no norms.
  EXPECT_TRUE(seg.doc_freqs(f.note).empty());
  EXPECT_FALSE(seg.norms(f.note).has_value());

  // count: one term per value, the norm is the number of values.
  const auto u = [&](uint64_t v) { return str(Term::from_field_u64(f.count, v).value_bytes()); };
  EXPECT_EQ(seg.doc_freqs(f.count), (std::map<std::string, uint32_t>{{u(7), 1}, {u(8), 2}, {u(9), 1}}));
  // Numeric fields here record document ids only, so read() leaves the frequency at 0 and the
  // positions empty.
  EXPECT_EQ(seg.read(f.count, u(8)), (P{{0, 0, {}}, {1, 0, {}}}));
  EXPECT_EQ(seg.total_tokens(f.count), 4u);
  EXPECT_EQ(seg.norms(f.count), (std::vector<uint8_t>{3, 1, 0}));

  // when: -1.5 s is indexed as -1 s.
  Term minus_one = Term::with_capacity(8);
  minus_one.clear_with_field_and_type(Type::Date, f.when);
  minus_one.set_i64(-1'000'000'000);
  EXPECT_EQ(seg.doc_freqs(f.when), (std::map<std::string, uint32_t>{{str(minus_one.value_bytes()), 1}}));
  EXPECT_EQ(seg.norms(f.when), (std::vector<uint8_t>{1, 0, 0}));

  // i: no values, no terms.
  EXPECT_TRUE(seg.doc_freqs(f.i).empty());

  // meta: leaves under their paths, strings tokenized, numbers at their typed key.
  const std::string k = std::string("k\0s", 3);
  // A number's key continues with the same value bytes that a u64 term has, here for 3.
  const std::string n = std::string("n\0u", 3) + str(Term::from_field_u64(f.meta, 3).value_bytes());
  EXPECT_EQ(seg.doc_freqs(f.meta), (std::map<std::string, uint32_t>{{k + "v", 1}, {k + "w", 1}, {n, 1}}));
  EXPECT_EQ(seg.read(f.meta, k + "w"), (P{{0, 1, {1}}}));
  EXPECT_FALSE(seg.norms(f.meta).has_value());

  // blob and ip: raw bytes and the 16-byte address.
  EXPECT_EQ(seg.doc_freqs(f.blob), (std::map<std::string, uint32_t>{{std::string("\1\2\3"), 1}}));
  EXPECT_EQ(seg.norms(f.blob), (std::vector<uint8_t>{0, 0, 1}));
  EXPECT_EQ(seg.doc_freqs(f.ip),
            (std::map<std::string, uint32_t>{{str(Term::from_field_ip_addr(f.ip, *Ipv6Addr::parse("::1")).value_bytes()), 1}}));

  // The store holds each document's stored values, in document order.
  SevrikDocument s0;
  s0.add_text(f.body, "Hello world");
  s0.add_text(f.body, "again");
  s0.add_text(f.note, "kept, not indexed");
  // The store keeps the full -1.5 s; the cut to whole seconds applies to the indexed term alone.
  s0.add_date(f.when, DateTime::from_timestamp_nanos(-1'500'000'000));
  SevrikDocument s1;
  s1.add_text(f.body, "world");
  SevrikDocument s2;
  // The pre-tokenized value comes back as it was given, tokens included, not as plain text.
  s2.add_field_value(f.body, *t.docs[2].get_first(f.body));
  const std::vector<SevrikDocument> stored = {s0, s1, s2};
  for (uint32_t d = 0; d < 3; ++d) {
    auto got = seg.store->get(d);
    ASSERT_TRUE(got.has_value()) << d;
    EXPECT_EQ(*got, stored[d]) << d;
  }
  // Ids run from 0 to 2, so the id equal to the document count is an error.
  EXPECT_FALSE(seg.store->get(3).has_value());
}

TEST(SegmentWriter, FilesOfAnUnsortedSegmentAndNoTemporaryStore) {
  ThreeDocs t;
  // The schema has no fast field, yet the fast fields file is among those expected: the set of
  // files does not depend on the field options.
  const std::set<std::filesystem::path> files = t.fx.index.directory().list_managed_files();
  const SegmentMeta& meta = t.segment.meta();
  for (SegmentFileKind kind : {SegmentFileKind::StoreFile, SegmentFileKind::FastFieldsFile,
                               SegmentFileKind::FieldNormsFile, SegmentFileKind::TermsFile,
                               SegmentFileKind::PostingsFile, SegmentFileKind::PositionsFile}) {
    EXPECT_TRUE(files.contains(meta.relative_path(kind))) << meta.relative_path(kind);
  }
  // Both the managed list and the directory underneath are asked, since a file could be in one and
  // not in the other.
  EXPECT_FALSE(files.contains(meta.relative_path(SegmentFileKind::TempStoreFile)));
  EXPECT_FALSE(*t.fx.dir.exists(meta.relative_path(SegmentFileKind::TempStoreFile)));
}

TEST(SegmentWriter, RefusedDocumentsChangeNothing) {
  Fixture fx;
  const Fields& f = fx.f;
  Segment segment = fx.index.new_segment();
  auto w = fx.writer(segment);
  ASSERT_TRUE(w.has_value());
  SevrikDocument first;
  first.add_text(f.body, "kept");
  ASSERT_TRUE(w->add_document({1, first}));

  SevrikDocument wrong_int;  // a u64 for an i64 field, after a value that would be indexed
  wrong_int.add_text(f.body, "lost");
  // count is a u64 field, and a signed value is refused even though 5 would fit. The text before
  // it is valid, so a writer that indexed values as it met them would leave the term "lost"
  // behind.
  wrong_int.add_i64(f.count, 5);
  SevrikDocument wrong_u64;
  wrong_u64.add_u64(f.i, 5);
  SevrikDocument wrong_json;
  wrong_json.add_text(f.meta, "not an object");
  SevrikDocument outside;
  outside.add_text(Field(99), "no such field");
  // Wraps the number in 300 nested objects, one per pass; each pass moves the previous value into
  // a new map under "a".
  OwnedValue deep = OwnedValue::u64(1);
  for (int i = 0; i < 300; ++i) {
    ObjectMap m;
    m.insert("a", std::move(deep));
    deep = OwnedValue::object(std::move(m));
  }
  SevrikDocument too_deep;
  too_deep.add_field_value(f.meta, std::move(deep));
  const struct {
    const SevrikDocument* doc;
    SevrikError::Kind kind;
    std::string text;
  } cases[] = {
      {&wrong_int, SevrikError::Kind::SchemaError, "Expected a U64 for field \"count\""},
      {&wrong_u64, SevrikError::Kind::SchemaError, "Expected a I64 for field \"i\""},
      {&wrong_json, SevrikError::Kind::SchemaError, "Expected a Json for field \"meta\""},
      {&outside, SevrikError::Kind::IoError, ""},
      {&too_deep, SevrikError::Kind::IoError, ""},
  };
  // The same writer takes all five documents in turn, so a refusal must also leave it fit for the
  // next one.
  for (const auto& c : cases) {
    auto r = w->add_document({2, *c.doc});
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().kind(), c.kind) << r.error().to_string();
    // Where the expected text is empty only the kind is compared, and the message is printed if
    // that fails.
    if (!c.text.empty()) {
      EXPECT_EQ(r.error().text(), c.text);
    }
    // A refused document takes no id; otherwise the next accepted one would leave a gap.
    EXPECT_EQ(w->max_doc(), 1u);
  }

  SevrikDocument last;
  last.add_text(f.body, "kept too");
  ASSERT_TRUE(w->add_document({3, last}));
  auto opstamps = std::move(*w).finalize();
  ASSERT_TRUE(opstamps.has_value()) << opstamps.error().to_string();
  // Opstamp 2 of the refused documents is missing, and the two accepted ones got ids 0 and 1.
  EXPECT_EQ(*opstamps, (std::vector<uint64_t>{1, 3}));
  SegmentFiles seg(*segment.with_max_doc(2));
  // There is no "lost", and "kept" counts the two accepted documents.
  EXPECT_EQ(seg.doc_freqs(f.body), (std::map<std::string, uint32_t>{{"kept", 2}, {"too", 1}}));
  EXPECT_EQ(seg.norms(f.body), (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(seg.read(f.body, "kept"), (std::vector<Posting>{{0, 1, {0}}, {1, 1, {0}}}));
}

TEST(SegmentWriter, AStoreWriteErrorEndsTheWriterWithoutAbortingTheProcess) {
  FaultyDirectory dir;
  Fields f;
  IndexSettings settings;
  // Without the dedicated thread the block is written inside add_document(), so its error comes
  // back from that same call.
  settings.docstore_compress_dedicated_thread = false;
  // One document of 20,000 bytes overflows a block of 1,000, and without compression its run of a
  // single letter keeps its size.
  settings.docstore_blocksize = 1'000;
  settings.docstore_compression = Compressor::None;
  auto index = IndexBuilder().schema(test_schema(&f)).settings(settings).create(dir);
  ASSERT_TRUE(index.has_value());
  Segment segment = index->new_segment();
  auto w = SegmentWriter::for_segment(kBudget, segment);
  ASSERT_TRUE(w.has_value());
  // The fault is set after the writer exists, so creating the store file succeeds and the first
  // failure comes from writing a block.
  dir.fail_on(FaultyDirectory::Op::Write, segment.relative_path(SegmentFileKind::StoreFile));
  SevrikDocument big;  // fills a block, which is then written out
  big.add_text(f.body, std::string(20'000, 'x'));
  auto r = w->add_document({1, big});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), SevrikError::Kind::IoError);
  SevrikDocument small;
  small.add_text(f.body, "small");
  // This document is valid and small, yet it gets the first error again: unlike a refused
  // document, a failed store write ends the writer for good, and finalize() reports it too.
  auto again = w->add_document({2, small});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().to_string(), r.error().to_string());
  auto done = std::move(*w).finalize();
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().to_string(), r.error().to_string());
}

TEST(SegmentWriter, ASortedIndexStoresThroughATemporaryStoreAndResortsIt) {
  // Sorting needs a fast column, which this build cannot write: the order of a column the
  // segment does not have is the arrival order, so the documents keep their ids, but the
  // store still goes through `.store.temp`.
  Fields f;
  RamDirectory dir;
  IndexMeta meta;
  meta.schema = test_schema(&f);
  // Descending order on values equal to the arrival number would reverse the documents if the
  // column existed, so keeping the arrival order is visible in the checks below.
  meta.index_settings.sort_by_field = IndexSortByField{"count", Order::Desc};
  meta.index_settings.docstore_compress_dedicated_thread = false;
  // The index is opened from metadata put together by hand, not created by the builder. dir stays
  // usable for the file check below because the clone shares its contents.
  const Index index = Index::open_from_metas(*ManagedDirectory::wrap(dir.box_clone()), meta,
                                             SegmentMetaInventory::make());
  Segment segment = index.new_segment();
  auto w = SegmentWriter::for_segment(kBudget, segment);
  ASSERT_TRUE(w.has_value());
  std::vector<SevrikDocument> docs(40);
  for (uint64_t i = 0; i < docs.size(); ++i) {
    // Each text is more than 1,000 bytes, with a run of a letter that changes from one document to
    // the next, so a misplaced store entry is noticed.
    docs[i].add_text(f.body, "document " + std::to_string(i) + " " + std::string(1'000, 'a' + i % 26));
    docs[i].add_u64(f.count, i);
    ASSERT_TRUE(w->add_document({100 + i, docs[i]}));
  }
  auto opstamps = std::move(*w).finalize();
  ASSERT_TRUE(opstamps.has_value()) << opstamps.error().to_string();
  ASSERT_EQ(opstamps->size(), docs.size());
  for (uint64_t i = 0; i < docs.size(); ++i) EXPECT_EQ((*opstamps)[i], 100 + i);

  // The temporary store is still in the directory after finalize(), unlike in an unsorted segment,
  // where none is expected.
  EXPECT_TRUE(*dir.exists(segment.relative_path(SegmentFileKind::TempStoreFile)));
  SegmentFiles seg(*segment.with_max_doc(40));
  EXPECT_EQ(seg.store->decompressor(), Decompressor::of(Compressor::Lz4));
  for (uint32_t d = 0; d < docs.size(); ++d) {
    auto got = seg.store->get(d);
    ASSERT_TRUE(got.has_value()) << d;
    SevrikDocument expected;
    // count is not stored, so the expected document is rebuilt from the body alone.
    expected.add_text(f.body, *docs[d].get_first(f.body)->as_str());
    EXPECT_EQ(*got, expected) << d;
  }
  // In "document 7 ..." the number is the second token, hence position 1. Numbers such as 17 are
  // terms of their own and do not match.
  EXPECT_EQ(seg.read(f.body, "7"), (std::vector<Posting>{{7, 1, {1}}}));
}

TEST(SegmentWriter, AnEmptySegmentHasEmptyFiles) {
  Fixture fx;
  Segment segment = fx.index.new_segment();
  auto w = fx.writer(segment);
  ASSERT_TRUE(w.has_value());
  // finalize() without any document succeeds and still writes files that can be opened.
  auto opstamps = std::move(*w).finalize();
  ASSERT_TRUE(opstamps.has_value());
  EXPECT_TRUE(opstamps->empty());
  SegmentFiles seg(*segment.with_max_doc(0));
  EXPECT_TRUE(seg.doc_freqs(fx.f.body).empty());
  EXPECT_EQ(seg.reader.max_doc(), 0u);
  // The comparison holds only for a vector that is present and empty, so body must have its norms
  // even with no documents.
  EXPECT_EQ(seg.norms(fx.f.body), std::vector<uint8_t>{});
  EXPECT_FALSE(seg.store->get(0).has_value());
}

}  // namespace
}  // namespace sevrik
