// libFuzzer entry: every input must satisfy the checks of grammar_input_check.h.
#include <cstdio>
#include <cstdlib>

#include "grammar_input_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto problem = sevrik::testing::check_query_text(text)) {
    std::fprintf(stderr, "%s\n", problem->c_str());
    std::abort();
  }
  return 0;
}
