// SegmentReader and InvertedIndexReader over segments written by hand from the serializer
// layers: what opens, what reads back, and the texts of every failure.
#include <gtest/gtest.h>

#include <thread>
#include <string>
#include <vector>

#include "common/log.h"
#include "directory/ram_directory.h"
#include "index/segment_reader.h"
#include "schema/term.h"
#include "segment_fixture.h"
#include "tests/log_capture.h"

namespace sevrik {
namespace {

using testing::FieldSpec;
using testing::Posting;
using testing::SegmentLayout;
using testing::TermPostings;
using testing::write_segment;

// Writes small segments by hand, opens them with SegmentReader and compares what comes back,
// values and errors alike, with what was written. A test usually makes its own Fixture, takes the
// layout of three_docs(), changes or damages a copy, passes it to write_segment() and opens the
// result. Damage to a whole file shows when the segment is opened, while damage to one field shows
// later, when that field's inverted index or norms are asked for. The numbers in the constants
// here must follow the order in which test_schema() adds its fields, since the written segment and
// the lookups both go by these ids.
constexpr Field kBody(0);    // text, positions and field norms
constexpr Field kTags(1);    // text, frequencies, no field norms
constexpr Field kId(2);      // u64, indexed (basic)
constexpr Field kStored(3);  // text, stored only
constexpr Field kAbsent(4);  // text with positions that no document has

// The fields are added in the order of the constants above: "body" comes first and has id 0,
// "absent" comes last and has id 4. Moving a line here makes a constant stand for another field,
// and the field names in the expected error texts no longer match.
Schema test_schema() {
  SchemaBuilder b;
  EXPECT_TRUE(b.add_text_field("body", TOKENIZED_TEXT));
  TextOptions tags;
  // The `false` turns field norms off for tags. The norms tests need one indexed field without
  // them, and the zero token count test needs it as the case that is accepted.
  tags.indexing = TextFieldIndexing{IndexRecordOption::Freq, false, "raw"};
  EXPECT_TRUE(b.add_text_field("tags", tags));
  NumericOptions id;
  id.indexed = true;
  EXPECT_TRUE(b.add_field(FieldEntry("id", FieldType::u64(id))));
  EXPECT_TRUE(b.add_text_field("stored", STORED_FLAG));
  EXPECT_TRUE(b.add_text_field("absent", TOKENIZED_TEXT));
  return std::move(b).build();
}

// Gives the dictionary key of an id term: the value bytes of the Term, without its field, because
// each field has a term section of its own. The length is passed along since an encoded number can
// contain zero bytes, at which a plain C string would end.
std::string id_key(uint64_t v) {
  const Term t = Term::from_field_u64(kId, v);
  return std::string(reinterpret_cast<const char*>(t.value_bytes().data()), t.value_bytes().size());
}

// Three documents:
//   body  doc 0 "apple x x apple"-like (apple at 1 and 4), doc 1 pear at 3, doc 2 apple at 0
//   tags  doc 0 red ×1, doc 1 red ×3
//   id    doc 2 holds 42
SegmentLayout three_docs() {
  SegmentLayout layout;
  // Has to agree with the three norms per field and the three stored documents below.
  // write_files() also adds this many empty rows to the fast fields, and the reader compares that
  // row count with the meta.
  layout.max_doc = 3;
  // The 9 is written as given, not computed: the postings below list only 2 + 1 + 1 = 4
  // occurrences. Reading 9 back therefore shows that the stored count is used and not a sum over
  // the postings.
  FieldSpec body(kBody, IndexRecordOption::Position, 9);
  // A posting is the document, the term frequency and the positions, with as many positions as the
  // frequency says. Terms must stay sorted, so "apple" comes before "pear".
  body.terms = {TermPostings{"apple", {Posting{0, 2, {1, 4}}, Posting{2, 1, {0}}}},
                TermPostings{"pear", {Posting{1, 1, {3}}}}};
  FieldSpec tags(kTags, IndexRecordOption::Freq, 4);
  tags.terms = {TermPostings{"red", {Posting{0, 1, {}}, Posting{1, 3, {}}}}};
  FieldSpec id(kId, IndexRecordOption::Basic, 1);
  // A basic field records no frequencies, so the 0 here is a filler. read_all() is told not to ask
  // for them and reports 0 as well.
  id.terms = {TermPostings{id_key(42), {Posting{2, 0, {}}}}};
  // Ordered by increasing field id, as the layout requires. The damage tests also pick entries by
  // index: fields[0] is body and fields[1] is tags.
  layout.fields = {body, tags, id};
  // One norm id per document. Tags has no entry because its schema records no norms, and body must
  // stay first because a later test shortens fieldnorms[0].
  layout.fieldnorms = {{kBody, {5, 4, 1}}, {kId, {1, 1, 1}}};
  layout.stored_docs = {"doc0", "doc1", "doc2"};
  return layout;
}

// The directory is declared before the index because members are initialised in that order and the
// index is opened on it. A fresh Fixture per case keeps the segments of one case away from the
// next.
struct Fixture {
  RamDirectory dir;
  Index index = *Index::open_or_create(dir, test_schema());
};

// One document of a postings list as the tests saw it. The defaulted comparison covers all three
// members, so whole lists can be compared with one EXPECT_EQ.
struct Read {
  DocId doc;
  uint32_t term_freq;
  std::vector<uint32_t> positions;
  bool operator==(const Read&) const = default;
};

// Keeps the order of iteration, so comparing the result checks the order of the documents as well
// as which ones are alive.
std::vector<DocId> alive_ids(const SegmentReader& reader) {
  std::vector<DocId> out;
  for (DocId d : reader.doc_ids_alive()) out.push_back(d);
  return out;
}

// Reads from the cursor's current document to its end. A new cursor already stands on its first
// document, so the loop starts with doc() and not with advance(), which would skip one. Pass
// `with_freqs` as false for a field that records no frequencies.
std::vector<Read> read_all(SegmentPostings& p, bool with_freqs) {
  std::vector<Read> out;
  std::vector<uint32_t> positions;
  for (DocId d = p.doc(); d != TERMINATED; d = p.advance()) {
    // The offset 0 leaves the positions as recorded. The buffer is reused, and each call replaces
    // its content: apple gives {1, 4} for doc 0 and then {0} for doc 2. Without recorded positions
    // it is left empty.
    p.positions_with_offset(0, positions);
    out.push_back(Read{d, with_freqs ? p.term_freq() : 0, positions});
  }
  // A damaged list also ends with TERMINATED, so without this check a list cut short would look
  // like a complete one. The streamed text is evaluated only when the check fails, when there is
  // an error to print.
  EXPECT_FALSE(p.error().has_value()) << p.error()->to_string();
  return out;
}

TEST(SegmentReader, OpensAHandWrittenSegmentAndReadsItBack) {
  Fixture f;
  const Segment segment = write_segment(f.index, three_docs());
  // An ASSERT inside the fixture's helpers returns from the helper, not from this test, so the
  // test has to ask whether one of them failed.
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  auto reader = SegmentReader::open(segment);
  ASSERT_TRUE(reader.has_value()) << reader.error().to_string();

  EXPECT_EQ(reader->max_doc(), 3u);
  EXPECT_EQ(reader->num_docs(), 3u);
  EXPECT_EQ(reader->segment_id(), segment.segment_id());
  // There is no delete record at all here. A record with a count of 0 would still give its
  // opstamp, as a later test shows.
  EXPECT_EQ(reader->delete_opstamp(), std::nullopt);
  EXPECT_FALSE(reader->alive_bitset().has_value());
  EXPECT_EQ(alive_ids(*reader),
            (std::vector<DocId>{0, 1, 2}));
  // The fast fields were written from three empty documents, so the row count is kept even though
  // no document has a value.
  EXPECT_EQ(reader->fast_fields().num_rows(), 3u);
  EXPECT_GT(reader->store_file().len(), 0u);

  auto body = reader->inverted_index(kBody);
  ASSERT_TRUE(body.has_value()) << body.error().to_string();
  EXPECT_EQ((*body)->total_num_tokens(), 9u);
  EXPECT_EQ((*body)->record_option(), IndexRecordOption::Position);
  std::vector<std::string> keys;
  // The stream starts before the first term, so advance() is called before each key is read, and
  // it returns false once the terms run out.
  for (auto s = *(*body)->terms().stream().into_stream(); s.advance();) {
    keys.emplace_back(reinterpret_cast<const char*>(s.key().data()), s.key().size());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"apple", "pear"}));

  auto apple = (*body)->read_postings(Term::from_field_text(kBody, "apple"), IndexRecordOption::Position);
  ASSERT_TRUE(apple.has_value() && apple->has_value());
  // Document 1 holds only "pear", so the list goes from 0 straight to 2.
  EXPECT_EQ(read_all(**apple, true), (std::vector<Read>{{0, 2, {1, 4}}, {2, 1, {0}}}));

  auto info = (*body)->get_term_info(Term::from_field_text(kBody, "pear"));
  ASSERT_TRUE(info.has_value() && info->has_value());
  EXPECT_EQ((*info)->doc_freq, 1u);
  // The result has two layers: the outer one says whether reading worked, the inner one whether
  // the term exists. An unknown term is not an error, so the outer layer holds a value and the
  // inner one is empty.
  auto missing = (*body)->read_postings(Term::from_field_text(kBody, "plum"), IndexRecordOption::Position);
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());

  auto tags = reader->inverted_index(kTags);
  ASSERT_TRUE(tags.has_value());
  EXPECT_EQ((*tags)->total_num_tokens(), 4u);
  auto red = (*tags)->read_postings(Term::from_field_text(kTags, "red"), IndexRecordOption::Freq);
  ASSERT_TRUE(red.has_value() && red->has_value());
  EXPECT_EQ(read_all(**red, true), (std::vector<Read>{{0, 1, {}}, {1, 3, {}}}));

  auto id = reader->inverted_index(kId);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ((*id)->record_option(), IndexRecordOption::Basic);
  auto forty_two = (*id)->read_postings(Term::from_field_u64(kId, 42), IndexRecordOption::Basic);
  ASSERT_TRUE(forty_two.has_value() && forty_two->has_value());
  EXPECT_EQ(read_all(**forty_two, false), (std::vector<Read>{{2, 0, {}}}));

  auto norms = reader->get_fieldnorms_reader(kBody);
  ASSERT_TRUE(norms.has_value());
  // Stops the test on a mismatch, because the lines below read norms by document number.
  ASSERT_EQ(norms->num_docs(), 3u);
  EXPECT_EQ(norms->fieldnorm_id(0), 5);
  EXPECT_EQ(norms->fieldnorm_id(2), 1);
}

// The effective option is the lesser of what was asked for and what the field recorded.
TEST(InvertedIndexReader, ReadsTheLesserOfAskedAndRecorded) {
  Fixture f;
  auto reader = SegmentReader::open(write_segment(f.index, three_docs()));
  ASSERT_TRUE(reader.has_value());
  struct Case {
    Field field;
    std::string key;
    IndexRecordOption asked;
    // Tells apart two reasons for having no frequencies: SkipFreq when the field recorded them but
    // they were not asked for, NoFreq when there are none in the list.
    FreqReadingOption freqs;
    bool positions;
  };
  // For example, tags recorded Freq and is asked for Position, so it reads frequencies and gives
  // no positions. The id field recorded Basic and is asked for Position, which gives NoFreq and
  // not SkipFreq.
  const Case cases[] = {
      {kBody, "apple", IndexRecordOption::Basic, FreqReadingOption::SkipFreq, false},
      {kBody, "apple", IndexRecordOption::Freq, FreqReadingOption::ReadFreq, false},
      {kBody, "apple", IndexRecordOption::Position, FreqReadingOption::ReadFreq, true},
      {kTags, "red", IndexRecordOption::Position, FreqReadingOption::ReadFreq, false},
      {kId, id_key(42), IndexRecordOption::Position, FreqReadingOption::NoFreq, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "field " << c.field.field_id() << " asked " << int(c.asked));
    auto inverted = reader->inverted_index(c.field);
    ASSERT_TRUE(inverted.has_value());
    // Takes the way through the dictionary and the term info instead of a Term, so that
    // read_postings_from_terminfo() is the call being tested.
    auto info = (*inverted)->terms().get(c.key);
    ASSERT_TRUE(info.has_value() && info->has_value());
    auto postings = (*inverted)->read_postings_from_terminfo(**info, c.asked);
    ASSERT_TRUE(postings.has_value()) << postings.error().to_string();
    EXPECT_EQ(postings->block_cursor().freq_reading_option(), c.freqs);
    std::vector<uint32_t> positions;
    // Looking at the first document is enough: apple has positions 1 and 4 in doc 0, so an empty
    // result means that positions were not read.
    postings->positions_with_offset(0, positions);
    EXPECT_EQ(!positions.empty(), c.positions);
  }
}

TEST(SegmentReader, CachesIndexedFieldsOnly) {
  Fixture f;
  auto reader = SegmentReader::open(write_segment(f.index, three_docs()));
  ASSERT_TRUE(reader.has_value());

  // Must exist before the first lookup, because the comparison at the end covers every warning
  // logged during the test.
  testing::LogCapture logs;

  auto first = reader->inverted_index(kBody);
  auto second = reader->inverted_index(kBody);
  ASSERT_TRUE(first.has_value() && second.has_value());
  // Compares addresses, not contents: the second call has to return the very object that the first
  // one put in the cache.
  EXPECT_EQ(first->get(), second->get());
  // A copy of the reader shares its cache.
  const SegmentReader copy = *reader;
  EXPECT_EQ(copy.inverted_index(kBody)->get(), first->get());

  auto stored1 = reader->inverted_index(kStored);
  auto stored2 = reader->inverted_index(kStored);
  ASSERT_TRUE(stored1.has_value() && stored2.has_value());
  // Both results are still held at this point, so two different objects cannot share an address,
  // and unequal pointers prove that nothing was cached.
  EXPECT_NE(stored1->get(), stored2->get());
  // A field that is not indexed has no record option of its own, and the empty reader falls back
  // to Basic. The absent field below keeps the Position of its schema entry.
  EXPECT_EQ((*stored1)->record_option(), IndexRecordOption::Basic);
  EXPECT_EQ((*stored1)->terms().num_terms(), 0u);

  // No document has the field: an empty reader with the field's own option, not cached and
  // not warned about.
  auto absent1 = reader->inverted_index(kAbsent);
  auto absent2 = reader->inverted_index(kAbsent);
  ASSERT_TRUE(absent1.has_value() && absent2.has_value());
  EXPECT_NE(absent1->get(), absent2->get());
  EXPECT_EQ((*absent1)->record_option(), IndexRecordOption::Position);
  EXPECT_EQ((*absent1)->total_num_tokens(), 0u);
  auto nothing = (*absent1)->read_postings(Term::from_field_text(kAbsent, "apple"), IndexRecordOption::Position);
  ASSERT_TRUE(nothing.has_value());
  EXPECT_FALSE(nothing->has_value());

  // Two lookups of the stored field give two warnings, since each uncached call warns again.
  // Comparing the whole list also shows that the absent field, looked up twice as well, logged
  // nothing.
  EXPECT_EQ(logs.messages(log::Level::Warn, "sevrik::index::segment_reader"),
            (std::vector<std::string>{"Field \"stored\" does not seem indexed.",
                                      "Field \"stored\" does not seem indexed."}));
}

// Sections are looked up when a field is asked for, so the segment itself still opens in these
// cases. A field without a section in any of the files counts as absent and reads as empty; here
// some of a field's sections exist and another is missing or too short, which is an error.
TEST(SegmentReader, DamagedFieldSectionsGiveTheirTexts) {
  struct Case {
    const char* name;
    std::function<void(SegmentLayout&)> damage;
    Field field;
    SevrikError::Kind kind;
    std::string text;  // the DataCorruption comment or the I/O error's message
  };
  // Tags records no positions, yet its missing positions section is refused: the section must
  // exist even for such a field. A missing positions file gives the same kind of text as a missing
  // section. The 7 bytes are fewer than the reader tries to read, so that case ends in an I/O
  // error instead of DataCorruption.
  const Case cases[] = {
      {"no term section", [](SegmentLayout& s) { s.fields[0].term_section = false; }, kBody,
       SevrikError::Kind::DataCorruption,
       "Failed to open field \"body\"'s term dictionary in the composite file. Has the schema been modified?"},
      {"no positions section", [](SegmentLayout& s) { s.fields[1].positions_section = false; }, kTags,
       SevrikError::Kind::DataCorruption,
       "Failed to open field \"tags\"'s positions in the composite file. Has the schema been modified?"},
      {"no positions file", [](SegmentLayout& s) { s.missing_files.insert(SegmentFileKind::PositionsFile); }, kBody,
       SevrikError::Kind::DataCorruption,
       "Failed to open field \"body\"'s positions in the composite file. Has the schema been modified?"},
      {"postings section of 7 bytes",
       [](SegmentLayout& s) { s.fields[0].raw_postings_section = std::vector<uint8_t>(7, 0); }, kBody,
       SevrikError::Kind::IoError, "failed to fill whole buffer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    SegmentLayout layout = three_docs();
    c.damage(layout);
    auto reader = SegmentReader::open(write_segment(f.index, layout));
    ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
    auto inverted = reader->inverted_index(c.field);
    ASSERT_FALSE(inverted.has_value());
    ASSERT_EQ(inverted.error().kind(), c.kind) << inverted.error().debug();
    if (c.kind == SevrikError::Kind::DataCorruption) {
      // These errors name the field in their comment and carry no path, unlike the token count
      // error in the next test, which names the postings file.
      EXPECT_FALSE(inverted.error().data_corruption()->filepath().has_value());
      EXPECT_EQ(inverted.error().data_corruption()->comment(), c.text);
    } else {
      EXPECT_EQ(inverted.error().io_error()->kind(), IoErrorKind::UnexpectedEof);
      EXPECT_EQ(inverted.error().io_error()->message(), c.text);
    }
  }
}

// Every token a field indexes is counted, so a field with norms that has terms counts at
// least one; a count of 0 would make its average length 0 and every BM25 bound NaN.
TEST(SegmentReader, ZeroTokenCountBesideTermsIsDataCorruption) {
  // The three cases change one condition at a time: a count of 0 is refused when the field has
  // both norms and terms, and accepted when either is missing.
  struct Case {
    const char* name;
    Field field;
    bool with_terms;
    bool refused;
  };
  const Case cases[] = {
      {"field with norms and terms", kBody, true, true},
      {"field with norms, no terms", kBody, false, false},
      // Without norms a merge estimates the count from the alive share and may round it to 0.
      {"field without norms", kTags, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    SegmentLayout layout = three_docs();
    // Finds the field by id and changes just that one, so the other fields of the segment stay as
    // three_docs() made them.
    for (FieldSpec& written : layout.fields) {
      if (written.field != c.field) continue;
      written.total_num_tokens = 0;
      if (!c.with_terms) written.terms.clear();
    }
    const Segment segment = write_segment(f.index, layout);
    auto reader = SegmentReader::open(segment);
    ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
    auto inverted = reader->inverted_index(c.field);
    if (!c.refused) {
      EXPECT_TRUE(inverted.has_value()) << inverted.error().to_string();
      continue;
    }
    ASSERT_FALSE(inverted.has_value());
    ASSERT_EQ(inverted.error().kind(), SevrikError::Kind::DataCorruption) << inverted.error().debug();
    EXPECT_EQ(inverted.error().data_corruption()->filepath(), segment.relative_path(SegmentFileKind::PostingsFile));
    // The 2 terms are apple and pear; the text counts distinct terms, not postings.
    EXPECT_EQ(inverted.error().data_corruption()->comment(), "field \"body\" has 2 terms but a token count of 0");
  }
}

// Tags was never meant to have norms, so asking for them is reported as a SchemaError. Norms that
// should be there but do not fit the segment are DataCorruption, as the next test shows.
TEST(SegmentReader, FieldWithoutNormsIsASchemaError) {
  Fixture f;
  auto reader = SegmentReader::open(write_segment(f.index, three_docs()));
  ASSERT_TRUE(reader.has_value());
  auto norms = reader->get_fieldnorms_reader(kTags);
  ASSERT_FALSE(norms.has_value());
  EXPECT_EQ(norms.error().kind(), SevrikError::Kind::SchemaError);
  EXPECT_EQ(norms.error().text(),
            "Field norm not found for field \"tags\". Was the field set to record norm during indexing?");
}

TEST(SegmentReader, FieldNormsMustCoverEveryDocument) {
  Fixture f;
  SegmentLayout layout = three_docs();
  layout.fieldnorms[0].second.pop_back();  // body: two bytes for three documents
  auto reader = SegmentReader::open(write_segment(f.index, layout));
  // Opening succeeds because the length of a field's norms is checked when they are asked for, not
  // before.
  ASSERT_TRUE(reader.has_value());
  auto norms = reader->get_fieldnorms_reader(kBody);
  ASSERT_FALSE(norms.has_value());
  EXPECT_EQ(norms.error().kind(), SevrikError::Kind::DataCorruption);
  // The damage stays with body: the id field's norms are in the same file and can still be read.
  EXPECT_TRUE(reader->get_fieldnorms_reader(kId).has_value());
}

// A document count in meta.json that is not the one the segment's files were written for
// (a far larger one once walked an all-documents query through billions of ids) is damage.
TEST(SegmentReader, DocumentCountMustMatchTheFastFields) {
  // Covers an empty segment, one document too few, one too many and the largest 32-bit count. The
  // files hold 3 documents each time.
  for (uint32_t claimed : {0u, 2u, 4u, 4'294'967'295u}) {
    SCOPED_TRACE(claimed);
    Fixture f;
    // write_segment() would take the meta's count and the file contents from the same layout, so
    // they could not disagree. Here the segment gets the claimed count and write_files() is called
    // directly with the layout of three documents.
    const Segment segment = *f.index.new_segment().with_max_doc(claimed);
    testing::detail::write_files(segment, three_docs());
    auto reader = SegmentReader::open(segment);
    ASSERT_FALSE(reader.has_value());
    ASSERT_EQ(reader.error().kind(), SevrikError::Kind::DataCorruption) << reader.error().debug();
    EXPECT_EQ(reader.error().data_corruption()->filepath(),
              std::filesystem::path(segment.relative_path(SegmentFileKind::FastFieldsFile)));
    EXPECT_EQ(reader.error().data_corruption()->comment(),
              "fast fields hold 3 documents, meta.json gives the segment " + std::to_string(claimed));
  }
}

// Searches share one reader: threads asking for fields at once all get sound readers, and
// each field ends with one cached reader.
TEST(SegmentReader, ConcurrentFieldReadersAreSound) {
  Fixture f;
  auto reader = SegmentReader::open(write_segment(f.index, three_docs()));
  ASSERT_TRUE(reader.has_value());
  constexpr int kThreads = 8;
  // Sized before the threads start, so the outer vector never moves, and each thread appends to
  // its own entry. That is why no lock is needed.
  std::vector<std::vector<const InvertedIndexReader*>> seen(kThreads);
  {
    // The jthreads join when this inner block ends, so the counts below are read after every
    // thread has finished.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 50; ++i) {
          for (Field field : {kBody, kTags, kId}) {
            auto inverted = reader->inverted_index(field);
            // A failed lookup is skipped here and shows up afterwards as a total that is too low.
            if (!inverted) continue;
            auto info = (*inverted)->terms().get(field == kId ? id_key(42) : field == kTags ? "red" : "apple");
            if (info && *info) seen[t].push_back(inverted->get());
          }
        }
      });
    }
  }
  size_t lookups = 0;
  for (const auto& s : seen) lookups += s.size();
  // 8 threads × 50 rounds × 3 fields = 1200 lookups, each of which must have found its term.
  EXPECT_EQ(lookups, size_t{kThreads} * 50 * 3);
  // The pointers collected by the threads are counted but not compared with each other. What is
  // checked is the state after the race: two further lookups of a field return the same object.
  for (Field field : {kBody, kTags, kId}) {
    auto a = reader->inverted_index(field);
    auto b = reader->inverted_index(field);
    EXPECT_EQ(a->get(), b->get());
  }
}

TEST(SegmentReader, EveryFileButPositionsMustOpen) {
  // The flag says whether the segment still opens without the file. Without positions it does, and
  // the error comes later, when a field is asked for.
  const std::pair<SegmentFileKind, bool> cases[] = {
      {SegmentFileKind::TermsFile, false},      {SegmentFileKind::StoreFile, false},
      {SegmentFileKind::PostingsFile, false},   {SegmentFileKind::PositionsFile, true},
      {SegmentFileKind::FastFieldsFile, false}, {SegmentFileKind::FieldNormsFile, false},
  };
  for (const auto& [kind, opens] : cases) {
    SCOPED_TRACE(int(kind));
    Fixture f;
    SegmentLayout layout = three_docs();
    layout.missing_files.insert(kind);
    auto reader = SegmentReader::open(write_segment(f.index, layout));
    // Stops the case on a mismatch, so that error() below is read only from a reader that really
    // failed to open.
    ASSERT_EQ(reader.has_value(), opens);
    if (!opens) {
      EXPECT_EQ(reader.error().kind(), SevrikError::Kind::OpenReadError) << reader.error().debug();
    }
  }
}

TEST(SegmentReader, DamagedFilesAreRefused) {
  // The positions file is in this list although the segment opens without it: being absent is
  // tolerated, being present but unreadable is not. The kind differs too, IoError here against
  // OpenReadError for a missing file.
  const std::pair<SegmentFileKind, SevrikError::Kind> cases[] = {
      {SegmentFileKind::TermsFile, SevrikError::Kind::IoError},
      {SegmentFileKind::PostingsFile, SevrikError::Kind::IoError},
      {SegmentFileKind::PositionsFile, SevrikError::Kind::IoError},
      {SegmentFileKind::FastFieldsFile, SevrikError::Kind::IoError},
      {SegmentFileKind::FieldNormsFile, SevrikError::Kind::IoError},
  };
  for (const auto& [kind, error] : cases) {
    SCOPED_TRACE(int(kind));
    Fixture f;
    const Segment segment = write_segment(f.index, three_docs());
    ASSERT_TRUE(f.index.directory().delete_file(segment.relative_path(kind)));
    auto w = segment.open_write(kind);
    ASSERT_TRUE(w.has_value());
    ASSERT_TRUE(w->write_all("xy"));  // too short for any table or trailer
    ASSERT_TRUE(w->terminate_ref());
    auto reader = SegmentReader::open(segment);
    ASSERT_FALSE(reader.has_value());
    EXPECT_EQ(reader.error().kind(), error) << reader.error().debug();
  }
}

TEST(SegmentReader, DeleteFileGivesTheAliveDocuments) {
  Fixture f;
  SegmentLayout layout = three_docs();
  layout.num_deleted_docs = 1;
  layout.delete_opstamp = 7;
  // Document 1 is removed, leaving 0 and 2 alive. The meta's count of 1 has to be set next to it,
  // because the reader opens the file only when that count is above 0.
  layout.delete_file = testing::delete_file_bytes(3, {1});
  const Segment segment = write_segment(f.index, layout);
  auto reader = SegmentReader::open(segment);
  ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
  EXPECT_EQ(reader->max_doc(), 3u);
  EXPECT_EQ(reader->num_docs(), 2u);
  EXPECT_EQ(reader->delete_opstamp(), 7u);
  ASSERT_TRUE(reader->alive_bitset().has_value());
  EXPECT_EQ(alive_ids(*reader),
            (std::vector<DocId>{0, 2}));

  // A custom set is intersected with the segment's own; one of another size is refused.
  auto custom = AliveBitSet::open(SharedBytes(testing::delete_file_bytes(3, {0})));
  ASSERT_TRUE(custom.has_value());
  auto both = SegmentReader::open_with_custom_alive_set(segment, *custom);
  ASSERT_TRUE(both.has_value());
  // The segment has {0, 2} alive and the custom set {1, 2}, so only document 2 is in both.
  EXPECT_EQ(both->num_docs(), 1u);
  EXPECT_EQ(alive_ids(*both), (std::vector<DocId>{2}));
  auto other_size = AliveBitSet::open(SharedBytes(testing::delete_file_bytes(4, {})));
  ASSERT_TRUE(other_size.has_value());
  auto refused = SegmentReader::open_with_custom_alive_set(segment, *other_size);
  ASSERT_FALSE(refused.has_value());
  // The custom set comes from the caller, so its wrong size is an InvalidArgument. The same
  // mismatch in the segment's own delete file is DataCorruption.
  EXPECT_EQ(refused.error().kind(), SevrikError::Kind::InvalidArgument);
}

TEST(SegmentReader, DeleteFileIsOpenedOnlyWhenTheMetaCountsDeletes) {
  // Three bytes are too short even for the header of a delete file, so opening it would fail. A
  // successful open in both blocks shows that it was not read.
  const std::vector<uint8_t> garbage = {1, 2, 3};
  {
    Fixture f;  // no deletes at all: a stray .del file is not looked at
    const Segment segment = write_segment(f.index, three_docs());
    auto w = segment.open_write(SegmentFileKind::DeleteFile);
    ASSERT_TRUE(w.has_value() && w->write_all(garbage) && w->terminate_ref());
    auto reader = SegmentReader::open(segment);
    ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
    EXPECT_EQ(reader->num_docs(), 3u);
  }
  {
    Fixture f;  // a delete record with a count of 0 is the same
    SegmentLayout layout = three_docs();
    // Setting `delete_file` below makes write_segment() add a delete record even though the count
    // stays 0, which is how this opstamp reaches the meta.
    layout.delete_opstamp = 5;
    layout.delete_file = garbage;
    auto reader = SegmentReader::open(write_segment(f.index, layout));
    ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
    EXPECT_FALSE(reader->alive_bitset().has_value());
    EXPECT_EQ(reader->delete_opstamp(), 5u);
    EXPECT_EQ(reader->num_docs(), 3u);
  }
}

TEST(SegmentReader, DamagedDeleteFileIsDataCorruption) {
  struct Case {
    const char* name;
    std::optional<std::vector<uint8_t>> file;
  };
  // Starts from a valid file and drops its last byte, so the header is whole and the word after it
  // is not.
  std::vector<uint8_t> cut_word = testing::delete_file_bytes(3, {1});
  cut_word.pop_back();
  // The header is four bytes holding the document count, so {3, 0, 0, 0} announces 3 documents and
  // has no bits after it. The last two files are well formed, and fail because they cover 2 and 65
  // documents where the segment has 3.
  const Case cases[] = {
      {"shorter than its header", std::vector<uint8_t>{3, 0, 0}},
      {"header only", std::vector<uint8_t>{3, 0, 0, 0}},
      {"a word cut short", cut_word},
      {"covering fewer documents", testing::delete_file_bytes(2, {1})},
      {"covering more documents", testing::delete_file_bytes(65, {1})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    SegmentLayout layout = three_docs();
    layout.num_deleted_docs = 1;
    layout.delete_opstamp = 9;
    layout.delete_file = c.file;
    const Segment segment = write_segment(f.index, layout);
    auto reader = SegmentReader::open(segment);
    ASSERT_FALSE(reader.has_value());
    ASSERT_EQ(reader.error().kind(), SevrikError::Kind::DataCorruption) << reader.error().debug();
    EXPECT_EQ(reader.error().data_corruption()->filepath(),
              std::filesystem::path(segment.relative_path(SegmentFileKind::DeleteFile)));
  }
  {
    Fixture f;  // the meta counts deletes but the file is missing
    SegmentLayout layout = three_docs();
    // Only the count is set, so write_files() writes no delete file. The file is absent rather
    // than damaged, hence OpenReadError.
    layout.num_deleted_docs = 1;
    auto reader = SegmentReader::open(write_segment(f.index, layout));
    ASSERT_FALSE(reader.has_value());
    EXPECT_EQ(reader.error().kind(), SevrikError::Kind::OpenReadError);
  }
}

// A postings list naming a document the segment does not have is damage: the cursor ends
// and reports it, both in a packed block and in the tail. A term claiming more documents than
// the segment holds is refused before its list is read.
TEST(InvertedIndexReader, RefusesDocIdsBeyondTheSegment) {
  std::vector<Posting> many;  // one packed block (0 … 127) and a tail (128, 129)
  for (DocId d = 0; d < 130; ++d) many.push_back(Posting{d, 1, {}});
  std::vector<Posting> spread;  // one packed block whose last documents pass 200
  // The ids are 0, 2, … 254. Those from 200 on do not exist in the segment of 200 documents used
  // below.
  for (DocId d = 0; d < 128; ++d) spread.push_back(Posting{2 * d, 1, {}});
  std::vector<Posting> far_tail = many;  // a sound block, then a tail reaching 140
  far_tail.back().doc = 140;
  struct Case {
    const char* name;
    uint32_t max_doc;
    std::vector<Posting> postings;
    bool refused;     // the term itself is refused
    size_t readable;  // documents read before the cursor ends
    bool damaged;
  };
  // Ids are checked a block at a time, before any of them is handed out. With 5 documents the
  // valid ids are 0 to 4, so the tail {1, 5} gives nothing, not even document 1. For the same
  // reason the far tail stops at 128 documents, although id 128 itself would be valid. The last
  // case holds 130 postings for 100 documents and is refused at once.
  const Case cases[] = {
      {"tail within", 6, {Posting{1, 1, {}}, Posting{5, 1, {}}}, false, 2, false},
      {"tail beyond", 5, {Posting{1, 1, {}}, Posting{5, 1, {}}}, false, 0, true},
      {"packed block within", 130, many, false, 130, false},
      {"packed block beyond", 200, spread, false, 0, true},
      {"tail after a sound block beyond", 130, far_tail, false, 128, true},
      {"more documents than the segment", 100, many, true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    SegmentLayout layout;
    layout.max_doc = c.max_doc;
    // Every posting has a frequency of 1, so the number of postings is also the number of tokens.
    FieldSpec tags(kTags, IndexRecordOption::Freq, c.postings.size());
    tags.terms = {TermPostings{"red", c.postings}};
    layout.fields = {tags};
    auto reader = SegmentReader::open(write_segment(f.index, layout));
    ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
    auto inverted = reader->inverted_index(kTags);
    ASSERT_TRUE(inverted.has_value());
    auto postings = (*inverted)->read_postings(Term::from_field_text(kTags, "red"), IndexRecordOption::Freq);
    if (c.refused) {
      ASSERT_FALSE(postings.has_value());
      EXPECT_NE(postings.error().to_string().find("the segment has"), std::string::npos) << postings.error().to_string();
      continue;
    }
    ASSERT_TRUE(postings.has_value() && postings->has_value()) << (postings ? "" : postings.error().to_string());
    size_t n = 0;
    for (DocId d = (*postings)->doc(); d != TERMINATED; d = (*postings)->advance()) {
      EXPECT_LT(d, c.max_doc);
      ++n;
    }
    EXPECT_EQ(n, c.readable);
    // A damaged list and a complete one end the loop in the same way, and only error() tells them
    // apart.
    EXPECT_EQ((*postings)->error().has_value(), c.damaged);
    if (c.damaged) {
      EXPECT_EQ((*postings)->error()->kind(), SevrikError::Kind::DataCorruption);
    }
  }
}

TEST(SegmentReader, CollectionsStopAtTheFirstFailure) {
  Fixture f;
  SegmentLayout broken = three_docs();
  // Just body in the second segment is affected, so both segments open and the outcome depends on
  // which field is asked for.
  broken.fields[0].term_section = false;
  const std::vector<Segment> segments = {write_segment(f.index, three_docs()), write_segment(f.index, broken)};
  auto readers = open_segment_readers(segments);
  ASSERT_TRUE(readers.has_value());
  ASSERT_EQ(readers->size(), 2u);
  auto tags = inverted_indexes(*readers, kTags);
  ASSERT_TRUE(tags.has_value());
  EXPECT_EQ(tags->size(), 2u);
  // The first segment's body is readable, but the failure of the second fails the whole call, and
  // no partial list is returned.
  auto body = inverted_indexes(*readers, kBody);
  ASSERT_FALSE(body.has_value());
  EXPECT_EQ(body.error().kind(), SevrikError::Kind::DataCorruption);
  // Norms are kept in a file of their own, so the missing term section of body does not affect
  // them.
  auto norms = fieldnorm_readers(*readers, kBody);
  ASSERT_TRUE(norms.has_value());
  EXPECT_EQ(norms->size(), 2u);
  EXPECT_FALSE(fieldnorm_readers(*readers, kTags).has_value());
}

}  // namespace
}  // namespace sevrik
