/*
 * Checks the asset table against the fixture files on disk, which serve as the expected bytes
 * throughout. A lookup goes from key to entry with find and from entry to file bytes with
 * decompress; serve puts both behind the rules that turn a request into a key, and answers with
 * body and content type or with an error. Prefetch decompresses some bodies ahead and gives each
 * one away once, to take or to a serve call that is passed the Prefetch. The tests call wait on a
 * Prefetch before they look at what it holds. Small tables written by hand cover the failures that
 * the fixture cannot show.
 */
#include "shell/assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace shell_test {
// Has to be made from the same files as TZ_FIXTURE_DIR, since the tests compare keys, bytes and
// the number of entries with that folder.
extern const shell::assets::Table kFixtureAssets;
}

namespace fs = std::filesystem;
using namespace shell::assets;
using shell_test::kFixtureAssets;

namespace {

// Keys begin with "/", so the folder and the key join without a separator. Binary mode keeps line
// endings as they are on disk. A file that cannot be opened gives an empty string, not an error.
std::string file_text(const std::string& key) {
  std::ifstream f(std::string(TZ_FIXTURE_DIR) + key, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace

TEST(AssetTable, EveryFileIsFoundByItsKeyAndDecompressesToItsBytes) {
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(TZ_FIXTURE_DIR)) {
    if (!e.is_regular_file()) continue;
    ++files;
    // generic_string uses "/" on every platform, so a file docs/index.html in the folder becomes
    // the key "/docs/index.html".
    std::string key = "/" + fs::relative(e.path(), TZ_FIXTURE_DIR).generic_string();
    const Entry* entry = kFixtureAssets.find(key);
    ASSERT_NE(entry, nullptr) << key;
    EXPECT_EQ(entry->key, key);
    auto bytes = decompress(*entry);
    ASSERT_TRUE(bytes.has_value()) << key;
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), file_text(key)) << key;
  }
  // The loop has shown that each file has an entry under its own key, so equal counts mean that
  // the table holds nothing else.
  EXPECT_EQ(kFixtureAssets.entry_count, files);
  // Near misses: find matches the exact key, including case, leading "/" and trailing "/". The
  // fallbacks belong to serve.
  for (const char* absent : {"", "/", "index.html", "/index.htm", "/assets/", "/INDEX.HTML", "/assets/index-ABCD1234.js/"}) {
    EXPECT_EQ(kFixtureAssets.find(absent), nullptr) << absent;
  }
}

TEST(AssetTable, RequestRules) {
  struct Case {
    const char* request;
    const char* key;
    const char* type;
  } cases[] = {
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/archive", "/index.html", "text/html"},                     // a front-end route
      {"/projects/42/chats/7", "/index.html", "text/html"},         // a deep route
      {"/assets/index-ABCD1234.js", "/assets/index-ABCD1234.js", "text/javascript"},
      {"/assets/index-ABCD1234.js/", "/assets/index-ABCD1234.js", "text/javascript"},  // one trailing "/" dropped
      {"/assets/index%2DABCD1234.js", "/assets/index-ABCD1234.js", "text/javascript"},  // percent-decoded
      {"/assets/index-EFGH5678.css", "/assets/index-EFGH5678.css", "text/css"},
      {"/assets/w-IuqFi2YF.png", "/assets/w-IuqFi2YF.png", "image/png"},
      {"/favicon.svg", "/favicon.svg", "image/svg+xml"},
      {"/about", "/about.html", "text/html"},       // path + ".html"
      {"/docs", "/docs/index.html", "text/html"},   // path + "/index.html"
      {"/docs/", "/docs/index.html", "text/html"},
      {"/assets/missing-00000000.js", "/index.html", "text/html"},
      {"/%ZZ%00/..%2F..%2Fetc%2Fpasswd", "/index.html", "text/html"},  // broken escapes and traversal stay keys
      {"//", "/index.html", "text/html"},
  };
  // The served key is checked as well as the body, so two fixture files with equal content could
  // not hide a wrong choice.
  for (const auto& c : cases) {
    auto served = serve(kFixtureAssets, c.request);
    ASSERT_TRUE(served.has_value()) << c.request;
    EXPECT_EQ(served->key, c.key) << c.request;
    EXPECT_EQ(served->content_type, c.type) << c.request;
    EXPECT_EQ(std::string(served->body.begin(), served->body.end()), file_text(c.key)) << c.request;
  }
}

TEST(AssetTable, WithoutAnEntryPageAnUnknownPathIsNotFound) {
  static const std::uint8_t kJunk[] = {1, 2, 3};
  static const Entry kEntries[] = {{"/only.js", kJunk, sizeof kJunk}};
  static const std::uint32_t kDisplacements[] = {0};
  const Table table{1, kDisplacements, 1, kEntries, 1};
  // The same request gets the entry page from the fixture table. This table has no "/index.html"
  // to fall back on, so the result is NotFound.
  auto missing = serve(table, "/archive");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, ServeError::NotFound);
  EXPECT_EQ(missing.error().message, "no asset for /archive");

  // Stored bytes that are not a Brotli stream are reported, not served.
  auto damaged = serve(table, "/only.js");
  ASSERT_FALSE(damaged.has_value());
  EXPECT_EQ(damaged.error().kind, ServeError::Damaged);
  // rfind with position 0 can only match at the start, so this is a prefix test that leaves the
  // decoder's own wording open.
  EXPECT_EQ(damaged.error().message.rfind("asset /only.js is damaged: ", 0), 0u) << damaged.error().message;

  const Table empty{};
  EXPECT_EQ(empty.find("/index.html"), nullptr);
  EXPECT_FALSE(serve(empty, "/").has_value());
}

TEST(AssetTable, PrefetchHandsOverTheEntryPageAndTheFilesItNamesOnce) {
  Prefetch ahead(kFixtureAssets);
  // Without the wait, the empty takes below could pass just because the work was not finished yet.
  ahead.wait();
  // A file the entry page does not name is not decompressed ahead.
  EXPECT_FALSE(ahead.take("/favicon.svg").has_value());
  EXPECT_FALSE(ahead.take("/about.html").has_value());
  for (const char* request : {"/", "/assets/index-ABCD1234.js", "/assets/index-EFGH5678.css"}) {
    auto first = serve(kFixtureAssets, request, &ahead);
    ASSERT_TRUE(first.has_value()) << request;
    EXPECT_EQ(std::string(first->body.begin(), first->body.end()), file_text(first->key)) << request;
    // The type follows the resolved key, not the request: "/" has no extension, but its key
    // "/index.html" has one.
    EXPECT_EQ(first->content_type, content_type_for(first->key)) << request;
    // Handed over once: the body is no longer held, and a second request is still answered.
    EXPECT_FALSE(ahead.take(first->key).has_value()) << request;
    // The prefetched body is gone by now, so this answer has to come from the table's stored bytes
    // and still be the same.
    auto again = serve(kFixtureAssets, request, &ahead);
    ASSERT_TRUE(again.has_value()) << request;
    EXPECT_EQ(again->body, first->body) << request;
  }
  // Requests that resolve to the entry page share its one body: the route takes it, "/" decompresses.
  Prefetch second(kFixtureAssets);
  second.wait();
  auto route = serve(kFixtureAssets, "/archive", &second);
  ASSERT_TRUE(route.has_value());
  EXPECT_EQ(route->key, "/index.html");
  // The body is held under the resolved key, so serving "/archive" has used up the one for
  // "/index.html".
  EXPECT_FALSE(second.take("/index.html").has_value());
  // Taking one body leaves the others in place.
  auto css = second.take("/assets/index-EFGH5678.css");
  ASSERT_TRUE(css.has_value());
  EXPECT_EQ(std::string(css->begin(), css->end()), file_text("/assets/index-EFGH5678.css"));
}

TEST(AssetTable, PrefetchOfATableWithoutEntryPageOrWithADamagedOneHoldsNothing) {
  static const std::uint8_t kJunk[] = {1, 2, 3};
  static const Entry kEntries[] = {{"/index.html", kJunk, sizeof kJunk}};
  static const std::uint32_t kDisplacements[] = {0};
  const Table damaged{1, kDisplacements, 1, kEntries, 1};
  Prefetch ahead(damaged);
  ahead.wait();
  // A failed decompression ahead raises nothing here; the key is simply not held. The serve call
  // below then reports the damage itself.
  EXPECT_FALSE(ahead.take("/index.html").has_value());
  auto served = serve(damaged, "/", &ahead);
  ASSERT_FALSE(served.has_value());
  EXPECT_EQ(served.error().kind, ServeError::Damaged);

  const Table empty{};
  Prefetch none(empty);
  // With nothing to decompress, wait still has to return.
  none.wait();
  EXPECT_FALSE(none.take("/index.html").has_value());
}

TEST(AssetTable, TruncatedStreamIsDamaged) {
  const Entry* js = kFixtureAssets.find("/assets/index-ABCD1234.js");
  ASSERT_NE(js, nullptr);
  // A copy of the entry, so that shortening it leaves the shared fixture table unchanged for other
  // tests.
  Entry cut = *js;
  cut.size -= 2;
  EXPECT_FALSE(decompress(cut).has_value());
}

TEST(AssetTable, ContentTypes) {
  struct Case {
    const char* key;
    const char* type;
  } cases[] = {{"/a.HTML", "text/html"}, {"/a.mjs", "text/javascript"}, {"/a.json", "application/json"},
               {"/a.woff2", "font/woff2"}, {"/a.ico", "image/x-icon"}, {"/noext", "application/octet-stream"},
               {"/dir.d/file", "application/octet-stream"}, {"/a.webp", "image/webp"}};
  // "/a.HTML" shows that case is ignored, and "/dir.d/file" that a dot in a folder name is no
  // extension. Unknown types fall back to application/octet-stream.
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.key), c.type) << c.key;
}
