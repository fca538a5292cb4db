/*
 * Prints an index as text by walking it from the outside in: commit and fields first, then each
 * segment's terms and its alive documents. dump_index loads the metas and hands each segment to
 * dump_segment, which uses render_term for dictionary keys and render_value for stored values.
 * Output is written as it is read, so a failure leaves the part listed so far in the stream.
 */
#include "dump.h"

#include <string>

#include "common/debug_format.h"
#include "index/segment.h"
#include "index/segment_reader.h"
#include "schema/term.h"
#include "store/store_reader.h"
#include "termdict/term_dictionary.h"

namespace sevrik_tool {
using namespace sevrik;

namespace {

// Tries one accessor after another and prints the first that yields a value. Floats go through
// std::to_string, so 0.5 prints as 0.500000; a kind with no branch here prints as "(value)".
std::string render_value(const OwnedValue& v) {
  if (const auto* s = v.as_str()) return debug_quote(*s);
  if (const auto* u = v.as_u64()) return std::to_string(*u);
  if (const auto* i = v.as_i64()) return std::to_string(*i);
  if (const auto* f = v.as_f64()) return std::to_string(*f);
  if (const auto* b = v.as_bool()) return *b ? "true" : "false";
  if (const auto* d = v.as_date()) return d->to_rfc3339();
  if (const auto* p = v.as_pre_tok_str()) return debug_quote(p->text);
  if (const auto* bytes = v.as_bytes()) {
    std::string out = "[";
    for (size_t i = 0; i < bytes->size(); ++i) out += (i ? ", " : "") + std::to_string((*bytes)[i]);
    return out + "]";
  }
  if (v.is_null()) return "null";
  return "(value)";
}

// A dictionary key carries no type of its own; the field entry supplies it. For types other than
// text, the type code is put in front of the key bytes because ValueBytes expects it there.
std::string render_term(const FieldEntry& entry, std::span<const uint8_t> key) {
  const Type typ = entry.field_type().value_type();
  if (typ == Type::Str) return debug_quote(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
  std::vector<uint8_t> bytes{type_code(typ)};
  bytes.insert(bytes.end(), key.begin(), key.end());
  return ValueBytes(bytes).debug();
}

std::string flags(const FieldEntry& entry) {
  std::string out;
  if (entry.is_indexed()) out += " indexed";
  if (entry.is_stored()) out += " stored";
  if (entry.has_fieldnorms()) out += " fieldnorms";
  return out;
}

// Lists terms by streaming each indexed field's whole dictionary, then reads the store document by
// document. Deleted documents are counted in the first line but their stored values are not
// printed.
Result<void> dump_segment(const Schema& schema, const Segment& segment, std::ostream& out) {
  auto reader = SegmentReader::open(segment);
  if (!reader) return fail(reader.error());
  out << "segment " << reader->segment_id().uuid_string() << " max_doc " << reader->max_doc() << " deleted "
      << reader->max_doc() - reader->num_docs() << "\n";
  for (uint32_t f = 0; f < schema.num_fields(); ++f) {
    const FieldEntry& entry = schema.get_field_entry(Field(f));
    if (!entry.is_indexed()) continue;
    auto inverted = reader->inverted_index(Field(f));
    if (!inverted) return fail(inverted.error());
    auto opened = (*inverted)->terms().range().into_stream();
    if (!opened) return fail(SevrikError(opened.error()));
    auto& stream = *opened;
    // The heading waits for the first term, so an indexed field without terms in this segment
    // prints nothing.
    bool first = true;
    while (stream.advance()) {
      if (first) out << "  terms " << entry.name() << "\n";
      first = false;
      out << "    " << render_term(entry, stream.key()) << " " << stream.value().doc_freq << "\n";
    }
    // advance() returning false ends the loop on a read error as well as at the end of the terms;
    // this check tells the two apart.
    if (stream.error()) return fail(*stream.error());
  }
  auto store = StoreReader::open(reader->store_file(), 4);
  if (!store) return fail(store.error());
  out << "  documents\n";
  for (const DocId d : reader->doc_ids_alive()) {
    auto doc = store->get(d);
    if (!doc) return fail(doc.error());
    out << "    " << d;
    for (const FieldValue& fv : *doc) {
      // A stored field whose ordinal lies outside the schema is still listed, under its debug
      // form, since looking it up would go past the schema's entries.
      const std::string name =
          fv.field.ordinal < schema.num_fields() ? schema.get_field_entry(fv.field).name() : fv.field.debug();
      out << " " << name << "=" << render_value(fv.value);
    }
    out << "\n";
  }
  return {};
}

}  // namespace

Result<void> dump_index(const Index& index, std::ostream& out) {
  auto metas = index.load_metas();
  if (!metas) return fail(metas.error());
  const Schema& schema = index.schema();
  out << "opstamp " << metas->opstamp << "\n";
  for (uint32_t f = 0; f < schema.num_fields(); ++f) {
    const FieldEntry& entry = schema.get_field_entry(Field(f));
    out << "field " << f << " " << entry.name() << " " << entry.field_type().tag_word() << flags(entry) << "\n";
  }
  for (const SegmentMeta& meta : metas->segments) {
    if (auto r = dump_segment(schema, index.segment(meta), out); !r) return r;
  }
  return {};
}

}  // namespace sevrik_tool
