// libFuzzer target: a `.fieldnorm` file body (a composite file of one section per field).
// Every field the table names is opened and each of its documents' norms read.
#include "fieldnorm/fieldnorm_reader.h"
#include "fuzz_input.h"

using namespace sevrik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzInput in(data, size);
  const FileSlice file = in.rest_slice();
  auto readers = FieldNormReaders::open(file);
  if (!readers) return 0;
  auto table = CompositeFile::open(file);
  if (!table) return 0;
  uint64_t sum = 0;
  for (const FileAddr& addr : table->addresses()) {
    auto reader = readers->get_field(Field{addr.field});
    if (!reader || !*reader) continue;
    for (uint32_t doc = 0; doc < (*reader)->num_docs() && doc < fuzzing::kMaxSteps; ++doc) sum += (*reader)->fieldnorm(doc);
  }
  return sum == 1 ? 1 : 0;
}
