// Masks and values of nFormatStr: a text or a clear error, never a crash.
#include <cstdint>
#include <cstring>
#include <string>

#include "nrw/exception.h"
#include "nrw/utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  auto bar = input.find('|');
  // Split at the first bar: "9Z|1|2" gives mask "9Z" and value "1|2"; with no bar the whole input
  // is the mask.
  std::string mask = bar == std::string::npos ? input : input.substr(0, bar);
  std::string value = bar == std::string::npos ? "1234,5" : input.substr(bar + 1);
  try {
    nrw::nFormatStr(mask, nrw::Variant(value));
  } catch (const nrw::Exception&) {
  }
  // The same leading bytes, bar or not, also serve as a double of any bit pattern, NaN and
  // infinities included; memcpy because data may be unaligned.
  if (size >= sizeof(double)) {
    double d;
    std::memcpy(&d, data, sizeof d);
    for (const char* m : {"TR(11,2);AR;ED;FSM,JD;MP(99.999.999.99Z,ZZ)",
                          "TR(4,2);AR;ED;FSM,JD;MP(9Z,ZZ)"}) {
      try {
        nrw::nFormatStr(m, nrw::Variant(d));
      } catch (const nrw::Exception&) {
      }
    }
  }
  return 0;
}
