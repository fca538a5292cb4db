// PerFieldPostingsWriter: one postings writer per field of a schema, in field id order, each
// chosen by `posting_writer_from_field_entry`:
//
//   text, record basic or not indexed         SpecializedPostingsWriter<DocIdRecorder>
//   text, record freq                         SpecializedPostingsWriter<TermFrequencyRecorder>
//   text, record position                     SpecializedPostingsWriter<TfAndPositionRecorder>
//   json_object, basic / freq / position      JsonPostingsWriter with the same recorders
//   (a json_object field that is not indexed gets the basic one)
//   every other type                          SpecializedPostingsWriter<DocIdRecorder>
//
// Thread safety: none; belongs to one segment writer.
#pragma once

#include <memory>
#include <vector>

#include "common/panic.h"
#include "postings/postings_writer.h"
#include "schema/schema.h"

namespace sevrik {

std::unique_ptr<PostingsWriter> posting_writer_from_field_entry(const FieldEntry& entry);

class PerFieldPostingsWriter {
 public:
  explicit PerFieldPostingsWriter(const Schema& schema);

  // The writer of `field`; a field outside the schema stops the process.
  PostingsWriter& get_for_field_mut(Field field) { return *writers_.at_or_panic(field); }
  const PostingsWriter& get_for_field(Field field) const { return *writers_.at_or_panic(field); }
  size_t num_fields() const { return writers_.list.size(); }

 private:
  struct Writers {
    std::vector<std::unique_ptr<PostingsWriter>> list;
    PostingsWriter* at_or_panic(Field field) const {
      if (field.ordinal >= list.size()) panic("postings writer asked for a field outside the schema: " + field.debug());
      return list[field.ordinal].get();
    }
  };
  Writers writers_;
};

}  // namespace sevrik
