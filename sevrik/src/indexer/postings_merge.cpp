#include "indexer/postings_merge.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/log.h"
#include "fieldnorm/fieldnorm_table.h"
#include "postings/block_segment_postings.h"
#include "postings/segment_postings.h"
#include "termdict/term_merger.h"

namespace sevrik {

namespace {

constexpr std::string_view kLogTarget = "sevrik::indexer::merger";
constexpr size_t kPositionsInitialCapacity = 1000;

// One kept posting list of the current term.
struct TermPostings {
  size_t segment_ord = 0;
  SegmentPostings postings;
};

// A document of the current term, buffered for a shuffled mapping.
struct SortedDoc {
  uint32_t new_doc = 0;
  uint32_t term_freq = 0;
  std::vector<uint32_t> positions;
};

IndexRecordOption record_option_of(const FieldEntry& entry) {
  if (const TextFieldIndexing* indexing = entry.field_type().text_indexing()) return indexing->record;
  return IndexRecordOption::Basic;
}

// The error for a document whose positions do not number its term frequency: the damage
// the postings recorded, or else the counts.
SevrikError positions_mismatch(const SegmentPostings& postings, uint32_t term_freq,
                               const std::vector<uint32_t>& positions) {
  if (const auto& err = postings.error()) return *err;
  return SevrikError::data_corruption("positions list: " + std::to_string(positions.size()) +
                                      " positions for a term frequency of " + std::to_string(term_freq));
}

// The field's token count over the alive documents of every reader; exact only when no
// reader has deletes and the stored counts were exact. It is above 0 whenever a reader
// with alive documents stores a count above 0. Norms that do not cover their
// segment are the reader's DataCorruption.
Result<uint64_t> estimate_total_num_tokens(Field field, const std::vector<SegmentReader>& readers,
                                           const std::vector<std::shared_ptr<const InvertedIndexReader>>& fields) {
  uint64_t total = 0;
  for (size_t ord = 0; ord < readers.size(); ++ord) {
    const SegmentReader& reader = readers[ord];
    const uint64_t stored = fields[ord]->total_num_tokens();
    if (!reader.alive_bitset()) {
      total += stored;
      continue;
    }
    auto norms = reader.fieldnorms_reader_if_any(field);
    if (!norms) return fail(norms.error());
    if (*norms) {
      std::array<uint64_t, kNumFieldnormIds> counts{};
      for (const DocId doc : reader.doc_ids_alive()) ++counts[(*norms)->fieldnorm_id(doc)];
      for (size_t id = 0; id < kNumFieldnormIds; ++id) {
        total += counts[id] * id_to_fieldnorm(static_cast<uint8_t>(id));
      }
    } else if (reader.max_doc() > 0) {
      // The stored count scaled by the share of documents alive, rounded up: alive
      // documents may hold all of the field's tokens, and a count of 0 beside their terms
      // would leave the field without an average length to score by.
      const auto scaled = static_cast<unsigned __int128>(stored) * reader.num_docs();
      total += static_cast<uint64_t>((scaled + reader.max_doc() - 1) / reader.max_doc());
    }
  }
  return total;
}

Result<void> write_field(Field field, const FieldEntry& entry, const std::vector<SegmentReader>& readers,
                         const SegmentDocIdMapping& mapping, std::optional<FieldNormReader> new_norms,
                         InvertedIndexSerializer& serializer) {
  std::vector<std::shared_ptr<const InvertedIndexReader>> fields;
  fields.reserve(readers.size());
  for (const SegmentReader& reader : readers) {
    auto inverted = reader.inverted_index(field);
    if (!inverted) return fail(inverted.error());
    fields.push_back(std::move(*inverted));
  }

  std::vector<TermStreamer> streamers;
  streamers.reserve(fields.size());
  for (const auto& f : fields) {
    auto stream = f->terms().stream().into_stream();
    if (!stream) return fail(SevrikError(stream.error()));
    streamers.push_back(std::move(*stream));
  }
  TermMerger merger(std::move(streamers));

  // Old id → new id per reader; absent for deleted documents.
  std::vector<std::vector<std::optional<uint32_t>>> old_to_new(readers.size());
  for (size_t ord = 0; ord < readers.size(); ++ord) old_to_new[ord].assign(readers[ord].max_doc(), std::nullopt);
  for (uint32_t new_doc = 0; new_doc < mapping.new_to_old.size(); ++new_doc) {
    const DocAddress& addr = mapping.new_to_old[new_doc];
    old_to_new[addr.segment_ord][addr.doc_id] = new_doc;
  }

  auto total_tokens = estimate_total_num_tokens(field, readers, fields);
  if (!total_tokens) return fail(total_tokens.error());
  auto field_serializer = serializer.new_field(field, *total_tokens, std::move(new_norms));
  if (!field_serializer) return fail(field_serializer.error());
  FieldSerializer& out = **field_serializer;

  const IndexRecordOption record_option = record_option_of(entry);
  const bool with_positions = has_positions(record_option);
  std::vector<TermPostings> term_postings;
  std::vector<uint32_t> positions;
  positions.reserve(kPositionsInitialCapacity);
  DeltaComputer deltas;
  std::vector<SortedDoc> sorted;

  while (merger.advance()) {
    term_postings.clear();
    uint32_t total_doc_freq = 0;
    for (const TermMerger::SegmentTermOrd& at : merger.term_ords()) {
      auto info = fields[at.segment_ord]->term_info_from_ord(at.term_ord);
      if (!info) return fail(info.error());
      auto postings = fields[at.segment_ord]->read_postings_from_terminfo(*info, record_option);
      if (!postings) return fail(postings.error());
      const auto& alive = readers[at.segment_ord].alive_bitset();
      const uint32_t doc_freq = alive ? postings->doc_freq_given_deletes(*alive) : postings->doc_freq();
      if (doc_freq == 0) continue;
      total_doc_freq += doc_freq;
      term_postings.push_back({at.segment_ord, std::move(*postings)});
    }
    if (total_doc_freq == 0) continue;  // every document of the term was deleted

    // Whether a list carries frequencies is read from the list, not from the field's record
    // option: a JSON field's non-text leaves are written without them.
    const auto has_freqs = [](const SegmentPostings& p) { return p.block_cursor().reads_freqs(); };
    const bool has_term_freq = has_freqs(term_postings.front().postings);
    for (const TermPostings& tp : term_postings) {
      if (has_freqs(tp.postings) != has_term_freq) {
        return fail(SevrikError::data_corruption("Term freqs are inconsistent across segments"));
      }
    }

    if (auto r = out.new_term(merger.key(), total_doc_freq, has_term_freq); !r) return fail(r.error());
    for (TermPostings& tp : term_postings) {
      const auto& map = old_to_new[tp.segment_ord];
      SegmentPostings& p = tp.postings;
      for (DocId doc = p.doc(); doc != TERMINATED; doc = p.advance()) {
        const std::optional<uint32_t> new_doc = map[doc];
        if (!new_doc) continue;
        uint32_t term_freq = 0;
        positions.clear();
        if (has_term_freq) {
          p.positions_with_offset(0, positions);
          term_freq = p.term_freq();
          // Damaged positions leave fewer than the document's frequency: the merge stops here
          // rather than write a list that disagrees with itself.
          if (with_positions && positions.size() != term_freq) return fail(positions_mismatch(p, term_freq, positions));
        }
        if (mapping.is_trivial()) {
          out.write_doc(*new_doc, term_freq, deltas.compute_delta(positions));
        } else {
          sorted.push_back({*new_doc, term_freq, positions});
        }
      }
      if (const auto& err = p.error()) return fail(*err);
    }
    if (!mapping.is_trivial()) {
      std::sort(sorted.begin(), sorted.end(), [](const SortedDoc& a, const SortedDoc& b) { return a.new_doc < b.new_doc; });
      for (const SortedDoc& d : sorted) out.write_doc(d.new_doc, d.term_freq, deltas.compute_delta(d.positions));
      sorted.clear();
    }
    if (auto r = out.close_term(); !r) return fail(r.error());
  }
  if (const auto& err = merger.error()) return fail(*err);
  if (auto r = out.close(); !r) return fail(r.error());
  return {};
}

}  // namespace

std::span<const uint32_t> DeltaComputer::compute_delta(std::span<const uint32_t> positions) {
  if (positions.size() > buffer_.size()) buffer_.resize(positions.size(), 0);
  uint32_t previous = 0;
  for (size_t i = 0; i < positions.size(); ++i) {
    buffer_[i] = positions[i] - previous;
    previous = positions[i];
  }
  return std::span<const uint32_t>(buffer_).first(positions.size());
}

Result<void> write_merged_postings(const Schema& schema, const std::vector<SegmentReader>& readers,
                                   const SegmentDocIdMapping& mapping, const FieldNormReaders& new_fieldnorms,
                                   InvertedIndexSerializer& serializer) {
  for (const auto& [field, entry] : schema.fields()) {
    auto new_norms = new_fieldnorms.get_field(field);
    if (!new_norms) return fail(new_norms.error());
    if (!entry->is_indexed()) continue;
    const auto start = std::chrono::steady_clock::now();
    if (auto r = write_field(field, *entry, readers, mapping, std::move(*new_norms), serializer); !r) return r;
    if (log::enabled(log::Level::Debug, kLogTarget)) {
      const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      log::write(log::Level::Debug, kLogTarget,
                 "write-postings-for-field " + std::to_string(field.ordinal) + ": " + std::to_string(elapsed) + "s");
    }
  }
  return {};
}

}  // namespace sevrik
