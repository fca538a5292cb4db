// Xapian in the side-by-side benchmark (see driver_common.h for the protocol).
//
// Documents get the words of driver_common.h as postings, title then body, with a gap of 100
// positions between the two so that no phrase runs across them; the document data is
// "path \t title". Ranked by BM25Weight with its defaults. The query classes:
//   one   the term            or, question / and   OP_OR / OP_AND of the terms
//   phrase  OP_PHRASE, window 2        phrase2  OP_PHRASE, window 4 (a slop of 2)
//   prefix  OP_WILDCARD on the prefix  fuzzy    not supported by this version
#include <xapian.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "driver_common.h"

namespace {

int build(const std::string& docs_file, const std::string& dir) {
  size_t bytes = 0;
  auto docs = peers::read_docs(docs_file, bytes);
  std::filesystem::remove_all(dir);
  const double cpu0 = peers::cpu_seconds();
  const auto t0 = peers::Clock::now();
  Xapian::WritableDatabase db(dir, Xapian::DB_CREATE_OR_OVERWRITE);
  for (const auto& d : docs) {
    Xapian::Document doc;
    Xapian::termpos pos = 0;
    for (const auto& w : peers::split_words(d.title)) doc.add_posting(w, ++pos);
    pos += 100;
    for (const auto& w : peers::split_words(d.body)) doc.add_posting(w, ++pos);
    doc.set_data(d.path + "\t" + d.title);
    db.add_document(doc);
  }
  db.commit();
  db.close();
  peers::print_build(std::chrono::duration<double>(peers::Clock::now() - t0).count(), peers::cpu_seconds() - cpu0, bytes,
                     docs.size());
  return 0;
}

Xapian::Query to_query(const peers::Query& q, bool& supported) {
  const auto& w = q.words;
  supported = true;
  if (q.cls == "one") return Xapian::Query(w[0]);
  if (q.cls == "or" || q.cls == "question") return Xapian::Query(Xapian::Query::OP_OR, w.begin(), w.end());
  if (q.cls == "and") return Xapian::Query(Xapian::Query::OP_AND, w.begin(), w.end());
  if (q.cls == "phrase") return Xapian::Query(Xapian::Query::OP_PHRASE, w.begin(), w.end(), 2);
  if (q.cls == "phrase2") return Xapian::Query(Xapian::Query::OP_PHRASE, w.begin(), w.end(), 4);
  if (q.cls == "prefix") return Xapian::Query(Xapian::Query::OP_WILDCARD, w[0]);
  supported = false;
  return Xapian::Query();
}

int search(const std::string& dir, const std::string& queries_file, const std::string& out_file, int reps) {
  Xapian::Database db(dir);
  Xapian::Enquire enquire(db);
  enquire.set_weighting_scheme(Xapian::BM25Weight());
  std::FILE* out = std::fopen(out_file.c_str(), "w");
  for (const auto& q : peers::read_queries(queries_file)) {
    bool supported = true;
    const Xapian::Query query = to_query(q, supported);
    if (!supported) {
      peers::write_result(out, q, 0, 0, {}, false);
      continue;
    }
    enquire.set_query(query);
    peers::time_query(
        out, q, reps,
        [&] {
          Xapian::MSet m = enquire.get_mset(0, 15);
          Xapian::docid sum = 0;
          for (auto it = m.begin(); it != m.end(); ++it) sum += *it;
          return sum;
        },
        [&] {
          std::vector<std::string> hits;
          Xapian::MSet m = enquire.get_mset(0, 15);
          for (auto it = m.begin(); it != m.end(); ++it) {
            const std::string data = it.get_document().get_data();
            hits.push_back(data.substr(0, data.find('\t')));
          }
          return hits;
        });
  }
  std::fclose(out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return peers::run_driver("xapian_driver", argc, argv, build, search);
  } catch (const Xapian::Error& e) {
    std::fprintf(stderr, "xapian_driver: %s\n", e.get_description().c_str());
    return 1;
  }
}
