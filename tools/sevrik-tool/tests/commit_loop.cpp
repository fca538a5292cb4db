// The child of the kill test: indexes and commits into the index at IDX until it is
// killed. Before each commit it prints "prepared <opstamp> <docs>" and after it
// "committed <opstamp> <docs>", <docs> being the alive documents the commit holds, each
// line written to standard output at once.
//
//   sevrik_commit_loop IDX
#include <unistd.h>

#include <cstdio>
#include <string>

#include "corpus.h"
#include "directory/mmap_directory.h"
#include "e2e_index.h"
#include "index/index.h"
#include "indexer/index_writer.h"

namespace {
using namespace sevrik;

constexpr uint64_t kDocsPerCommit = 25;

void say(const std::string& line) {
  const std::string text = line + "\n";
  if (::write(STDOUT_FILENO, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::_Exit(3);
}

int fail_with(const std::string& what, const SevrikError& e) {
  std::fprintf(stderr, "sevrik_commit_loop: %s: %s\n", what.c_str(), e.to_string().c_str());
  return 1;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  auto dir = MmapDirectory::open(argv[1]);
  if (!dir) return fail_with("opening the folder", SevrikError(dir.error()));
  const sevrik_tool::CorpusSchema schema = sevrik_tool::corpus_schema();
  auto index = Index::open_or_create(*dir, schema.schema);
  if (!index) return fail_with("opening the index", index.error());
  auto metas = index->load_metas();
  if (!metas) return fail_with("reading meta.json", metas.error());
  uint64_t docs = 0;
  for (const auto& meta : metas->segments) docs += meta.num_docs();
  auto writer = index->writer_with_budget({1, 15'000'000});
  if (!writer) return fail_with("opening the writer", writer.error());
  for (;;) {
    for (uint64_t i = 0; i < kDocsPerCommit; ++i) {
      if (auto r = writer->add_document(sevrik_tool::testing::e2e_document(schema, docs + i)); !r) {
        return fail_with("adding", r.error());
      }
    }
    docs += kDocsPerCommit;
    auto prepared = writer->prepare_commit();
    if (!prepared) return fail_with("preparing", prepared.error());
    say("prepared " + std::to_string(prepared->opstamp()) + " " + std::to_string(docs));
    auto committed = std::move(*prepared).commit();
    if (!committed) return fail_with("committing", committed.error());
    say("committed " + std::to_string(*committed) + " " + std::to_string(docs));
  }
}
