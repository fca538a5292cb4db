// The seed inputs of the decoder fuzz targets, cut from a small index built in memory:
//
//   sevrik_fuzz_seeds OUT_DIR
//
// writes OUT_DIR/<target>/<seed> for every target (removing what each target's folder held
// before), each in the input layout its target's file comment gives. Exit status 1 with a
// message when the index cannot be built or a part of it is not where its format says.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "columnar/columnar_reader.h"
#include "common/bytes.h"
#include "directory/composite_file.h"
#include "directory/footer.h"
#include "directory/ram_directory.h"
#include "index/index.h"
#include "indexer/index_writer.h"
#include "termdict/term_dictionary.h"

using namespace sevrik;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Commits a small index to a memory directory, reads its files back and cuts them into pieces,
// using the lengths and offsets stored near the end of each region. Some pieces get leading
// parameter bytes before Seeds writes them below the output folder. The metadata comes first,
// because its segment id names the other files and its document count goes into several seeds.
// Failed checks and failed results end in die, so the helpers return only usable values.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "sevrik_fuzz_seeds: %s\n", what.c_str());
  std::exit(1);
}

// Takes the result by value so that its content can be moved out to the caller. The overload below
// does the same for the other result type used here.
template <typename T>
T need(std::expected<T, IoError> r, const std::string& what) {
  if (!r) die(what + ": " + r.error().to_string());
  return std::move(*r);
}

template <typename T>
T need(Result<T> r, const std::string& what) {
  if (!r) die(what + ": " + r.error().to_string());
  return std::move(*r);
}

// The `n`-byte little-endian number at `at`, which must lie inside `b`.
uint64_t le(const Bytes& b, size_t at, size_t n) {
  // The first test must come before the subtraction, which would wrap if at were past the end. It
  // also catches callers whose own arithmetic wrapped: for a 2-byte column, column.size() - 4 is a
  // huge number and ends here.
  if (at > b.size() || b.size() - at < n) die("a number outside its file");
  return get_le(b.data() + at, n);
}

Bytes range_of(const Bytes& b, uint64_t start, uint64_t end) {
  // A start that wrapped below zero is larger than end, so a stored length that is too big stops
  // here too.
  if (start > end || end > b.size()) die("a range outside its file");
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(start), b.begin() + static_cast<std::ptrdiff_t>(end));
}

Bytes bytes_of(const FileSlice& slice) {
  auto b = slice.read_bytes();
  if (!b) die("reading a slice: " + b.error().to_string());
  return Bytes(b->as_span().begin(), b->as_span().end());
}

class Seeds {
 public:
  explicit Seeds(fs::path root) : root_(std::move(root)) {}
  void add(const std::string& target, const std::string& name, const Bytes& bytes) {
    const fs::path dir = root_ / target;
    // insert reports true only for the first seed of a target, so its folder is emptied once per
    // run. Clearing it on each call would delete the seeds added just before, as several targets
    // get more than one.
    if (cleared_.insert(target).second) {
      fs::remove_all(dir);
      fs::create_directories(dir);
    }
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) die("cannot write " + (dir / name).string());
  }

 private:
  fs::path root_;
  std::set<std::string> cleared_;
};

// 300 pages of a title, a path, a content with positions, tags (0 to 3 per page) and a
// language on every third page, the last three as fast fields.
Schema seed_schema() {
  SchemaBuilder b;
  // path, tags and lang share these options, so they supply the columns that the columnar seeds
  // are cut from.
  TextOptions fast_raw = RAW_STRING | STORED_FLAG;
  fast_raw.fast = FastFieldTextOptions::flag(true);
  (void)b.add_text_field("title", TOKENIZED_TEXT | STORED_FLAG);
  (void)b.add_text_field("path", fast_raw);
  (void)b.add_text_field("content", TOKENIZED_TEXT | STORED_FLAG);
  (void)b.add_text_field("tags", fast_raw);
  (void)b.add_text_field("lang", fast_raw);
  return std::move(b).build();
}

void build(const Directory& dir) {
  auto index = need(Index::open_or_create(dir, seed_schema()), "creating the index");
  const Schema& schema = index.schema();
  auto writer = need(index.writer_with_budget({1, kWriterArenaMinBytes}), "starting the writer");
  const char* words[] = {"install", "guide", "windows", "server", "client", "getting", "started", "quick", "brown"};
  // The remainders vary the shape of the pages without randomness. Page 6 gets the title "Page 6
  // started", 16 content words, the tags "started" and "quick", and the language "de"; page 7 gets
  // three tags and no language.
  for (uint32_t n = 0; n < 300; ++n) {
    SevrikDocument doc;
    doc.add_text(*schema.get_field("title"), "Page " + std::to_string(n) + " " + words[n % 9]);
    doc.add_text(*schema.get_field("path"), "doc/" + std::to_string(n) + ".md");
    std::string content;
    // Squares modulo 9 take only the values 0, 1, 4 and 7, so a page uses four of the nine words
    // and repeats them. Page 0 uses install, guide, client and quick.
    for (uint32_t i = 0; i < 10 + n % 40; ++i) content += std::string(words[(n * 7 + i * i) % 9]) + " ";
    doc.add_text(*schema.get_field("content"), content);
    for (uint32_t t = 0; t < n % 4; ++t) doc.add_text(*schema.get_field("tags"), words[(n + t) % 9]);
    if (n % 3 == 0) doc.add_text(*schema.get_field("lang"), n % 2 ? "en" : "de");
    if (!writer.add_document(std::move(doc))) die("adding a document");
  }
  need(writer.commit(), "committing");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) die("usage: sevrik_fuzz_seeds OUT_DIR");
  Seeds seeds(argv[1]);
  RamDirectory dir;
  build(dir);

  auto read = [&](const std::string& name) {
    auto b = dir.atomic_read(name);
    if (!b) die("reading " + name);
    return *b;
  };
  const Bytes meta = read("meta.json");
  seeds.add("meta_json", "meta.json", meta);
  seeds.add("managed_json", "managed.json", read(".managed.json"));
  const auto parsed = nlohmann::json::parse(meta.begin(), meta.end());
  std::string id = parsed["segments"].at(0)["segment_id"].get<std::string>();
  // The segment's file names are looked up with the id without hyphens.
  std::erase(id, '-');
  const uint32_t max_doc = parsed["segments"].at(0)["max_doc"].get<uint32_t>();
  // A segment file's body, without the managed file footer.
  auto body = [&](const std::string& ext) {
    auto split = need(Footer::extract_footer(FileSlice::from_bytes(read(id + ext))), "footer of " + ext);
    return split.second;
  };

  seeds.add("fieldnorm", "fieldnorm", bytes_of(body(".fieldnorm")));

  const Bytes store = bytes_of(body(".store"));
  seeds.add("store", "store", store);
  if (store.size() < 28) die("store body too short");
  seeds.add("store_skip_index", "skip_index", [&] {
    Bytes s;
    put_le(s, 7, 4);
    // The last 28 bytes are a trailer, and the number 4 bytes into it is where the skip index
    // starts. In a store of 1000 bytes it is read at 976, and the slice ends at 972. The length
    // check above keeps these subtractions from wrapping.
    const Bytes skip = range_of(store, le(store, store.size() - 28 + 4, 8), store.size() - 28);
    s.insert(s.end(), skip.begin(), skip.end());
    return s;
  }());

  // The columnar file, its directory and each column's dictionary and index.
  const FileSlice fast = body(".fast");
  const Bytes fast_bytes = bytes_of(fast);
  seeds.add("columnar", "fast", fast_bytes);
  if (fast_bytes.size() < 20) die("columnar file too short");
  const uint64_t dir_len = le(fast_bytes, fast_bytes.size() - 20, 8);
  // The directory ends where the 20-byte trailer begins, and the trailer opens with its length.
  // With 1000 bytes and a length of 100, the slice is 880 to 980.
  seeds.add("sstable", "columnar_directory", range_of(fast_bytes, fast_bytes.size() - 20 - dir_len, fast_bytes.size() - 20));
  auto columnar = need(columnar::ColumnarReader::open_inner(fast), "opening the columnar file");
  for (const auto& [name, handle] : need(columnar.list_all_columns(), "listing the columns")) {
    const Bytes column = bytes_of(handle.file_slice());
    // A column is its dictionary, then the index and values, then the dictionary's length in 4
    // bytes. With 500 bytes and a length of 100, ords covers 100 to 496, and its own last 4 bytes
    // give the length of the index at its front.
    const uint64_t dict_len = le(column, column.size() - 4, 4);
    seeds.add("sstable", name + "_dictionary", range_of(column, 0, dict_len));
    const Bytes ords = range_of(column, dict_len, column.size() - 4);
    Bytes index;
    // The column index target takes its document count from these first 4 bytes, modulo 20,001, so
    // a count as small as this index's passes through unchanged.
    put_le(index, max_doc, 4);
    const Bytes stored = range_of(ords, 0, le(ords, ords.size() - 4, 4));
    index.insert(index.end(), stored.begin(), stored.end());
    seeds.add("column_index", name, index);
  }

  // Per text field: the transducer, the term-info store, and the postings and positions
  // of its most frequent term and of its first.
  auto terms = need(CompositeFile::open(body(".term")), "the term file's table");
  auto postings = need(CompositeFile::open(body(".idx")), "the postings file's table");
  auto positions = need(CompositeFile::open(body(".pos")), "the positions file's table");
  for (const char* field_name : {"title", "content"}) {
    // A newly built schema gives the right ordinal because it adds the fields in the same order as
    // the one the index was created with.
    const uint32_t field = seed_schema().get_field(field_name)->ordinal;
    const auto section = terms.open_read(field);
    if (!section) die(std::string("no term section for ") + field_name);
    const Bytes s = bytes_of(*section);
    const uint64_t store_len = le(s, s.size() - 16, 8);
    // The section is the transducer, the term-info store and a 16-byte trailer that opens with the
    // store's length. With 1000 bytes and a length of 300, the store covers 684 to 984 and the
    // transducer all before it.
    const uint64_t store_start = s.size() - 16 - store_len;
    seeds.add("fst", field_name, range_of(s, 0, store_start));
    seeds.add("term_info_store", field_name, range_of(s, store_start, s.size() - 16));

    auto dict = need(TermDictionary::open(*section), "the term dictionary");
    TermInfo first, most;
    auto stream = need(dict.stream().into_stream(), "the term stream");
    // One pass finds both terms. The strict comparison keeps the earlier term when two have the
    // same document frequency.
    for (bool any = false; stream.advance();) {
      if (!any) first = stream.value(), any = true;
      if (stream.value().doc_freq > most.doc_freq) most = stream.value();
    }
    const Bytes list_bytes = bytes_of(*postings.open_read(field));
    const Bytes position_bytes = bytes_of(*positions.open_read(field));
    for (const auto& [which, info] : {std::pair{"first", first}, std::pair{"most", most}}) {
      // Fourteen parameter bytes precede the postings list: the term's document frequency, two
      // single bytes, the segment's document count and one more 4-byte number. Their order and
      // widths matter, since nothing in the seed marks where the list starts.
      Bytes p;
      put_le(p, info.doc_freq, 4);
      p.push_back(2);
      p.push_back(2);
      put_le(p, max_doc, 4);
      put_le(p, 7, 4);
      // The term's ranges count from the start of this field's section, so they are applied to the
      // section's bytes and not to the whole file.
      const Bytes list = range_of(list_bytes, info.postings_range.start, info.postings_range.end);
      p.insert(p.end(), list.begin(), list.end());
      seeds.add("postings", std::string(field_name) + "_" + which, p);
      // The positions seed has a shorter prefix of five bytes, one single byte and one 4-byte
      // number, before the term's own range.
      Bytes q;
      q.push_back(16);
      put_le(q, 0, 4);
      const Bytes pos = range_of(position_bytes, info.positions_range.start, info.positions_range.end);
      q.insert(q.end(), pos.begin(), pos.end());
      seeds.add("positions", std::string(field_name) + "_" + which, q);
    }
  }
  return 0;
}
