/*
 * Checks an index against itself and gathers what does not fit as lines of text, along with counts
 * of segments, documents and terms. Control starts in run, which opens the index and goes through
 * the segments named in meta.json. For each one, check_segment goes from raw files and their
 * checksums to section tables, then opens a reader for postings, norms and stored documents. The
 * steps share one report and append to it instead of stopping the run, so a damaged segment does
 * not keep the next from being checked.
 */
#include "check.h"

#include <zlib.h>

#include <algorithm>
#include <optional>
#include <set>
#include <span>
#include <string_view>

#include "common/debug_format.h"
#include "directory/composite_file.h"
#include "directory/footer.h"
#include "directory/managed_directory.h"
#include "index/index.h"
#include "index/index_meta.h"
#include "index/segment.h"
#include "index/segment_reader.h"
#include "store/store_reader.h"

namespace sevrik_tool {
using namespace sevrik;

namespace {

// Postings checks stop reporting a field after this many problems: one damaged block
// would otherwise repeat for every term that shares it.
constexpr size_t kMaxProblemsPerField = 20;

// Holds the directory by reference, so the directory must outlive it. Member order matters to the
// brace initialisation in check_index. A check that cannot go on reports why and returns; its
// caller carries on.
struct Checker {
  const Directory& dir;
  CheckReport report;

  // Returns void so that checks can write "return problem(...)", or "return problem(...), false"
  // where the comma operator discards the void and yields the result.
  void problem(const std::string& where, const std::string& what) { report.problems.push_back(where + ": " + what); }

  // The raw file: it exists, its footer is well formed and readable, and the CRC of its
  // body matches. Returns whether the file is whole.
  bool check_footed_file(const std::string& name) {
    auto exists = dir.exists(name);
    // Being unable to tell whether the file exists is reported apart from its being absent.
    if (!exists) return problem(name, SevrikError(exists.error()).to_string()), false;
    if (!*exists) return problem(name, "missing (the commit names it)"), false;
    auto file = dir.open_read(name);
    if (!file) return problem(name, SevrikError(file.error()).to_string()), false;
    auto split = Footer::extract_footer(*file);
    if (!split) return problem(name, "footer unreadable: " + split.error().to_string()), false;
    const auto& [footer, body] = *split;
    // Tested before the body is read, so a file of another index format is reported as that and
    // not as a checksum mismatch.
    if (!footer.is_compatible()) {
      return problem(name, "footer names index format " + std::to_string(footer.version.index_format_version) +
                               ", which this engine does not read"),
             false;
    }
    auto bytes = body.read_bytes();
    if (!bytes) return problem(name, "body unreadable: " + bytes.error().to_string()), false;
    // With a null buffer, crc32 gives the starting value. An empty body skips the loop and is
    // compared with this value.
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes at most 4 GiB per call.
    std::span<const uint8_t> rest = bytes->as_span();
    while (!rest.empty()) {
      // The length parameter of crc32 is a 32-bit uInt, so the body goes in pieces of at most 1
      // GiB, each continuing the running value: 2.5 GiB takes three calls of 1, 1 and 0.5 GiB.
      const size_t n = std::min<size_t>(rest.size(), 1u << 30);
      crc = crc32(crc, rest.data(), static_cast<uInt>(n));
      rest = rest.subspan(n);
    }
    if (static_cast<uint32_t>(crc) != footer.crc) {
      return problem(name, "checksum mismatch: the footer says " + std::to_string(footer.crc) + ", the body has " +
                               std::to_string(static_cast<uint32_t>(crc))),
             false;
    }
    return true;
  }

  // A composite file's section table lies inside its body, and each section belongs to a
  // field the schema indexes (or, for field norms, keeps norms for): a section the schema
  // does not expect means the schema in meta.json is not the one the segment was written
  // with.
  void check_composite(const Schema& schema, const Segment& segment, SegmentFileKind kind) {
    const std::string name = segment.relative_path(kind);
    auto body = segment.open_read(kind);
    if (!body) return problem(name, SevrikError(body.error()).to_string());
    auto composite = CompositeFile::open(*body);
    if (!composite) return problem(name, "section table: " + composite.error().to_string());
    for (const FileAddr& addr : composite->addresses()) {
      // Must come before the field entry is looked up by number. With 3 fields the valid numbers
      // are 0 to 2, so a section of field 3 is reported and skipped, and the other sections are
      // still checked.
      if (addr.field >= schema.num_fields()) {
        problem(name, "a section of field " + std::to_string(addr.field) + ", which the schema does not have");
        continue;
      }
      const FieldEntry& entry = schema.get_field_entry(Field(addr.field));
      // Norms have their own flag in the schema; the terms, postings and positions files all go by
      // whether the field is indexed.
      const bool expected = kind == SegmentFileKind::FieldNormsFile ? entry.has_fieldnorms() : entry.is_indexed();
      if (!expected) {
        problem(name, "a section of field " + debug_quote(entry.name()) + ", which the schema does not " +
                          (kind == SegmentFileKind::FieldNormsFile ? "keep norms for" : "index"));
      }
    }
  }

  // Streams the field's terms in order, looks each one up again by key, then decodes its postings
  // and compares them with the term info. The decoding goes only as deep as the field's record
  // option allows: documents, then frequencies, then positions.
  void check_field_postings(const Schema& schema, const SegmentReader& reader, Field field, const std::string& where) {
    const FieldEntry& entry = schema.get_field_entry(field);
    auto inverted = reader.inverted_index(field);
    if (!inverted) return problem(where, "field " + debug_quote(entry.name()) + ": " + inverted.error().to_string());
    const InvertedIndexReader& inv = **inverted;
    const IndexRecordOption option = inv.record_option();
    const std::string field_where = where + " field " + debug_quote(entry.name());
    // The limit counts from here, so problems found earlier do not use up this field's share. It
    // is tested between terms, and one term can add several problems, so the total may end
    // slightly above it.
    const size_t problems_before = report.problems.size();
    auto too_many = [&] { return report.problems.size() - problems_before >= kMaxProblemsPerField; };

    std::optional<std::vector<uint8_t>> previous;
    std::vector<uint32_t> positions;
    auto opened = inv.terms().range().into_stream();
    if (!opened) {
      problem(field_where, "term dictionary: " + opened.error().to_string());
      return;
    }
    auto& stream = *opened;
    // Stopping at the limit also stops the term count, so num_terms is then lower than the number
    // of terms in the dictionary.
    while (stream.advance() && !too_many()) {
      ++report.num_terms;
      // Copied because it is kept as the previous key after the stream has moved on.
      const std::vector<uint8_t> key(stream.key().begin(), stream.key().end());
      const std::string term = debug_quote(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
      // Keys compare byte by byte and must strictly rise, so a repeated term is reported as well
      // as one out of order.
      if (previous && !(*previous < key)) problem(field_where, "term " + term + " is not above the term before it");
      previous = key;
      const TermInfo info = stream.value();

      // Streaming and lookup are two ways to the same entry; a term can be listed in order and
      // still not be found by a search, so both must give the same info.
      auto found = inv.terms().get(std::span<const uint8_t>(key));
      if (!found) {
        problem(field_where, "term " + term + ": lookup failed: " + found.error().to_string());
      } else if (!*found || !(**found == info)) {
        problem(field_where, "term " + term + ": lookup does not give the streamed term info");
      }

      auto postings = inv.read_postings_from_terminfo(info, option);
      if (!postings) {
        problem(field_where, "term " + term + ": postings: " + postings.error().to_string());
        continue;
      }
      uint32_t count = 0;
      std::optional<DocId> last;
      bool bad = false;
      // The first fault ends the walk through this term's documents, so a damaged list gives one
      // message here rather than one per document.
      for (DocId d = postings->doc(); d != TERMINATED && !bad; d = postings->advance()) {
        ++count;
        if (d >= reader.max_doc()) {
          problem(field_where, "term " + term + ": doc " + std::to_string(d) + " is not below max_doc " +
                                   std::to_string(reader.max_doc()));
          bad = true;
        } else if (last && d <= *last) {
          // Document ids must strictly rise: in 3, 7, 7 the second 7 is reported as following 7.
          problem(field_where, "term " + term + ": doc " + std::to_string(d) + " follows doc " + std::to_string(*last));
          bad = true;
        }
        last = d;
        if (bad || !has_freq(option)) continue;
        const uint32_t tf = postings->term_freq();
        // A document is in the list because it holds the term, so a frequency of 0 contradicts the
        // list itself.
        if (tf == 0) {
          problem(field_where, "term " + term + ": doc " + std::to_string(d) + " has term frequency 0");
          bad = true;
        } else if (has_positions(option)) {
          positions.clear();
          postings->positions_with_offset(0, positions);
          // There must be one position per occurrence: a frequency of 3 with 2 positions is a
          // fault. The order test after it accepts equal neighbours and rejects only a step down.
          if (positions.size() != tf) {
            problem(field_where, "term " + term + ": doc " + std::to_string(d) + " has term frequency " +
                                     std::to_string(tf) + " but " + std::to_string(positions.size()) + " positions");
            bad = true;
          } else if (!std::is_sorted(positions.begin(), positions.end())) {
            problem(field_where, "term " + term + ": doc " + std::to_string(d) + " has decreasing positions");
            bad = true;
          }
        }
      }
      // A read error explains a short list, so it is reported in place of a count mismatch. The
      // count is compared with doc_freq only after a full walk, since a walk cut short by a fault
      // has counted too few.
      if (postings->error()) {
        problem(field_where, "term " + term + ": postings: " + postings->error()->to_string());
      } else if (!bad && count != info.doc_freq) {
        problem(field_where, "term " + term + ": doc_freq " + std::to_string(info.doc_freq) + " but " +
                                 std::to_string(count) + " postings");
      }
    }
    // The loop also ends when the stream fails, so the error has to be asked for afterwards to
    // tell damage from the end of the dictionary.
    if (stream.error()) problem(field_where, "term dictionary: " + stream.error()->to_string());
  }

  void check_store(const SegmentReader& reader, const std::string& name) {
    auto store = StoreReader::open(reader.store_file(), 1);
    if (!store) return problem(name, store.error().to_string());
    // Covers deleted documents too, since ids run up to max_doc whether or not a document is
    // alive. The first unreadable document ends the check of this store.
    for (uint32_t d = 0; d < reader.max_doc(); ++d) {
      if (auto doc = store->get(d); !doc) return problem(name, "document " + std::to_string(d) + ": " + doc.error().to_string());
    }
    // One id past the end must fail: with max_doc 10, ids 0 to 9 are read above and a result for
    // id 10 means a surplus document.
    if (store->get_document_bytes(reader.max_doc())) {
      problem(name, "holds more than max_doc " + std::to_string(reader.max_doc()) + " documents");
    }
  }

  void check_segment(const Index& index, const SegmentMeta& meta) {
    const Segment segment = index.segment(meta);
    const std::string where = "segment " + meta.id().uuid_string();
    // The results are not used: a file that fails here is still examined by the later steps, so
    // one damaged file may give several messages.
    for (SegmentFileKind kind : {SegmentFileKind::TermsFile, SegmentFileKind::PostingsFile, SegmentFileKind::PositionsFile,
                                 SegmentFileKind::FieldNormsFile, SegmentFileKind::StoreFile,
                                 SegmentFileKind::FastFieldsFile}) {
      check_footed_file(meta.relative_path(kind));
    }
    // The delete file is required only when the metadata records deletions.
    if (meta.deletes()) check_footed_file(meta.relative_path(SegmentFileKind::DeleteFile));
    for (SegmentFileKind kind : {SegmentFileKind::TermsFile, SegmentFileKind::PostingsFile,
                                 SegmentFileKind::PositionsFile, SegmentFileKind::FieldNormsFile}) {
      check_composite(index.schema(), segment, kind);
    }

    auto reader = SegmentReader::open(segment);
    // Without a reader the postings, norms and stored documents cannot be checked, and this
    // segment adds nothing to the document count.
    if (!reader) return problem(where, "cannot be opened: " + reader.error().to_string());
    if (reader->max_doc() != meta.max_doc()) {
      problem(where, "max_doc " + std::to_string(reader->max_doc()) + ", meta.json says " + std::to_string(meta.max_doc()));
    }
    if (reader->num_docs() != meta.num_docs()) {
      problem(where, std::to_string(reader->num_docs()) + " alive documents, meta.json says " +
                         std::to_string(meta.num_docs()));
    }
    // Counts the alive documents the reader finds, not the number meta.json claims.
    report.num_docs += reader->num_docs();

    const Schema& schema = index.schema();
    for (uint32_t f = 0; f < schema.num_fields(); ++f) {
      const FieldEntry& entry = schema.get_field_entry(Field(f));
      if (entry.is_indexed()) check_field_postings(schema, *reader, Field(f), where);
      if (entry.has_fieldnorms()) {
        auto norms = reader->get_fieldnorms_reader(Field(f));
        if (!norms) {
          problem(meta.relative_path(SegmentFileKind::FieldNormsFile),
                  "field " + debug_quote(entry.name()) + ": " + norms.error().to_string());
        } else if (norms->num_docs() != reader->max_doc()) {
          problem(meta.relative_path(SegmentFileKind::FieldNormsFile),
                  "field " + debug_quote(entry.name()) + ": " + std::to_string(norms->num_docs()) +
                      " norms for max_doc " + std::to_string(reader->max_doc()));
        }
      }
    }
    check_store(*reader, meta.relative_path(SegmentFileKind::StoreFile));
  }

  void run() {
    auto managed = ManagedDirectory::wrap(dir.box_clone());
    // Not fatal: without the managed list only the comparison with it is skipped. A failure to
    // open the index or load its metas ends the run, as there are then no segments to visit.
    if (!managed) problem(MANAGED_FILEPATH.string(), managed.error().to_string());
    auto index = Index::open(dir);
    if (!index) return problem(META_FILEPATH.string(), index.error().to_string());
    auto metas = index->load_metas();
    if (!metas) return problem(META_FILEPATH.string(), metas.error().to_string());
    std::set<SegmentId> seen;
    for (const SegmentMeta& meta : metas->segments) {
      // insert gives false for an id already seen. A segment listed twice is still checked twice
      // below, and its documents and terms count twice.
      if (!seen.insert(meta.id()).second) problem(META_FILEPATH.string(), "segment " + meta.id().uuid_string() + " listed twice");
    }
    if (managed) {
      const auto listed = managed->list_managed_files();
      for (const SegmentMeta& meta : metas->segments) {
        std::set<std::filesystem::path> names = meta.list_files();
        // list_files also names files that need not exist, so the delete file of a segment without
        // deletions and the temporary store are taken out before the names are compared.
        if (!meta.deletes()) names.erase(meta.relative_path(SegmentFileKind::DeleteFile));
        names.erase(meta.relative_path(SegmentFileKind::TempStoreFile));
        for (const auto& name : names) {
          if (!listed.contains(name)) problem(MANAGED_FILEPATH.string(), "does not list " + name.string());
        }
      }
    }
    report.num_segments = static_cast<uint32_t>(metas->segments.size());
    for (const SegmentMeta& meta : metas->segments) check_segment(*index, meta);
  }
};

}  // namespace

CheckReport check_index(const Directory& directory) {
  Checker checker{directory, {}};
  checker.run();
  // The report is a member of a local object, not a local itself, so without the move it would be
  // copied.
  return std::move(checker.report);
}

}  // namespace sevrik_tool
