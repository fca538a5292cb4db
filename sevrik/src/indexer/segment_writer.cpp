/*
 * Builds one segment from added documents, holding postings, field norms and fast values in memory
 * while stored documents go to the store writer at once. `add_document` works in two stages:
 * checks that can refuse a document before anything is recorded, then recording, where a failure
 * is kept in `failed_` and ends the writer's use. Document ids come from `max_doc_`, so the
 * opstamps, the store and the indexed data share one numbering. `finalize` consumes the writer,
 * puts documents in sort order if the index asks for it, writes the parts and returns the opstamps
 * in the written order.
 */
#include "indexer/segment_writer.h"

#include <string>
#include <utility>

#include "common/debug_format.h"
#include "common/log.h"
#include "fieldnorm/fieldnorm_reader.h"
#include "indexer/index_sorting.h"
#include "indexer/json_indexing.h"
#include "postings/serialize_postings.h"
#include "schema/doc_codec.h"
#include "store/store_reader.h"
#include "tokenizer/tokenizer_manager.h"
#include "tokenizer/tokenizers.h"

namespace sevrik {
namespace {

constexpr std::string_view kLogTarget = "sevrik::indexer::segment_writer";
constexpr size_t kDocOpstampsInitialCapacity = 1000;

void log_debug(std::string_view message) {
  if (log::enabled(log::Level::Debug, kLogTarget)) log::write(log::Level::Debug, kLogTarget, message);
}

// Whether `value` holds the kind of value a field of type `tag` indexes.
bool has_kind_of(FieldType::Tag tag, const OwnedValue& value) {
  switch (tag) {
    case FieldType::Tag::Str: return true;  // other kinds are skipped, not refused
    case FieldType::Tag::U64: return value.as_u64() != nullptr;
    case FieldType::Tag::I64: return value.as_i64() != nullptr;
    case FieldType::Tag::F64: return value.as_f64() != nullptr;
    case FieldType::Tag::Bool: return value.as_bool() != nullptr;
    case FieldType::Tag::Date: return value.as_date() != nullptr;
    case FieldType::Tag::Facet: return value.as_facet() != nullptr;
    case FieldType::Tag::Bytes: return value.as_bytes() != nullptr;
    case FieldType::Tag::JsonObject: return value.as_object() != nullptr;
    case FieldType::Tag::IpAddr: return value.as_ip_addr() != nullptr;
  }
  return false;
}

// Whether arrays and objects in `value` nest at most `budget` levels deep (JSON indexing
// recurses once per level).
bool nests_within(const OwnedValue& value, size_t budget) {
  // Each array or object uses up one level, even an empty one. With a budget of 1, `[1]` passes,
  // since the scalar inside needs no level, and `[[1]]` fails at the inner array. The budget also
  // bounds this function's own recursion.
  if (const auto* items = value.as_array()) {
    if (budget == 0) return false;
    for (const OwnedValue& item : *items) {
      if (!nests_within(item, budget - 1)) return false;
    }
  } else if (const auto* object = value.as_object()) {
    if (budget == 0) return false;
    for (const auto& entry : object->entries()) {
      if (!nests_within(entry.second, budget - 1)) return false;
    }
  }
  return true;
}

}  // namespace

// Picks the largest power of two from 2^19 down to 2^10 whose slots, at 8 bytes each, take less
// than a third of the budget. For 3,000,000 bytes the third is 1,000,000: 2^17 slots need
// 1,048,576 and fail, 2^16 need 524,288 and are chosen. The comparison is strict, so the smallest
// budget accepted is 24,579, whose third is 8,193, just above the 8,192 bytes of 2^10 slots.
Result<size_t> compute_initial_table_size(uint64_t budget) {
  constexpr uint64_t kSlotBytes = 8;
  const uint64_t table_budget = budget / 3;
  for (int k = 19; k >= 10; --k) {
    const uint64_t slots = uint64_t{1} << k;
    if (kSlotBytes * slots < table_budget) return static_cast<size_t>(slots);
  }
  return fail(SevrikError::invalid_argument("per thread memory budget (=" + std::to_string(budget) +
                                            ") is too small. Raise the memory budget or lower the number of threads."));
}

SegmentWriter::SegmentWriter(Schema schema, SegmentSerializer serializer, IndexingContext ctx,
                             PerFieldPostingsWriter postings, FieldNormsWriter fieldnorms,
                             FastFieldsWriter fast_fields, std::vector<TextAnalyzer> analyzers)
    : schema_(std::move(schema)),
      serializer_(std::move(serializer)),
      ctx_(std::move(ctx)),
      per_field_postings_writers_(std::move(postings)),
      fieldnorms_writer_(std::move(fieldnorms)),
      fast_fields_writer_(std::move(fast_fields)),
      per_field_text_analyzers_(std::move(analyzers)) {
  doc_opstamps_.reserve(kDocOpstampsInitialCapacity);
}

// Settles the table size first, so a budget that is too small fails before the serializer has
// opened a file. The schema and tokenizers are taken before `segment` is moved away. The `false`
// says this is no merge, which sends the documents of a sorted index to the temporary store.
Result<SegmentWriter> SegmentWriter::for_segment(uint64_t memory_budget_in_bytes, Segment segment) {
  auto table_size = compute_initial_table_size(memory_budget_in_bytes);
  if (!table_size) return fail(table_size.error());
  const Schema schema = segment.schema();
  const TokenizerManager tokenizers = segment.index().tokenizers();
  auto serializer = SegmentSerializer::for_segment(std::move(segment), false);
  if (!serializer) return fail(serializer.error());
  PerFieldPostingsWriter postings(schema);
  auto analyzers = analyzers_for_schema(schema, tokenizers);
  if (!analyzers) return fail(analyzers.error());
  IndexingContext ctx(*table_size);
  FieldNormsWriter fieldnorms = FieldNormsWriter::for_schema(schema);
  auto fast_fields = FastFieldsWriter::from_schema_and_tokenizer_manager(schema, tokenizers);
  if (!fast_fields) return fail(fast_fields.error());
  return SegmentWriter(schema, std::move(*serializer), std::move(ctx), std::move(postings), std::move(fieldnorms),
                       std::move(*fast_fields), std::move(*analyzers));
}

// Fills `doc_bytes_`, which `index_and_store` later writes, so the two must run for the same
// document with no other check in between.
Result<void> SegmentWriter::check_and_serialize(const SevrikDocument& doc) {
  // The stored form first: it refuses fields outside the schema, stored values nested too
  // deeply and pre-tokenized texts that cannot be written.
  doc_bytes_.clear();
  BinaryDocumentSerializer doc_serializer(doc_bytes_, schema_);
  if (auto r = doc_serializer.serialize_doc(doc); !r) return fail(r.error());
  for (const FieldValue& fv : doc) {
    const FieldEntry& entry = schema_.get_field_entry(fv.field);
    if (!entry.is_indexed() && !entry.is_fast()) continue;
    const FieldType::Tag tag = entry.field_type().tag();
    // `index_document` relies on this test: it dereferences `as_facet()` and `as_object()` without
    // looking for null.
    if (!has_kind_of(tag, fv.value)) {
      return fail(SevrikError::schema_error("Expected a " + std::string(type_debug_name(entry.field_type().value_type())) +
                                            " for field " + debug_quote(entry.name())));
    }
    if (tag == FieldType::Tag::JsonObject && entry.is_indexed() && !nests_within(fv.value, kMaxValueDepth)) {
      return fail(IoError(IoErrorKind::InvalidInput, "value nested too deeply"));
    }
  }
  return {};
}

// A document refused by the checks uses up no id: if the second of a writer's first three is
// refused, the others get ids 0 and 1. A failure once recording has begun is returned again by
// later calls and by `finalize`, because the parts may no longer agree on what the segment holds.
Result<void> SegmentWriter::add_document(const AddOperation& op) {
  if (failed_) return fail(*failed_);
  if (auto r = check_and_serialize(op.document); !r) return r;
  // Its fast values are checked (a text or bytes value over 65,535 bytes is refused)
  // before the opstamp or anything else is recorded.
  if (auto r = fast_fields_writer_.prepare_document(op.document); !r) return r;
  if (auto r = index_and_store(op); !r) {
    failed_ = r.error();  // part of the document stays behind
    return r;
  }
  ++max_doc_;
  return {};
}

Result<void> SegmentWriter::index_and_store(const AddOperation& op) {
  // The position in this vector is the document id. A document that fails in a later step leaves
  // an extra entry, which never gets out since `failed_` stops `finalize`.
  doc_opstamps_.push_back(op.opstamp);
  if (auto r = fast_fields_writer_.record_prepared(); !r) return r;
  if (auto r = index_document(op.document); !r) return r;
  if (auto r = serializer_.store_writer().store_bytes(doc_bytes_); !r) return fail(r.error());
  return {};
}

Result<void> SegmentWriter::index_document(const SevrikDocument& doc) {
  const uint32_t doc_id = max_doc_;
  // Brings the values of one field together, wherever they stand in the document: title, body,
  // title becomes a group of two titles and a group of one body. A text field then gets one
  // running position and one norm.
  const auto values = sort_values_by_field(doc);
  for (size_t begin = 0; begin < values.size();) {
    const Field field = values[begin].first;
    size_t end = begin + 1;
    while (end < values.size() && values[end].first == field) ++end;
    const auto group = std::span(values).subspan(begin, end - begin);
    begin = end;

    const FieldEntry& entry = schema_.get_field_entry(field);
    if (!entry.is_indexed()) continue;
    PostingsWriter& postings_writer = per_field_postings_writers_.get_for_field_mut(field);
    const FieldType& field_type = entry.field_type();
    term_buffer_.clear_with_field_and_type(field_type.value_type(), field);

    // Subscribes the term buffer, holding one value, at position 0.
    auto subscribe = [&]() { return postings_writer.subscribe(doc_id, 0, term_buffer_.serialized(), ctx_); };
    const uint32_t num_values = static_cast<uint32_t>(group.size());

    switch (field_type.tag()) {
      case FieldType::Tag::Str: {
        TextAnalyzer& analyzer = per_field_text_analyzers_[field.ordinal];
        // Lives across the loop, so one running state spans the field's values and `num_tokens`
        // covers them together. A value that is neither text nor pre-tokenized adds nothing, and
        // the norm is still recorded.
        IndexingPosition position;
        for (const auto& [_, value] : group) {
          if (const std::string* text = value->as_str()) {
            BoxTokenStream stream = analyzer.token_stream(*text);
            if (auto r = postings_writer.index_text(doc_id, *stream, term_buffer_, ctx_, position); !r) return r;
          } else if (const PreTokenizedString* tokens = value->as_pre_tok_str()) {
            BoxedStream<PreTokenizedStream> stream{PreTokenizedStream(*tokens)};
            if (auto r = postings_writer.index_text(doc_id, stream, term_buffer_, ctx_, position); !r) return r;
          }
        }
        fieldnorms_writer_.record(doc_id, field, position.num_tokens);
        break;
      }
      case FieldType::Tag::U64:
      case FieldType::Tag::I64:
      case FieldType::Tag::F64:
      case FieldType::Tag::Bool:
      case FieldType::Tag::Date:
      case FieldType::Tag::IpAddr:
      case FieldType::Tag::Bytes: {
        for (const auto& [_, value] : group) {
          // Chooses by the value's kind, not the field's. `check_and_serialize` has already made
          // sure that the two agree, so one branch applies and the buffer never keeps the previous
          // value's term.
          if (const uint64_t* v = value->as_u64()) {
            term_buffer_.set_u64(*v);
          } else if (const int64_t* i = value->as_i64()) {
            term_buffer_.set_i64(*i);
          } else if (const double* f = value->as_f64()) {
            term_buffer_.set_f64(*f);
          } else if (const bool* b = value->as_bool()) {
            term_buffer_.set_bool(*b);
          } else if (const DateTime* d = value->as_date()) {
            // Indexed dates have second precision: 12:00:00.200 and 12:00:00.750 give the same
            // term.
            term_buffer_.set_date(d->truncate(DateTimePrecision::Seconds));
          } else if (const Ipv6Addr* ip = value->as_ip_addr()) {
            term_buffer_.set_ip_addr(*ip);
          } else if (const std::vector<uint8_t>* bytes = value->as_bytes()) {
            term_buffer_.set_bytes(*bytes);
          }
          if (auto r = subscribe(); !r) return r;
        }
        // The norm counts values, duplicates included: 5, 5 and 7 record 3.
        fieldnorms_writer_.record(doc_id, field, num_values);
        break;
      }
      case FieldType::Tag::Facet: {
        FacetTokenizer facet_tokenizer;
        for (const auto& [_, value] : group) {
          IndexingPosition position;  // afresh for every facet
          BoxedStream<FacetTokenizer::Stream> stream{facet_tokenizer.token_stream(value->as_facet()->encoded())};
          if (auto r = postings_writer.index_text(doc_id, stream, term_buffer_, ctx_, position); !r) return r;
        }
        break;
      }
      case FieldType::Tag::JsonObject: {
        const JsonObjectOptions* options = field_type.json_object_options();
        json_path_writer_.clear();
        json_path_writer_.set_expand_dots(options && options->expand_dots_enabled);
        IndexingPositionsPerPath positions_per_path;
        JsonIndexing indexing{doc_id,
                              per_field_text_analyzers_[field.ordinal],
                              term_buffer_,
                              json_path_writer_,
                              postings_writer,
                              ctx_,
                              positions_per_path};
        for (const auto& [_, value] : group) {
          if (auto r = index_json_object(*value->as_object(), indexing); !r) return r;
        }
        break;
      }
    }
  }
  return {};
}

uint64_t SegmentWriter::mem_usage() const {
  return ctx_.mem_usage() + fieldnorms_writer_.mem_usage() + fast_fields_writer_.mem_usage() +
         serializer_.store_writer().mem_usage();
}

Result<std::vector<uint64_t>> SegmentWriter::finalize() && {
  if (failed_) return fail(*failed_);
  // A document without a value for some field recorded no norm for it, so the norms are brought up
  // to `max_doc_` before they are written.
  fieldnorms_writer_.fill_up_to_max_doc(max_doc_);

  const Segment segment = serializer_.segment();
  const IndexSettings& settings = segment.index().settings();
  std::optional<DocIdMapping> mapping;
  if (settings.sort_by_field) {
    // The order comes from the fast-field values still in memory, so this precedes their
    // serialization. Sort values 30, 10, 20 in ascending order give the old ids 1, 2, 0 in new
    // order, and the old-to-new ids 2, 0, 1. Without a sort field the mapping stays empty and ids
    // are kept.
    auto m = get_doc_id_mapping_from_field(*settings.sort_by_field, schema_, fast_fields_writer_, max_doc_);
    if (!m) return fail(m.error());
    mapping = std::move(*m);
  }
  const DocIdMapping* mapping_ptr = mapping ? &*mapping : nullptr;

  log_debug("remap-and-write");
  // Norms are written first because `serialize_postings` gets readers over the finished file,
  // opened again below. They are written with the same mapping as the postings, so both use the
  // new ids. Taking the serializer out here also leaves `close` nothing to finish for this file.
  if (auto fieldnorms_serializer = serializer_.extract_fieldnorms_serializer()) {
    if (auto r = fieldnorms_writer_.serialize(std::move(*fieldnorms_serializer), mapping_ptr); !r) {
      return fail(r.error());
    }
  }
  auto fieldnorms_file = segment.open_read(SegmentFileKind::FieldNormsFile);
  if (!fieldnorms_file) return fail(fieldnorms_file.error());
  auto fieldnorm_readers = FieldNormReaders::open(*fieldnorms_file);
  if (!fieldnorm_readers) return fail(fieldnorm_readers.error());
  if (auto r = serialize_postings(std::move(ctx_), schema_, per_field_postings_writers_, &*fieldnorm_readers,
                                  mapping_ptr, serializer_.postings_serializer());
      !r) {
    return fail(r.error());
  }

  log_debug("fastfield-serialize");
  // The columns take the old-to-new direction, while the store and the opstamps below walk old ids
  // in new order. Swapping the two would scramble documents whenever the permutation is not its
  // own inverse.
  std::optional<std::span<const uint32_t>> old_to_new;
  if (mapping) old_to_new = mapping->old_to_new_ids();
  if (auto r = fast_fields_writer_.serialize(serializer_.fast_field_write(), old_to_new); !r) return fail(r.error());

  if (mapping) {
    log_debug("resort-docstore");
    auto store_write = segment.open_write(SegmentFileKind::StoreFile);
    if (!store_write) return fail(store_write.error());
    auto store_writer =
        StoreWriter::create(std::make_unique<WritePtr>(std::move(*store_write)), settings.docstore_compression,
                            settings.docstore_blocksize, settings.docstore_compress_dedicated_thread);
    if (!store_writer) return fail(store_writer.error());
    // The new writer goes into the serializer so that its `close` finishes `.store`; the temporary
    // one must be closed before its file is read back.
    StoreWriter temp_writer = serializer_.replace_store_writer(std::move(*store_writer));
    if (auto r = temp_writer.close(); !r) return fail(r.error());
    auto temp_file = segment.open_read(SegmentFileKind::TempStoreFile);
    if (!temp_file) return fail(temp_file.error());
    auto temp_reader = StoreReader::open(*temp_file, 1);
    if (!temp_reader) return fail(temp_reader.error());
    // With the old ids 1, 2, 0, document 1 is stored first and gets id 0. The bytes are passed on
    // as they are, without decoding the document.
    for (const uint32_t old_doc_id : mapping->iter_old_doc_ids()) {
      auto bytes = temp_reader->get_document_bytes(old_doc_id);
      if (!bytes) return fail(bytes.error());
      if (auto r = serializer_.store_writer().store_bytes(bytes->as_span()); !r) return fail(r.error());
    }
  }

  log_debug("serializer-close");
  if (auto r = std::move(serializer_).close(); !r) return fail(r.error());

  if (!mapping) return std::move(doc_opstamps_);
  std::vector<uint64_t> remapped;
  remapped.reserve(doc_opstamps_.size());
  // Keeps position equal to document id after sorting: opstamps 7, 8, 9 with old ids 1, 2, 0
  // become 8, 9, 7.
  for (const uint32_t old_doc_id : mapping->iter_old_doc_ids()) remapped.push_back(doc_opstamps_[old_doc_id]);
  return remapped;
}

}  // namespace sevrik
