// Whole-index damage: a small index of three segments (two with deletes) is built in memory;
// then, one file kind at a time, a copy of it is damaged — bits flipped, ranges zeroed or
// filled with random bytes, the file truncated, bytes appended, the file removed, replaced by
// another segment's file of the same kind, or wrong numbers written into meta.json — and
// the copy is opened, searched (one word, several words, all of several words, a phrase, a
// phrase prefix, a prefix, a fuzzy word, a path range, every document), every stored
// document is read and the integrity check runs.
//
// Every step must give a result or an engine error: never a crash or an abort (the
// sanitizer build runs this too, where an allocation above kMaxAllocationMb also aborts),
// never a hang (a watchdog ends the program naming the case). A damage that changes a
// footed file's bytes must be named by the integrity check whenever the answers differ
// from the undamaged index's without an error.
//
// A share of the damaged copies is also merged, by the index writer in the background and
// by an explicit merge: each gives an error (the committed segments stay) or a sound merged
// index (it opens, answers every query and passes the integrity check). The same steps on
// the undamaged index must merge, so that a writer that stopped merging fails a test.
//
// The seed is fixed (1) unless SEVRIK_TEST_SEED gives another; each file kind is its own
// test, so that ctest runs them side by side:
//
//   SEVRIK_TEST_SEED=7 ./sevrik_damage_tests --gtest_filter='*Store*'
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../docs_schema.h"
#include "bitpacker/block_bit_packer.h"
#include "check.h"
#include "collector/top_docs.h"
#include "directory/ram_directory.h"
#include "index/index.h"
#include "indexer/delete_queue.h"
#include "indexer/index_merger.h"
#include "indexer/index_writer.h"
#include "indexer/merge_policy.h"
#include "indexer/segment_serializer.h"
#include "indexer/segment_updater.h"
#include "postings/postings_format.h"
#include "query/automaton/fuzzy_term_query.h"
#include "query/bm25_weight.h"
#include "query/query_parser/query_parser.h"
#include "query/term_query.h"
#include "query/term_weight.h"
#include "reader/index_reader.h"
#include "reader/searcher.h"

// The largest single allocation the damaged index may ask for. The index is a few hundred
// kilobytes; any request near this size comes from a length read from a damaged file.
#define SEVRIK_DAMAGE_MAX_ALLOCATION_MB "256"

#if defined(__SANITIZE_ADDRESS__)
#define SEVRIK_DAMAGE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SEVRIK_DAMAGE_ASAN 1
#endif
#endif

#ifdef SEVRIK_DAMAGE_ASAN
// AddressSanitizer reads its defaults here (ASAN_OPTIONS still overrides them): a larger
// request is reported as an error and ends the program.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=" SEVRIK_DAMAGE_MAX_ALLOCATION_MB; }
#endif

namespace sevrik::testing {
namespace {

using Files = std::map<std::string, std::vector<uint8_t>>;

#ifndef SEVRIK_DAMAGE_ASAN
// Without the sanitizer the bound is the address space: a damaged length asking for
// gigabytes fails its allocation (std::bad_alloc, which ends the test) instead of swapping.
const bool kAddressSpaceCapped = [] {
  const rlim_t cap = rlim_t{2} << 30;
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > cap)) {
    limit.rlim_cur = cap;
    setrlimit(RLIMIT_AS, &limit);
  }
  return true;
}();
#endif

uint64_t damage_seed() {
  const char* given = std::getenv("SEVRIK_TEST_SEED");
  const uint64_t seed = given != nullptr && *given != '\0' ? std::strtoull(given, nullptr, 10) : 1;
  std::fprintf(stderr, "seed %llu (replay with SEVRIK_TEST_SEED=%llu)\n", static_cast<unsigned long long>(seed),
               static_cast<unsigned long long>(seed));
  return seed;
}

// Ends the program, naming the case, when the case is still running after a bound far
// above what it takes on a loaded machine under the sanitizers: only a hang gets there.
class Watchdog {
 public:
  explicit Watchdog(std::string what) : what_(std::move(what)), thread_([this] { watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, std::chrono::minutes(3), [this] { return done_; })) {
      std::fprintf(stderr, "hang: %s did not finish\n", what_.c_str());
      std::abort();
    }
  }

  std::string what_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// The words of the documents: a few common ones, a long tail, and fixed phrases.
const std::vector<std::string>& vocabulary() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> w = {"install", "windows", "guide",   "getting", "started", "quick",  "brown",
                                  "fox",     "index",   "release", "config",  "server",  "client", "network"};
    for (int i = 0; i < 150; ++i) w.push_back("word" + std::to_string(i));
    return w;
  }();
  return words;
}

struct Page {
  std::string title, path, content;
};

// Page `n`: its words drawn from `rng`, the common ones far more often than the tail, so
// that some posting lists fill several blocks with skip data and long position runs.
Page page(uint64_t n, std::mt19937_64& rng) {
  const auto& words = vocabulary();
  std::geometric_distribution<size_t> rank(0.08);
  auto word = [&] { return words[std::min(rank(rng), words.size() - 1)]; };
  Page p;
  p.path = "doc/" + std::to_string(n) + ".md";
  p.title = "Page " + std::to_string(n) + " " + word() + " " + word();
  const size_t length = 20 + n % 60;
  for (size_t i = 0; i < length; ++i) {
    if (i) p.content += ' ';
    p.content += word();
    if (i % 17 == 3) p.content += " getting started with the quick brown fox";
  }
  return p;
}

struct Fields {
  Field title, path, content;
};

// With `ranked`, also a fast u64 "rank" for an index sorted by it.
Schema damage_schema(bool ranked = false) {
  TextOptions path = RAW_STRING | STORED_FLAG;
  path.fast = FastFieldTextOptions::flag(true);
  if (!ranked) return docs_schema(path);
  return docs_schema(path, {FieldEntry("rank", FieldType::u64({.fast = true}))});
}

Fields fields_of(const Schema& schema) {
  return {*schema.get_field("title"), *schema.get_field("path"), *schema.get_field("content")};
}

// Queues the deletion of every document whose content holds `word` and commits it through a
// segment updater (the writer has no delete operation of its own).
void delete_and_commit(const Index& index, Field content, const std::vector<std::string>& words) {
  auto lock = index.directory().acquire_lock(INDEX_WRITER_LOCK);
  ASSERT_TRUE(lock.has_value());
  Stamper stamper(index.load_metas()->opstamp);
  DeleteQueue queue;
  auto updater = SegmentUpdater::create(index, stamper, queue.cursor());
  ASSERT_TRUE(updater.has_value()) << updater.error().to_string();
  for (const std::string& word : words) {
    auto weight = std::make_shared<TermWeight>(Term::from_field_text(content, word), IndexRecordOption::Basic,
                                               Bm25Weight(Explanation("<no score>", 1.0f), 1.0f), false);
    queue.push(DeleteOperation{.opstamp = stamper.stamp(), .target = weight});
  }
  auto committed = updater->schedule_commit(stamper.stamp(), std::nullopt).wait();
  ASSERT_TRUE(committed.has_value()) << committed.error().to_string();
  updater->kill();
  updater->wait_for_idle();
}

// Every file of the committed index, by name.
Files read_all(const RamDirectory& dir) {
  Files files;
  auto managed = dir.atomic_read(".managed.json");
  EXPECT_TRUE(managed.has_value());
  if (!managed) return files;
  files[".managed.json"] = *managed;
  for (const auto& name : nlohmann::json::parse(managed->begin(), managed->end())) {
    auto bytes = dir.atomic_read(name.get<std::string>());
    if (bytes) files[name.get<std::string>()] = *bytes;
  }
  files["meta.json"] = *dir.atomic_read("meta.json");
  return files;
}

// Segments of 300, 150 and 60 pages; with `with_deletes`, documents whose content holds
// "word40" or "word41" are deleted afterwards (some in each segment, so that more than one
// segment has a delete file). When `settings` sort the index, it is by a "rank" of n mod 97
// for page n, so that every segment's ranks overlap every other's.
Files build_pristine(bool with_deletes = true, IndexSettings settings = {}) {
  RamDirectory dir;
  auto index = IndexBuilder()
                   .schema(damage_schema(settings.sort_by_field.has_value()))
                   .settings(settings)
                   .open_or_create(dir);
  EXPECT_TRUE(index.has_value()) << index.error().to_string();
  if (!index) return {};
  const Fields f = fields_of(index->schema());
  std::mt19937_64 rng(42);
  {
    auto writer = index->writer_with_budget({1, kWriterArenaMinBytes});
    EXPECT_TRUE(writer.has_value()) << writer.error().to_string();
    if (!writer) return {};
    uint64_t n = 0;
    for (uint64_t segment_size : {300, 150, 60}) {
      for (uint64_t i = 0; i < segment_size; ++i, ++n) {
        const Page p = page(n, rng);
        SevrikDocument doc;
        doc.add_text(f.title, p.title);
        doc.add_text(f.path, p.path);
        doc.add_text(f.content, p.content);
        if (settings.sort_by_field) doc.add_u64(*index->schema().get_field("rank"), n % 97);
        EXPECT_TRUE(writer->add_document(std::move(doc)).has_value());
      }
      auto committed = writer->commit();
      EXPECT_TRUE(committed.has_value()) << committed.error().to_string();
    }
  }
  if (with_deletes) delete_and_commit(*index, f.content, {"word40", "word41"});
  return read_all(dir);
}

const Files& pristine() {
  static const Files files = build_pristine();
  return files;
}

std::unique_ptr<RamDirectory> directory_of(const Files& files) {
  auto dir = std::make_unique<RamDirectory>();
  for (const auto& [name, bytes] : files) EXPECT_TRUE(dir->atomic_write(name, bytes).has_value());
  return dir;
}

std::string error_text(const SevrikError& e) { return "error: " + e.to_string() + "\n"; }

// The ranked hits of `query` with each hit's stored path.
std::string hits_of(const Searcher& searcher, const Query& query, Field path) {
  auto hits = searcher.search(query, TopDocs::with_limit(10));
  if (!hits) return error_text(hits.error());
  std::string out;
  for (const auto& [score, address] : *hits) {
    char line[96];
    std::snprintf(line, sizeof line, "%u/%u %.4f ", address.segment_ord, address.doc_id, static_cast<double>(score));
    out += line;
    auto doc = searcher.doc(address);
    if (!doc) {
      out += error_text(doc.error());
      continue;
    }
    const OwnedValue* v = doc->get_first(path);
    out += (v && v->as_str() ? std::string(*v->as_str()) : std::string("?")) + "\n";
  }
  return out;
}

// Every query the damage tests ask, by name: one word, several words, all of several words,
// a phrase, a phrase prefix, a path range, every document, a prefix, fuzzy words. A query
// the parser refuses is its error.
std::vector<std::pair<std::string, Result<QueryPtr>>> queries_of(const Index& index) {
  const auto f = fields_of(index.schema());
  const QueryParser parser = QueryParser::for_index(index, {f.title, f.content});
  std::vector<std::pair<std::string, Result<QueryPtr>>> out;
  for (const char* text : {"install", "windows guide network", "+quick +brown +word3", "\"getting started\"",
                           "\"quick bro\"*", "path:[doc/100.md TO doc/200.md]", "*"}) {
    auto query = parser.parse_query(text);
    out.emplace_back(std::string("query ") + text,
                     query ? Result<QueryPtr>(std::move(*query))
                           : fail(SevrikError::invalid_argument(query.error().to_string())));
  }
  out.emplace_back("prefix inst", FuzzyTermQuery::new_prefix(Term::from_field_text(f.content, "inst"), 0, false).box_clone());
  out.emplace_back("fuzzy instal~1", FuzzyTermQuery(Term::from_field_text(f.content, "instal"), 1, true).box_clone());
  out.emplace_back("fuzzy prefix windo~1*",
                   FuzzyTermQuery::new_prefix(Term::from_field_text(f.title, "windo"), 1, true).box_clone());
  return out;
}

// Everything the index answers, step by step: each step's result or error.
std::string answers(const Directory& dir) {
  auto index = Index::open(dir);
  if (!index) return error_text(index.error());
  auto reader = index->reader_builder().reload_policy(ReloadPolicy::Manual).try_into();
  if (!reader) return error_text(reader.error());
  const Searcher searcher = reader->searcher();
  const auto f = fields_of(index->schema());
  std::string out;
  for (auto& [name, query] : queries_of(*index)) {
    out += name + "\n";
    out += query ? hits_of(searcher, **query, f.path) : error_text(query.error());
  }
  // Every stored document, deleted ones included.
  for (uint32_t ord = 0; ord < searcher.segment_readers().size(); ++ord) {
    const uint32_t max_doc = searcher.segment_readers()[ord].max_doc();
    out += "segment " + std::to_string(ord) + " of " + std::to_string(max_doc) + "\n";
    for (uint32_t d = 0; d < max_doc; ++d) {
      auto doc = searcher.doc({ord, d});
      if (!doc) {
        out += error_text(doc.error());
        break;
      }
      for (const FieldValue& value : doc->field_values()) {
        if (const auto* s = value.value.as_str()) out += std::string(*s).substr(0, 24) + "|";
      }
      out += "\n";
    }
  }
  return out;
}

// Every match of every query as its stored path and title, sorted: what the index answers
// whatever its segments, their order and the scores (which a merge changes by dropping the
// deleted documents' statistics).
std::string matches(const Directory& dir) {
  auto index = Index::open(dir);
  if (!index) return error_text(index.error());
  auto reader = index->reader_builder().reload_policy(ReloadPolicy::Manual).try_into();
  if (!reader) return error_text(reader.error());
  const Searcher searcher = reader->searcher();
  const auto f = fields_of(index->schema());
  std::string out;
  for (auto& [name, query] : queries_of(*index)) {
    out += name + "\n";
    if (!query) {
      out += error_text(query.error());
      continue;
    }
    auto hits = searcher.search(**query, TopDocs::with_limit(100'000));
    if (!hits) {
      out += error_text(hits.error());
      continue;
    }
    std::vector<std::string> lines;
    for (const auto& [score, address] : *hits) {
      auto doc = searcher.doc(address);
      if (!doc) {
        lines.push_back(error_text(doc.error()));
        continue;
      }
      std::string line;
      for (Field field : {f.path, f.title}) {
        const OwnedValue* v = doc->get_first(field);
        line += (v && v->as_str() ? std::string(*v->as_str()) : std::string("?")) + "|";
      }
      lines.push_back(line + "\n");
    }
    std::ranges::sort(lines);
    for (const std::string& line : lines) out += line;
  }
  return out;
}

// The pristine index's segment ids, in commit order.
std::vector<std::string> segment_ids(const Files& files) {
  const auto& meta = files.at("meta.json");
  const nlohmann::json parsed = nlohmann::json::parse(meta.begin(), meta.end());
  std::vector<std::string> ids;
  for (const auto& s : parsed["segments"]) {
    std::string id = s["segment_id"].get<std::string>();
    std::erase(id, '-');
    ids.push_back(id);
  }
  return ids;
}

// The name of segment `ordinal`'s file with `extension` (".store", ".del", ...).
std::string file_of(const Files& files, size_t ordinal, const std::string& extension) {
  const std::string id = segment_ids(files).at(ordinal);
  for (const auto& [name, bytes] : files) {
    if (name.starts_with(id) && name.ends_with(extension)) return name;
  }
  return {};
}

struct Damage {
  std::string what;
  // Changes the files; false when the change is not to the file's bytes (a swap or a
  // removal), where the integrity check is not required to see a changed answer.
  std::function<void(Files&)> apply;
  bool changes_bytes = true;
};

// The damages of one file: random bit flips, zeroed and random ranges, truncations at random
// lengths and into the footer, appended bytes, removal, and (for segment files) the same kind
// of file of another segment in its place.
std::vector<Damage> damages_of(const std::string& name, const Files& files, std::mt19937_64& rng) {
  const size_t size = files.at(name).size();
  auto pick = [&](size_t below) { return below == 0 ? size_t{0} : std::uniform_int_distribution<size_t>(0, below - 1)(rng); };
  std::vector<Damage> out;
  for (int i = 0; i < 24; ++i) {
    const size_t pos = pick(size);
    const int bit = static_cast<int>(pick(8));
    out.push_back({"bit " + std::to_string(bit) + " of byte " + std::to_string(pos) + " flipped",
                   [name, pos, bit](Files& f) { f[name][pos] ^= static_cast<uint8_t>(1u << bit); }});
  }
  for (int i = 0; i < 6; ++i) {
    const bool random = i % 2 == 1;
    const size_t from = pick(size);
    const size_t to = std::min(size, from + 1 + pick(i < 4 ? 16 : 512));
    const uint64_t fill_seed = rng();
    out.push_back({"bytes " + std::to_string(from) + ".." + std::to_string(to) + (random ? " random" : " zeroed"),
                   [name, from, to, random, fill_seed](Files& f) {
                     std::mt19937_64 fill(fill_seed);
                     for (size_t k = from; k < to; ++k) f[name][k] = random ? static_cast<uint8_t>(fill()) : 0;
                   }});
  }
  out.push_back({"zeroed whole", [name](Files& f) { std::fill(f[name].begin(), f[name].end(), 0); }});
  std::vector<size_t> lengths = {0, 1, pick(size), pick(size), size - 1};
  for (size_t cut : {4, 8, 12, 40}) lengths.push_back(size > cut ? size - cut : 0);
  for (size_t len : lengths) {
    out.push_back({"truncated to " + std::to_string(len), [name, len](Files& f) { f[name].resize(len); }});
  }
  for (size_t extra : {1, 8, 300}) {
    const uint64_t fill_seed = rng();
    out.push_back({std::to_string(extra) + " bytes appended", [name, extra, fill_seed](Files& f) {
                     std::mt19937_64 fill(fill_seed);
                     for (size_t k = 0; k < extra; ++k) f[name].push_back(static_cast<uint8_t>(fill()));
                   }});
  }
  out.push_back({"missing", [name](Files& f) { f.erase(name); }, false});
  // The other segments' file of the same kind, in place of this one.
  const size_t dot = name.find('.');
  if (dot == 32) {
    const std::string kind = name.substr(name.rfind('.'));
    for (size_t ord = 1; ord < 3; ++ord) {
      const std::string other = file_of(files, ord, kind);
      if (other.empty() || other == name) continue;
      out.push_back({"swapped with " + other, [name, other](Files& f) { f[name] = f.at(other); }, false});
    }
  }
  return out;
}

// Wrong numbers in meta.json: each segment's document count and deletes, the opstamp and the
// store's block size, each set to values around and far beyond the right ones.
std::vector<Damage> meta_number_damages(const Files& files) {
  std::vector<Damage> out;
  const auto& bytes = files.at("meta.json");
  const nlohmann::json meta = nlohmann::json::parse(bytes.begin(), bytes.end());
  auto edit = [](std::string what, std::function<void(nlohmann::json&)> change) {
    return Damage{"meta.json " + what, [change](Files& f) {
                    auto& b = f["meta.json"];
                    nlohmann::json m = nlohmann::json::parse(b.begin(), b.end());
                    change(m);
                    const std::string text = m.dump(2) + "\n";
                    b.assign(text.begin(), text.end());
                  }};
  };
  const std::vector<int64_t> wrong = {0, 1, -1, 4'294'967'295, 4'294'967'296, int64_t{1} << 62};
  for (size_t s = 0; s < meta["segments"].size(); ++s) {
    const int64_t max_doc = meta["segments"][s]["max_doc"].get<int64_t>();
    std::vector<int64_t> counts = wrong;
    counts.insert(counts.end(), {max_doc - 1, max_doc + 1, max_doc * 2});
    for (int64_t v : counts) {
      out.push_back(edit("segment " + std::to_string(s) + " max_doc " + std::to_string(v),
                         [s, v](nlohmann::json& m) { m["segments"][s]["max_doc"] = v; }));
    }
    if (meta["segments"][s]["deletes"].is_null()) {
      out.push_back(edit("segment " + std::to_string(s) + " deletes invented", [s](nlohmann::json& m) {
        m["segments"][s]["deletes"] = {{"num_deleted_docs", 3}, {"opstamp", 1}};
      }));
      continue;
    }
    const int64_t deleted = meta["segments"][s]["deletes"]["num_deleted_docs"].get<int64_t>();
    counts = wrong;
    counts.insert(counts.end(), {deleted - 1, deleted + 1, max_doc, max_doc + 1});
    for (int64_t v : counts) {
      out.push_back(edit("segment " + std::to_string(s) + " num_deleted_docs " + std::to_string(v),
                         [s, v](nlohmann::json& m) { m["segments"][s]["deletes"]["num_deleted_docs"] = v; }));
    }
    for (int64_t v : {int64_t{0}, int64_t{1} << 40}) {
      out.push_back(edit("segment " + std::to_string(s) + " delete opstamp " + std::to_string(v),
                         [s, v](nlohmann::json& m) { m["segments"][s]["deletes"]["opstamp"] = v; }));
    }
    out.push_back(edit("segment " + std::to_string(s) + " deletes dropped",
                       [s](nlohmann::json& m) { m["segments"][s]["deletes"] = nullptr; }));
    // Without a delete file to disagree with, only the segment's own files can refute a
    // count (a far larger one once kept an all-documents query running for minutes).
    for (int64_t v : {max_doc + 1, int64_t{4'294'967'295}}) {
      out.push_back(edit("segment " + std::to_string(s) + " deletes dropped and max_doc " + std::to_string(v),
                         [s, v](nlohmann::json& m) {
                           m["segments"][s]["deletes"] = nullptr;
                           m["segments"][s]["max_doc"] = v;
                         }));
    }
  }
  for (int64_t v : wrong) {
    out.push_back(edit("opstamp " + std::to_string(v), [v](nlohmann::json& m) { m["opstamp"] = v; }));
    out.push_back(edit("docstore_blocksize " + std::to_string(v),
                       [v](nlohmann::json& m) { m["index_settings"]["docstore_blocksize"] = v; }));
  }
  out.push_back(edit("segments in reverse order", [](nlohmann::json& m) {
    std::reverse(m["segments"].begin(), m["segments"].end());
  }));
  out.push_back(edit("a segment listed twice", [](nlohmann::json& m) { m["segments"].push_back(m["segments"][0]); }));
  out.push_back(edit("segment id of another segment", [](nlohmann::json& m) {
    m["segments"][0]["segment_id"] = m["segments"][1]["segment_id"];
  }));
  return out;
}

// Runs every damage of `name` (the file of the first segment with extension `kind`, or the
// file of that name), each on a fresh copy of the pristine index.
void run_damages(const std::string& kind, bool numbers_too = false) {
  const Files& files = pristine();
  ASSERT_FALSE(files.empty());
  const std::string expected = answers(*directory_of(files));
  ASSERT_EQ(expected.find("error"), std::string::npos) << expected;
  const sevrik_tool::CheckReport sound = sevrik_tool::check_index(*directory_of(files));
  ASSERT_TRUE(sound.ok()) << sound.problems.front();
  ASSERT_EQ(sound.num_segments, 3u);

  const std::string name = kind.starts_with(".") && kind != ".managed.json" ? file_of(files, 0, kind) : kind;
  ASSERT_FALSE(name.empty()) << "no " << kind << " file";
  const bool footed = name != "meta.json" && name != ".managed.json";
  std::mt19937_64 rng(damage_seed() ^ std::hash<std::string>()(kind));
  std::vector<Damage> damages = damages_of(name, files, rng);
  if (numbers_too) {
    for (Damage& d : meta_number_damages(files)) damages.push_back(std::move(d));
  }
  for (const Damage& damage : damages) {
    const std::string what = name + " " + damage.what;
    SCOPED_TRACE(what);
    Files copy = files;
    damage.apply(copy);
    if (copy == files) continue;
    std::string got;
    sevrik_tool::CheckReport report;
    {
      Watchdog watchdog(what);
      got = answers(*directory_of(copy));
      report = sevrik_tool::check_index(*directory_of(copy));
    }
    if (footed && damage.changes_bytes && got != expected && got.find("error: ") == std::string::npos) {
      EXPECT_FALSE(report.ok()) << "a changed answer the check does not see";
    }
  }
}

// Merges every committed segment into one.
class MergeAll final : public MergePolicy {
 public:
  std::string debug() const override { return "MergeAll"; }
  std::vector<MergeCandidate> compute_merge_candidates(const std::vector<SegmentMeta>& segments) const override {
    if (segments.size() < 2) return {};
    MergeCandidate all;
    for (const SegmentMeta& meta : segments) all.segment_ids.push_back(meta.id());
    return {all};
  }
};

// The segment ids meta.json names, or the error of reading it.
Result<std::vector<SegmentId>> committed_ids(const Directory& dir) {
  auto index = Index::open(dir);
  if (!index) return fail(index.error());
  auto metas = index->searchable_segment_metas();
  if (!metas) return fail(metas.error());
  std::vector<SegmentId> ids;
  for (const SegmentMeta& meta : *metas) ids.push_back(meta.id());
  return ids;
}

// Whether `problem` (a line of the check's report) is a stored document that cannot be decoded.
bool is_undecodable_document(const std::string& problem) {
  return problem.find(".store: document ") != std::string::npos && problem.find("Deserialize error") != std::string::npos;
}

// A merged index must open, answer every query and pass the integrity check. One damage
// goes through: a merge copies documents' stored bytes without decoding them, so a document
// the damaged input could not decode (`damaged` reports it) stays undecodable, an error of
// its own wherever it is read.
void expect_sound(const Directory& dir, const std::string& how, const Files& damaged) {
  const std::string got = answers(dir);
  const sevrik_tool::CheckReport report = sevrik_tool::check_index(dir);
  if (!report.ok() && std::ranges::all_of(report.problems, is_undecodable_document)) {
    const sevrik_tool::CheckReport input = sevrik_tool::check_index(*directory_of(damaged));
    if (std::ranges::any_of(input.problems, is_undecodable_document)) return;
  }
  EXPECT_EQ(got.find("error: "), std::string::npos) << how << " gave an index that fails:\n" << got;
  EXPECT_TRUE(report.ok()) << how << " gave an index the check refuses: " << report.problems.front();
}

// How a merge of a damaged index ended.
enum class MergeOutcome {
  NotRun,     // the index could not be opened, or the writer refused to start or commit
  Cancelled,  // the merge failed; meta.json still names the committed segments
  Merged,     // one new segment replaced them all (and was found sound)
};

// A background merge: a writer whose merge policy merges every committed segment, after a
// commit. The merge either publishes one sound segment, or is cancelled and meta.json still
// names the committed segments. `outcome` says which, and `dir` keeps the index afterwards.
void merge_in_background(const Files& files, MergeOutcome* outcome = nullptr,
                         std::unique_ptr<RamDirectory>* dir_out = nullptr) {
  MergeOutcome ignored;
  MergeOutcome& result = outcome ? *outcome : ignored;
  result = MergeOutcome::NotRun;
  auto dir = directory_of(files);
  auto before = committed_ids(*dir);
  if (!before) return;  // nothing a writer could merge
  {
    auto index = Index::open(*dir);
    ASSERT_TRUE(index.has_value());
    auto writer = index->writer_with_budget({1, kWriterArenaMinBytes});
    if (!writer) return;
    writer->segment_updater().set_merge_policy(std::make_shared<MergeAll>());
    if (!writer->commit()) return;
    writer->segment_updater().wait_for_idle();
  }
  auto after = committed_ids(*dir);
  ASSERT_TRUE(after.has_value()) << after.error().to_string();
  result = MergeOutcome::Cancelled;
  if (*after == *before) return;  // the merge was cancelled; the committed segments stay
  ASSERT_EQ(after->size(), 1u);
  EXPECT_EQ(std::find(before->begin(), before->end(), after->front()), before->end());
  expect_sound(*dir, "the background merge", files);
  result = MergeOutcome::Merged;
  if (dir_out) *dir_out = std::move(dir);
}

// An explicit merge: IndexMerger writes one segment of every committed one, and a new commit
// names it alone. Either a step fails with an error (kept in `failure`), or the index is sound.
void merge_explicitly(const Files& files, std::optional<SevrikError>* failure = nullptr) {
  std::optional<SevrikError> ignored;
  std::optional<SevrikError>& error = failure ? *failure : ignored;
  auto dir = directory_of(files);
  auto index = Index::open(*dir);
  if (!index) return void(error = index.error());
  auto metas = index->load_metas();
  if (!metas) return void(error = metas.error());
  auto merger = IndexMerger::open(index->schema(), index->settings(), index->segments(metas->segments));
  if (!merger) return void(error = merger.error());
  Segment merged = index->new_segment();
  auto serializer = SegmentSerializer::for_segment(merged, true);
  if (!serializer) return void(error = serializer.error());
  auto num_docs = std::move(*merger).write(std::move(*serializer));
  if (!num_docs) return void(error = num_docs.error());
  auto published = merged.with_max_doc(*num_docs);
  ASSERT_TRUE(published.has_value()) << published.error().to_string();
  IndexMeta next = *metas;
  next.segments = {published->meta()};
  ASSERT_TRUE(save_metas(next, index->directory()).has_value());
  expect_sound(*dir, "the explicit merge", files);
}

// Merges two of the damages of `kind`, as run_damages chooses them, both ways: the first
// (a bit flip), and the first swap with another segment's file (one of fewer documents).
void run_merge_damages(const std::string& kind) {
  const Files& files = pristine();
  ASSERT_FALSE(files.empty());
  const std::string name = kind.starts_with(".") && kind != ".managed.json" ? file_of(files, 0, kind) : kind;
  ASSERT_FALSE(name.empty()) << "no " << kind << " file";
  std::mt19937_64 rng(damage_seed() ^ std::hash<std::string>()(kind));
  const std::vector<Damage> damages = damages_of(name, files, rng);
  std::vector<const Damage*> merged = {&damages.front()};
  const auto swap = std::ranges::find_if(damages, [](const Damage& d) { return d.what.starts_with("swapped"); });
  if (swap != damages.end()) merged.push_back(&*swap);
  for (const Damage* chosen : merged) {
    const Damage& damage = *chosen;
    const std::string what = name + " " + damage.what + ", merged";
    SCOPED_TRACE(what);
    Files copy = files;
    damage.apply(copy);
    if (copy == files) continue;
    Watchdog watchdog(what);
    merge_in_background(copy);
    merge_explicitly(copy);
  }
}

// A segment's term file in place of a smaller segment's: its terms claim more documents than
// the segment has, which once summed into scoring statistics beyond the index's document
// count and stopped the process. Every query that scores the word fails instead.
TEST(IndexDamageCases, TermsOfALargerSegmentAreAnError) {
  Files files = pristine();
  ASSERT_FALSE(files.empty());
  files[file_of(files, 2, ".term")] = files.at(file_of(files, 0, ".term"));
  const std::string got = answers(*directory_of(files));
  EXPECT_NE(got.find("query install\nerror: "), std::string::npos) << got;
  EXPECT_NE(got.find("the segment has 60"), std::string::npos) << got;
}

// One segment of `num_docs` pages, page d with the title and content `page_text(d)` gives.
Files build_one_segment(uint32_t num_docs,
                        const std::function<std::pair<std::string, std::string>(uint32_t)>& page_text) {
  RamDirectory dir;
  auto index = Index::open_or_create(dir, damage_schema());
  EXPECT_TRUE(index.has_value()) << index.error().to_string();
  if (!index) return {};
  const Fields f = fields_of(index->schema());
  auto writer = index->writer_with_budget({1, kWriterArenaMinBytes});
  EXPECT_TRUE(writer.has_value()) << writer.error().to_string();
  if (!writer) return {};
  for (uint32_t d = 0; d < num_docs; ++d) {
    auto [title, content] = page_text(d);
    SevrikDocument doc;
    doc.add_text(f.title, title);
    doc.add_text(f.path, "doc/" + std::to_string(d) + ".md");
    doc.add_text(f.content, content);
    EXPECT_TRUE(writer->add_document(std::move(doc)).has_value());
  }
  auto committed = writer->commit();
  EXPECT_TRUE(committed.has_value()) << committed.error().to_string();
  return read_all(dir);
}

// One segment of 4,000 pages where "alpha" fills the content of every even page (one to three
// times) and both words appear in titles and content only from page 1000 on, so that the
// parser's "alpha beta" is a union of two title-and-content pairs: the bound-pruned union.
Files build_two_word_index() {
  return build_one_segment(4000, [](uint32_t d) {
    std::string title = "page";
    std::string content = "gamma";
    if (d % 2 == 0) {
      for (uint32_t k = 0; k <= d % 3; ++k) content += " alpha";
    }
    if (d >= 1000 && d % 5 == 0) content += " beta";
    if (d >= 1000 && d % 7 == 1) title += " alpha beta";
    return std::pair{title, content};
  });
}

// Whether `error` is DataCorruption naming `file` and holding `words`.
void expect_corruption_of(const Result<TopDocs::Fruit>& hits, const std::string& file, const std::string& words) {
  ASSERT_FALSE(hits.has_value()) << hits->size() << " hits";
  EXPECT_EQ(hits.error().kind(), SevrikError::Kind::DataCorruption) << hits.error().to_string();
  EXPECT_NE(hits.error().to_string().find(words), std::string::npos) << hits.error().to_string();
  const DataCorruption* corruption = hits.error().data_corruption();
  ASSERT_NE(corruption, nullptr);
  ASSERT_TRUE(corruption->filepath().has_value()) << hits.error().to_string();
  EXPECT_EQ(corruption->filepath()->string(), file) << hits.error().to_string();
}

// A packed block whose doc ids fall back: 32 bits wide, its deltas wrap past 2^32, so that it
// decodes to [1000, 11, 12, …, 137] — every id inside the segment and the last one its skip
// entry's. It once sent the bound-pruned union's window index (doc − window start) far out
// of its tables; the block is damage and the query fails with it.
TEST(IndexDamageCases, APostingsBlockThatFallsBackIsAnError) {
  Files files = build_two_word_index();
  ASSERT_EQ(segment_ids(files).size(), 1u);
  std::vector<uint8_t>& postings = files[file_of(files, 0, ".idx")];
  // content:alpha's first skip entry: last doc 254, doc width 1 (strictly sorted), frequency
  // width 2; then 14 more entries of 12 bytes, then the first block.
  const std::vector<uint8_t> entry = {0xFE, 0, 0, 0, 0x41, 0x02};
  const auto at = std::search(postings.begin(), postings.end(), entry.begin(), entry.end());
  ASSERT_NE(at, postings.end());
  ASSERT_EQ(std::search(at + 1, postings.end(), entry.begin(), entry.end()), postings.end());
  const size_t skip = static_cast<size_t>(at - postings.begin());
  std::array<uint32_t, kCompressionBlockSize> docs{};
  docs[0] = 1000;
  for (uint32_t i = 1; i < kCompressionBlockSize; ++i) docs[i] = 10 + i;
  postings[skip] = 137;
  postings[skip + 4] = 32 | 0x40;
  postings[skip + 5] = 0;  // no frequency bits: every frequency 1
  const size_t block = skip + 15 * 12;
  ASSERT_LE(block + 512, postings.size());
  BlockBitPacker().compress_strictly_sorted(std::nullopt, docs, std::span(postings).subspan(block, 512), 32);

  auto dir = directory_of(files);
  auto index = Index::open(*dir);
  ASSERT_TRUE(index.has_value()) << index.error().to_string();
  auto reader = index->reader_builder().reload_policy(ReloadPolicy::Manual).try_into();
  ASSERT_TRUE(reader.has_value()) << reader.error().to_string();
  const Fields f = fields_of(index->schema());
  auto query = QueryParser::for_index(*index, {f.title, f.content}).parse_query("alpha beta");
  ASSERT_TRUE(query.has_value());
  Watchdog watchdog("alpha beta over a block that falls back");
  auto hits = reader->searcher().search(**query, TopDocs::with_limit(10));
  // The error names the segment's postings file.
  expect_corruption_of(hits, file_of(files, 0, ".idx"), "doc ids of a block not increasing");
}

// 300 pages holding "gamma", for the damaged lists below; titled "page" up to page 199 and
// "leaf" from 200 on, so that of the lists of every page only content:gamma fills two blocks
// (0 … 127, 128 … 255) before its tail. Besides, in the content:
//   "zebra": pages 77 and 122, three and five times: a tail of deltas 77, 45, frequencies 3, 5;
//   "yak": the even pages up to 258, so a packed block of 0 … 254 and a tail of 256 (three
//     times) and 258 (five times): deltas 2, 2 and frequencies 3, 5;
//   "wren": pages 0 and 1, twice and three times: a list's only tail, starting at document 0:
//     deltas 0, 1 and frequencies 2, 3;
//   "quail": page 280, in gamma's tail.
Files build_tail_index() {
  return build_one_segment(300, [](uint32_t d) {
    std::string content = "gamma";
    if (d == 77) content += " zebra zebra zebra";
    if (d == 122) content += " zebra zebra zebra zebra zebra";
    if (d % 2 == 0 && d <= 258) {
      for (int k = 0; k < (d == 256 ? 3 : d == 258 ? 5 : 1); ++k) content += " yak";
    }
    if (d == 0) content += " wren wren";
    if (d == 1) content += " wren wren wren";
    if (d == 280) content += " quail";
    return std::pair{std::string(d < 200 ? "page" : "leaf"), content};
  });
}

// The bytes `bytes` of `file` in `files`, found once; their offset, or an empty optional
// (with a failed expectation) when they are absent or found twice.
std::optional<size_t> find_once(const Files& files, const std::string& file, const std::vector<uint8_t>& bytes) {
  const std::vector<uint8_t>& data = files.at(file);
  const auto found = std::search(data.begin(), data.end(), bytes.begin(), bytes.end());
  EXPECT_NE(found, data.end()) << "not in " << file;
  if (found == data.end()) return std::nullopt;
  EXPECT_EQ(std::search(found + 1, data.end(), bytes.begin(), bytes.end()), data.end()) << "twice in " << file;
  return static_cast<size_t>(found - data.begin());
}

// The top `limit` hits of a query over the title and the content of `files`' one index.
struct Search {
  std::string query;
  size_t limit;
};
std::vector<Result<TopDocs::Fruit>> search_each(const Files& files, const std::vector<Search>& searches) {
  std::vector<Result<TopDocs::Fruit>> out;
  auto dir = directory_of(files);
  auto index = Index::open(*dir);
  EXPECT_TRUE(index.has_value()) << index.error().to_string();
  if (!index) return out;
  auto reader = index->reader_builder().reload_policy(ReloadPolicy::Manual).try_into();
  EXPECT_TRUE(reader.has_value()) << reader.error().to_string();
  if (!reader) return out;
  const Fields f = fields_of(index->schema());
  const QueryParser parser = QueryParser::for_index(*index, {f.title, f.content});
  for (const Search& search : searches) {
    auto query = parser.parse_query(search.query);
    EXPECT_TRUE(query.has_value()) << search.query;
    if (!query) return out;
    Watchdog watchdog(search.query);
    out.push_back(reader->searcher().search(**query, TopDocs::with_limit(search.limit)));
  }
  return out;
}

// Each of `searches` succeeds over `files`, the first finding `matches` hits, and fails over
// `damaged` with DataCorruption naming `file` and holding `words`.
void expect_damage_found(const Files& files, const Files& damaged, const std::vector<Search>& searches, size_t matches,
                         const std::string& file, const std::string& words) {
  const auto undamaged = search_each(files, searches);
  ASSERT_EQ(undamaged.size(), searches.size());
  for (const auto& h : undamaged) ASSERT_TRUE(h.has_value()) << h.error().to_string();
  EXPECT_EQ(undamaged.front()->size(), matches);
  const auto hits = search_each(damaged, searches);
  ASSERT_EQ(hits.size(), searches.size());
  for (const auto& h : hits) expect_corruption_of(h, file, words);
}

// Posting lists whose tail of variable-length deltas repeats a document: a delta of 0 once
// reported the document twice, the same address twice in one top-k. Ids within a list rise
// strictly, so it is damage, as a falling id is; the first id of a list, with no block before
// it, may be document 0 (page 0 holds "yak" and "wren": the undamaged index answers them),
// and only that id.
TEST(IndexDamageCases, APostingsTailThatRepeatsADocumentIsAnError) {
  const Files files = build_tail_index();
  ASSERT_EQ(segment_ids(files).size(), 1u);
  const std::string idx = file_of(files, 0, ".idx");

  struct Case {
    const char* what;
    const char* word;
    size_t matches;
    // The tail's bytes (a VInt's last byte has its high bit set), and the delta put at `at`.
    std::vector<uint8_t> tail;
    size_t at;
  };
  const Case cases[] = {
      {"the second id of a tail repeats the first", "zebra", 2, {0x80 | 77, 0x80 | 45, 0x83, 0x85}, 1},
      {"the first id of a tail repeats the block's last", "yak", 130, {0x82, 0x82, 0x83, 0x85}, 0},
      {"the second id of a list's first tail repeats document 0", "wren", 2, {0x80, 0x81, 0x82, 0x83}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Files damaged = files;
    const std::optional<size_t> tail = find_once(files, idx, c.tail);
    ASSERT_TRUE(tail.has_value());
    damaged[idx][*tail + c.at] = 0x80;  // a delta of 0

    // Every match at once, and a top 10 that the pruned union fills.
    expect_damage_found(files, damaged, {{c.word, 1000}, {std::string(c.word) + " gamma", 10}}, c.matches, idx,
                        "damaged tail doc ids");
  }
}

// A term frequency of 0 in a tail, one damaged byte: "zebra" three times on page 77 made 0
// times. Every document of a list holds its term at least once, so it is damage. It once
// scored the page 0, and under the largest boost the grammar takes ∞ × 0: a NaN score, and
// the page was left out of the answer, given with success.
TEST(IndexDamageCases, APostingsTermFrequencyOf0IsAnError) {
  const Files files = build_tail_index();
  ASSERT_EQ(segment_ids(files).size(), 1u);
  const std::string idx = file_of(files, 0, ".idx");
  const std::optional<size_t> tail = find_once(files, idx, {0x80 | 77, 0x80 | 45, 0x83, 0x85});
  ASSERT_TRUE(tail.has_value());
  Files damaged = files;
  damaged[idx][*tail + 2] = 0x80;

  expect_damage_found(files, damaged,
                      {{"content:zebra", 10}, {"content:zebra^340282346638528859811704183484516925440", 10}}, 2, idx,
                      "damaged tail frequencies");
}

// A skip entry below the previous one plus 128, the least a block of 128 rising ids can end
// on: content:gamma's second entry (its block ends on 255) made 0, or 254. "+gamma +quail"
// seeks gamma from its first block to page 280, over the second block without decoding it,
// and decodes the tail from the damaged entry: from 254 every tail id came out one too low,
// and from 0 the tail was read as a list's start, its first delta taken for a document —
// page 280 was missed, an empty answer with success. The entry is damage when it is read.
TEST(IndexDamageCases, APostingsSkipEntryThatDoesNotRiseIsAnError) {
  const Files files = build_tail_index();
  ASSERT_EQ(segment_ids(files).size(), 1u);
  const std::string idx = file_of(files, 0, ".idx");
  // The second of the two entries of 12 bytes: last doc, doc width 0 (strictly sorted),
  // frequency width 0, frequency sum 128, then the block-max pair; the first ends on 127.
  const std::optional<size_t> found = find_once(files, idx, {0xFF, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0});
  ASSERT_TRUE(found.has_value());
  const size_t second = *found;
  const std::vector<uint8_t> first_entry = {0x7F, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0};
  ASSERT_GE(second, 12u);
  ASSERT_TRUE(std::equal(first_entry.begin(), first_entry.end(), files.at(idx).begin() + (second - 12)));

  for (const uint8_t last : {0, 254}) {
    SCOPED_TRACE("second entry " + std::to_string(last));
    Files damaged = files;
    damaged[idx][second] = last;
    expect_damage_found(files, damaged, {{"+content:gamma +content:quail", 10}}, 1, idx, "skip entries not increasing");
  }
}

struct FileKindCase {
  const char* test_name;
  const char* kind;
  friend void PrintTo(const FileKindCase& c, std::ostream* os) { *os << c.kind; }
};

// Every kind of file an index holds.
const FileKindCase kFileKinds[] = {
    {"Meta", "meta.json"},     {"Managed", ".managed.json"}, {"Terms", ".term"},
    {"Postings", ".idx"},      {"Positions", ".pos"},        {"FieldNorms", ".fieldnorm"},
    {"Store", ".store"},       {"FastFields", ".fast"},      {"Deletes", ".del"},
};

class IndexDamage : public ::testing::TestWithParam<FileKindCase> {};

TEST_P(IndexDamage, GivesResultsOrErrors) { run_damages(GetParam().kind, GetParam().kind == std::string("meta.json")); }

INSTANTIATE_TEST_SUITE_P(FileKinds, IndexDamage,
                         ::testing::ValuesIn(kFileKinds),
                         [](const auto& info) { return std::string(info.param.test_name); });

// Merges of damaged segments, one file kind per test as above.
class IndexDamageMerge : public ::testing::TestWithParam<FileKindCase> {};

TEST_P(IndexDamageMerge, GivesAnErrorOrASoundMergedIndex) { run_merge_damages(GetParam().kind); }

INSTANTIATE_TEST_SUITE_P(FileKinds, IndexDamageMerge,
                         ::testing::ValuesIn(kFileKinds),
                         [](const auto& info) { return std::string(info.param.test_name); });

// The control of the cases above, which pass as well when no merge happens at all: the same
// steps on the undamaged index end with one merged segment that answers every query as the
// three committed ones did (the deleted documents gone in both).
TEST_F(IndexDamageMerge, TheUndamagedIndexMergesInTheBackground) {
  const Files& files = pristine();
  ASSERT_FALSE(files.empty());
  const std::string expected = matches(*directory_of(files));
  ASSERT_EQ(expected.find("error"), std::string::npos) << expected;
  MergeOutcome outcome = MergeOutcome::NotRun;
  std::unique_ptr<RamDirectory> merged;
  merge_in_background(files, &outcome, &merged);
  ASSERT_EQ(outcome, MergeOutcome::Merged);
  ASSERT_NE(merged, nullptr);
  auto ids = committed_ids(*merged);
  ASSERT_TRUE(ids.has_value()) << ids.error().to_string();
  EXPECT_EQ(ids->size(), 1u);
  EXPECT_EQ(matches(*merged), expected);
}

// Segment `into`'s store replaced by segment `from`'s: both merges must refuse it, the
// explicit one with DataCorruption naming the store, the background one cancelled and the
// committed segments left as they were.
void expect_store_refused_on_merge(const Files& files, size_t into, size_t from) {
  const std::string name = file_of(files, into, ".store");
  SCOPED_TRACE(name + " swapped with " + file_of(files, from, ".store"));
  Files damaged = files;
  damaged[name] = files.at(file_of(files, from, ".store"));
  Watchdog watchdog(name + " of another segment, merged");
  std::optional<SevrikError> failure;
  merge_explicitly(damaged, &failure);
  ASSERT_TRUE(failure.has_value()) << "the merge went through";
  EXPECT_EQ(failure->kind(), SevrikError::Kind::DataCorruption) << failure->to_string();
  const DataCorruption* corruption = failure->data_corruption();
  ASSERT_NE(corruption, nullptr);
  ASSERT_TRUE(corruption->filepath().has_value()) << failure->to_string();
  EXPECT_EQ(corruption->filepath()->string(), name) << failure->to_string();
  MergeOutcome outcome = MergeOutcome::NotRun;
  merge_in_background(damaged, &outcome);
  EXPECT_EQ(outcome, MergeOutcome::Cancelled);
}

// Segments without deletes whose stores have enough blocks are stacked whole into the merged
// store, without reading their documents. A store of another segment in one's place (here
// segment 1's of 150 documents in the place of segment 2's of 60, and the other way round)
// once went through: every later document of the merged segment took another's path and
// title.
TEST_F(IndexDamageMerge, AStackedStoreOfAnotherSegmentIsAnError) {
  IndexSettings small_blocks;
  small_blocks.docstore_blocksize = 1024;  // every store of several blocks, so each is stacked
  const Files files = build_pristine(false, small_blocks);
  ASSERT_EQ(segment_ids(files).size(), 3u);
  {
    // The undamaged index merges by stacking into a sound index.
    std::optional<SevrikError> failure;
    merge_explicitly(files, &failure);
    ASSERT_FALSE(failure.has_value()) << failure->to_string();
  }
  for (const auto& [into, from] : {std::pair<size_t, size_t>{2, 1}, std::pair<size_t, size_t>{1, 2}}) {
    expect_store_refused_on_merge(files, into, from);
  }
}

// The same through the two paths that re-add documents one by one: a store of a longer
// segment (segment 0's of 300 documents) in the place of one with deletes (segment 1's of
// 150). Its ids from 150 on read as deleted, so its count of alive documents matched the
// segment's, and the merge went through with segment 0's paths and titles on the documents
// of segment 1. In an index sorted by a value whose ranges overlap, the documents are merged
// by value through the same store.
TEST_F(IndexDamageMerge, ALongerStoreOfASegmentWithDeletesIsAnError) {
  for (const bool sorted : {false, true}) {
    SCOPED_TRACE(sorted ? "sorted index" : "unsorted index");
    IndexSettings settings;
    if (sorted) settings.sort_by_field = IndexSortByField{"rank", Order::Asc};
    const Files files = build_pristine(true, settings);
    ASSERT_EQ(segment_ids(files).size(), 3u);
    ASSERT_FALSE(file_of(files, 1, ".del").empty()) << "segment 1 has no deletes";
    {
      std::optional<SevrikError> failure;
      merge_explicitly(files, &failure);
      ASSERT_FALSE(failure.has_value()) << failure->to_string();
    }
    expect_store_refused_on_merge(files, 1, 0);
  }
}

}  // namespace
}  // namespace sevrik::testing
