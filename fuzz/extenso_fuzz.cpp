// Amounts in words for any double: words or a clear error.
#include <cstdint>
#include <cstring>

#include "nrw/exception.h"
#include "nrw/utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(double)) return 0;
  double d;
  std::memcpy(&d, data, sizeof d);
  try {
    std::string words = nrw::ValorPorExtenso(d, "real", "reais");
    if (words.empty()) __builtin_trap();
  } catch (const nrw::Exception&) {
  }
  return 0;
}
