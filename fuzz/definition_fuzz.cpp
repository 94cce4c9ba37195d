// Report definitions: loaded or a DefinitionError naming where, never a crash.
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
