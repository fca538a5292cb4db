// The repository index store: the id check, the paths, opening and creating an index with
// the docs schema, the error texts, and the JSON form of the reply records.

#include "search_idx/errors.h"
#include "search_idx/index_store.h"
#include "search_idx/search_result.h"
#include "search_idx_fixture.h"
#include "temp_tree.h"

#include <gtest/gtest.h>

#include "schema/field_type.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

namespace {

namespace fs = std::filesystem;
namespace si = tovrin_zaza_lib::search_idx;
using listing_test::TempDir;
using listing_test::write_file;

// Stands in for a system where no base directory can be resolved, so the path functions' error
// branch can be reached.
class FailingHandle final : public shell::AppHandle {
 public:
  std::expected<fs::path, std::string> base_dir(shell::BaseDirectory) const override {
    return std::unexpected(std::string("no home directory"));
  }
};

// Every entry below `dir`, for checks that nothing was created.
std::vector<fs::path> entries_below(const fs::path& dir) {
  std::vector<fs::path> found;
  // Directories are listed as well as files, so even an empty directory created by accident makes
  // the result non-empty.
  for (const auto& entry : fs::recursive_directory_iterator(dir)) found.push_back(entry.path());
  return found;
}

TEST(RepoId, OnlyOnePlainPathComponentIsAccepted) {
  struct Case {
    std::string id;
    bool plain;
  };
  // Only the exact names "." and ".." are refused, so "..a" and ".git" pass. A backslash is
  // refused like a slash, and the empty id is refused because joining it would give the parent
  // directory itself.
  const Case cases[] = {{"", false},    {".", false},   {"..", false},
                        {"a/b", false}, {"a\\b", false}, {"/", false},
                        {"..a", true},  {".git", true},  {"0193b2c4-5d6e-7f80-9a1b-2c3d4e5f6a7b", true}};
  TempDir tmp;
  // Config and data get different directories, so a path built from the wrong one would fail the
  // comparisons below.
  shell::FixedAppHandle app(tmp.path() / "config", tmp.path() / "data");
  for (const auto& c : cases) {
    EXPECT_EQ(si::is_plain_path_component(c.id), c.plain) << c.id;
    auto checked = si::check_repo_id(c.id);
    EXPECT_EQ(checked.has_value(), c.plain) << c.id;
    if (!checked) {
      // For the empty id this is just the prefix "Invalid Path: " with nothing after it.
      EXPECT_EQ(checked.error().to_string(), "Invalid Path: " + c.id);
    }
  }
  // Resolving paths touches nothing.
  for (const auto& c : cases) {
    // Refused ids are left out here, since the path functions are tested only with ids that passed
    // the check.
    if (!c.plain) continue;
    auto index_dir = si::get_index_dir_path(app, c.id);
    ASSERT_TRUE(index_dir);
    EXPECT_EQ(*index_dir, tmp.path() / "data" / "docs_indices" / c.id);
    auto repo_root = si::get_repo_root_path(app, c.id);
    ASSERT_TRUE(repo_root);
    EXPECT_EQ(*repo_root, tmp.path() / "data" / "docs_repos" / c.id);
  }
  // Even the data directory must not exist yet; creating directories is left to opening the index.
  EXPECT_TRUE(entries_below(tmp.path()).empty());
}

// The two functions report the same failure differently: the index path wraps it in an
// IndexingError with a prefix, while the repository root returns the shell's bare text.
TEST(RepoPaths, UnresolvableDataDirectoryIsTheShellKind) {
  FailingHandle app;
  auto index_dir = si::get_index_dir_path(app, "r1");
  ASSERT_FALSE(index_dir);
  EXPECT_EQ(index_dir.error().to_string(), "Shell API Error: no home directory");
  auto repo_root = si::get_repo_root_path(app, "r1");
  ASSERT_FALSE(repo_root);
  EXPECT_EQ(repo_root.error(), "no home directory");
}

// Fields are fetched by number, so this fixes their order as well as their options. An existing
// index with a different schema is refused, which means a change here would lock out indexes
// already on disk.
TEST(DocsSchema, ThreeTextFieldsInOrderWithTheirOptions) {
  const sevrik::Schema schema = si::docs_schema();
  ASSERT_EQ(schema.num_fields(), 3u);
  const char* names[] = {"title", "path", "content"};
  for (uint32_t i = 0; i < 3; ++i) {
    const auto& entry = schema.get_field_entry(sevrik::Field{i});
    EXPECT_EQ(entry.name(), names[i]);
    const sevrik::TextOptions* options = entry.field_type().text_options();
    ASSERT_NE(options, nullptr);
    ASSERT_TRUE(options->indexing);
    EXPECT_TRUE(options->indexing->fieldnorms);
    EXPECT_TRUE(options->stored);
    EXPECT_FALSE(options->fast.is_enabled());
    EXPECT_FALSE(options->coerce);
    // Field 1 is the path: "raw" keeps it as one whole term, and Basic stores no positions, which
    // a single term does not need. Title and content are split into words and keep positions, as
    // phrase queries require.
    const bool is_path = i == 1;
    EXPECT_EQ(options->indexing->tokenizer, is_path ? "raw" : "default");
    EXPECT_EQ(options->indexing->record,
              is_path ? sevrik::IndexRecordOption::Basic : sevrik::IndexRecordOption::Position);
  }
}

TEST(OpenOrCreateIndex, CreatesMissingDirectoriesAndAnEmptyIndex) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "docs_indices" / "r1";
  auto index = si::open_or_create_index(dir);
  ASSERT_TRUE(index) << index.error().to_string();
  EXPECT_TRUE(fs::exists(dir / "meta.json"));
  EXPECT_EQ(index->schema(), si::docs_schema());
  // A fresh index has metadata but no segments, which tells an empty index from one that failed to
  // open.
  auto segments = index->searchable_segment_metas();
  ASSERT_TRUE(segments);
  EXPECT_TRUE(segments->empty());
  // Opening again opens the same index.
  auto again = si::open_or_create_index(dir);
  ASSERT_TRUE(again) << again.error().to_string();
}

TEST(OpenOrCreateIndex, AnExistingEmptyDirectoryBecomesAnEmptyIndex) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "r1";
  fs::create_directory(dir);
  // This uses the non-creating opener on purpose: it refuses a missing directory but does set up
  // an index in one that exists and is empty.
  auto index = si::open_existing_index(dir);
  ASSERT_TRUE(index) << index.error().to_string();
  EXPECT_TRUE(fs::exists(dir / "meta.json"));
  EXPECT_EQ(index->schema(), si::docs_schema());
}

TEST(OpenExistingIndex, NeverCreatesTheDirectory) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "docs_indices" / "r1";
  auto index = si::open_existing_index(dir);
  ASSERT_FALSE(index);
  EXPECT_EQ(index.error().kind(), si::IndexingError::Kind::DirectoryOpen);
  EXPECT_TRUE(index.error().to_string().starts_with("Directory Open Error: ")) << index.error().to_string();
  // Checks the parent, not just the index directory, so a partly created path would be noticed
  // too.
  EXPECT_FALSE(fs::exists(tmp.path() / "docs_indices"));
}

TEST(OpenOrCreateIndex, AFileInTheWayIsAnIoError) {
  TempDir tmp;
  // A plain file sits where the parent directory should be, so creating the directories fails
  // before any index is opened. That is why the kind is Io and not DirectoryOpen.
  write_file(tmp.path() / "docs_indices", "not a directory");
  auto index = si::open_or_create_index(tmp.path() / "docs_indices" / "r1");
  ASSERT_FALSE(index);
  EXPECT_EQ(index.error().kind(), si::IndexingError::Kind::Io);
  EXPECT_TRUE(index.error().to_string().starts_with("IO Error: ")) << index.error().to_string();
}

// Reads in binary mode so the before and after comparison is byte for byte. A file that cannot be
// opened gives an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(OpenOrCreateIndex, AnotherSchemaIsRefusedAndLeftAsItIs) {
  // Builds stored text options with fieldnorms on, so each variant differs from the docs schema
  // only in what its row names.
  auto text = [](sevrik::IndexRecordOption record, const char* tokenizer) {
    sevrik::TextOptions options;
    options.indexing = sevrik::TextFieldIndexing{record, true, tokenizer};
    options.stored = true;
    return options;
  };
  using R = sevrik::IndexRecordOption;
  struct Variant {
    const char* what;
    std::vector<std::pair<const char*, sevrik::TextOptions>> fields;
  };
  // Each row changes one thing: the order of the fields, the path's indexing, or whether content
  // is stored. All three must count as a mismatch, although the field names are the same
  // throughout.
  const Variant variants[] = {
      {"fields in another order",
       {{"path", text(R::Basic, "raw")}, {"title", text(R::Position, "default")}, {"content", text(R::Position, "default")}}},
      {"path tokenised",
       {{"title", text(R::Position, "default")}, {"path", text(R::Position, "default")}, {"content", text(R::Position, "default")}}},
      {"content not stored",
       {{"title", text(R::Position, "default")}, {"path", text(R::Basic, "raw")},
        {"content", [&] { auto o = text(R::Position, "default"); o.stored = false; return o; }()}}},
  };
  for (const auto& variant : variants) {
    // A new directory for each variant, so no row meets the index left by the one before.
    TempDir tmp;
    sevrik::SchemaBuilder builder;
    for (const auto& [name, options] : variant.fields) ASSERT_TRUE(builder.add_text_field(name, options));
    // The index is made through the fixture, since the store's own functions create one only with
    // the docs schema.
    ASSERT_TRUE(search_idx_test::create_index(tmp.path(), std::move(builder).build())) << variant.what;
    // Taken before the refused open, so a store that rewrote the metadata and then reported an
    // error would still fail the test.
    const std::string meta_before = read_file(tmp.path() / "meta.json");
    auto index = si::open_or_create_index(tmp.path());
    ASSERT_FALSE(index) << variant.what;
    EXPECT_EQ(index.error().to_string(), "Sevrik Error: Schema error: 'An index exists but the schema does not match.'")
        << variant.what;
    EXPECT_EQ(read_file(tmp.path() / "meta.json"), meta_before) << variant.what;
  }
}

TEST(IndexingError, EveryKindShowsItsPrefixThenTheCause) {
  using K = si::IndexingError::Kind;
  const std::pair<K, const char*> kinds[] = {
      {K::Io, "IO Error: "},
      {K::Sevrik, "Sevrik Error: "},
      {K::ShellApi, "Shell API Error: "},
      {K::InvalidPath, "Invalid Path: "},
      {K::TaskJoin, "Task Join Error: "},
      {K::IndexingFailed, "Indexing Failed: "},
      {K::CommitFailed, "Commit Failed: "},
      {K::RollbackFailed, "Rollback Failed: "},
      {K::RepoPathNotFound, "Repository path not found or not a directory: "},
      {K::StartDirNotFound, "Specified relative start directory not found: "},
      {K::DirectoryOpen, "Directory Open Error: "},
  };
  // The constructor takes the kind and the cause alone; the prefix is added when the text is made,
  // so "x" has to follow it directly.
  for (const auto& [kind, prefix] : kinds) EXPECT_EQ(si::IndexingError(kind, "x").to_string(), std::string(prefix) + "x");
}

TEST(SearchError, EveryKindShowsItsPrefixThenTheCause) {
  EXPECT_EQ(si::SearchError::sevrik("e").to_string(), "Sevrik Error: e");
  EXPECT_EQ(si::SearchError::shell_api("e").to_string(), "Shell API Error: e");
  EXPECT_EQ(si::SearchError::repo_root_not_found("/d/r").to_string(), "Repository Root Path Not Found: /d/r");
  // The query is quoted in single quotes ahead of the cause, so a message shows both what was
  // typed and what was wrong with it.
  EXPECT_EQ(si::SearchError::query_parse("a:b", "Field does not exist: 'a'").to_string(),
            "Query Parse Error: Query: 'a:b', Error: Field does not exist: 'a'");
}

TEST(SearchResultJson, ScoresAreTheShortestF32Text) {
  struct Case {
    float score;
    const char* json;
  };
  // Widening 0.1f to a double and printing that would give 0.10000000149011612, so the text has to
  // be chosen at float precision. Whole numbers keep ".0", and NaN and the infinities become null
  // because JSON has no number for them.
  const Case cases[] = {
      {1.5f, "1.5"},
      {0.1f, "0.1"},
      {3.4028235e38f, "3.4028235e+38"},
      {1e-45f, "1e-45"},
      {2.7182817f, "2.7182817"},
      {7.0f, "7.0"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(si::score_json(c.score).dump(), c.json) << c.score;
  // Every written score reads back as the same f32.
  for (float f = 1e-3f; f < 1e4f; f *= 1.37f) {
    const std::string text = si::score_json(f).dump();
    // Exact equality is intended: the shortest text must still identify one float, so a tolerance
    // would hide a lost digit.
    EXPECT_EQ(std::stof(text), f) << text;
  }
}

TEST(SearchResultJson, KeysComeInTheirOrder) {
  const si::SearchResult hit{"guide/install.md", "Install", 1.5f};
  // The order is path, title, score, then content where present. A plain nlohmann::json object
  // would sort its keys and put "content" first, so these comparisons also guard the use of an
  // ordered form.
  EXPECT_EQ(si::to_json(hit).dump(), R"({"path":"guide/install.md","title":"Install","score":1.5})");
  const si::SearchResultWithContent with{"a.md", "A", 0.1f, "# A\n"};
  EXPECT_EQ(si::to_json(with).dump(), R"({"path":"a.md","title":"A","score":0.1,"content":"# A\n"})");
  // An empty list must be written as "[]", not as null, which is what a default-constructed JSON
  // value would give.
  EXPECT_EQ(si::to_json(std::vector<si::SearchResult>{}).dump(), "[]");
  EXPECT_EQ(si::to_json(std::vector<si::SearchResultWithContent>{with, with}).dump(),
            "[" + si::to_json(with).dump() + "," + si::to_json(with).dump() + "]");
}

}  // namespace
