// Report definitions: loaded or a DefinitionError naming where, never a crash.
// No size cap of its own: make fuzz runs it with -max_len of 1 MB so deep
// nesting and long files are reached (fuzz/corpus/definition/deep-nesting).
#include <cstdint>
#include <string>

#include "nrw/exception.h"
#include "platform/report/definition.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string json(reinterpret_cast<const char*>(data), size);
  try {
    nrw::ParseDefinition(json, "fuzz.json");
  } catch (const nrw::Exception&) {
  }
  return 0;
}
