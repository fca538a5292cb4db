#include "fieldnorm/fieldnorms_serializer.h"

#include "common/panic.h"

namespace sevrik {

IoResult<void> FieldNormsSerializer::serialize_field(Field field, std::span<const uint8_t> fieldnorm_ids) {
  // Opening a section fails only for an address that already has one.
  auto section = composite_.section_writer(field.field_id(), 0);
  if (!section) panic(section.error().message());
  if (auto written = (*section)->write_all(fieldnorm_ids); !written) return written;
  return (*section)->flush();
}

IoResult<void> FieldNormsSerializer::close() { return composite_.close(); }

}  // namespace sevrik
